"""The cache records a run starts with, made by the tests' document generator."""

import json
import os
import shutil
import subprocess
from datetime import datetime, timedelta, timezone
from pathlib import Path

APP_ID = "com.tarvic.zivra"
NODE = os.environ.get("ZIVRA_NODE") or shutil.which("node")
DOCUMENTS = Path(__file__).resolve().parents[2] / "web" / "support" / "documents.mjs"


def fetched_at(age=timedelta(0)):
    """A fetch time `age` ago, as the store writes it."""
    return (datetime.now(timezone.utc) - age).strftime("%Y-%m-%dT%H:%M:%SZ")


def write_records(folder, records):
    """Cache records of made-up documents in the shapes the services send, quirks and all, made
    by the tests' generator (tests/web/support/synthetic.js); each record is
    {"file", "fetchedAt", and "chart" with "opts", or "cpi", or "refused"}."""
    if not NODE:
        raise AssertionError("node is needed to make the cached documents")
    subprocess.run([NODE, str(DOCUMENTS), str(folder), json.dumps({"records": records})],
                   check=True, timeout=120)


def seed_cache(cache, age=timedelta(0)):
    """Market and price-index records fetched `age` ago (just now unless told), from 1995 on,
    in the application's folder of the cache folder `cache`."""
    when = fetched_at(age)
    write_records(os.path.join(cache, APP_ID), [
        {"file": "_GSPC.json", "chart": "^GSPC", "fetchedAt": when, "opts": {"fromYear": 1995}},
        {"file": "SPY.json", "chart": "SPY", "fetchedAt": when, "opts": {"fromYear": 1995}},
        {"file": "ILS_X.json", "chart": "ILS=X", "fetchedAt": when, "opts": {"fromYear": 1995}},
        {"file": "cpi_israel.json", "cpi": {"from": 1995 * 12}, "fetchedAt": when},
    ])


def record(data, fetched_at="2020-01-01T00:00:00Z"):
    """A cache record as the store writes it; the old fetch time makes it stale."""
    return json.dumps({"data": data, "fetchedAt": fetched_at}, sort_keys=True)
