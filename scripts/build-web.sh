#!/usr/bin/env bash
# Lays out the interface page in the given folder: the chart library comes from the locked
# npm packages, installed only when missing or older than the lock file.
set -euo pipefail
out=$1
cd "$(dirname "$0")/../web"
if [[ ! -f node_modules/.package-lock.json || package-lock.json -nt node_modules/.package-lock.json ]]; then
  npm ci --no-audit --no-fund --loglevel=error
fi
node build.mjs "$out"
