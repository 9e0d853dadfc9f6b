// Synthetic answers shaped like the native side's market-history and
// price-index envelopes, for the stub bridge and the benchmarks. Seeded, so a
// run always draws the same series. Works as a classic script in a page and
// as an import in node: both end in globalThis.ZivraSynthetic.
(function () {
  "use strict";

  const CURRENCY = {
    "^GSPC": "USD", "^NDX": "USD", "^TA125.TA": "ILS", "^N225": "JPY", "^FTSE": "GBP", "^FCHI": "EUR",
    "^GDAXI": "EUR", "^SSMI": "CHF", "^GSPTSE": "CAD", "^AXJO": "AUD", "^STOXX50E": "EUR",
    SPY: "USD", QQQ: "USD", ACWI: "USD", VT: "USD",
  };
  const ZONE = {
    USD: ["America/New_York", 21], ILS: ["Asia/Jerusalem", 14], JPY: ["Asia/Tokyo", 6], GBP: ["Europe/London", 16],
    EUR: ["Europe/Berlin", 16], CHF: ["Europe/Zurich", 16], CAD: ["America/Toronto", 21], AUD: ["Australia/Sydney", 5],
  };
  const RATE_LEVEL = { "ILS=X": 3.6, "EURILS=X": 4.0, "GBPILS=X": 4.6, "JPYILS=X": 0.03, "CHFILS=X": 3.9, "CADILS=X": 2.7, "AUDILS=X": 2.5 };

  function rng(seed) {
    let s = seed >>> 0 || 1;
    return () => {
      s ^= s << 13; s >>>= 0; s ^= s >>> 17; s ^= s << 5; s >>>= 0;
      return s / 4294967296;
    };
  }

  function seedOf(text) {
    let h = 2166136261;
    for (let i = 0; i < text.length; i++) h = Math.imul(h ^ text.charCodeAt(i), 16777619);
    return h >>> 0;
  }

  // Daily bars on weekdays from fromYear to the day before now.
  function chart(symbol, opts = {}) {
    const fromYear = opts.fromYear ?? 1985;
    const now = opts.now ?? Date.now();
    const isRate = symbol in RATE_LEVEL;
    const currency = isRate ? symbol.replace("ILS=X", "") || "USD" : CURRENCY[symbol] ?? "USD";
    const [zone, closeHour] = isRate ? ["Europe/London", 23] : ZONE[currency] ?? ZONE.USD;
    const rand = rng(seedOf(symbol));
    let price = isRate ? RATE_LEVEL[symbol] : 100 + rand() * 200;
    let factor = 1;
    const timestamp = [], open = [], high = [], low = [], close = [], volume = [], adj = [];
    const drift = isRate ? 0 : 0.00028;
    const vol = isRate ? 0.004 : 0.011;
    for (let t = Date.UTC(fromYear, 0, 2); t < now - 86400000; t += 86400000) {
      const day = new Date(t).getUTCDay();
      if (day === 0 || day === 6) continue;
      price *= Math.exp(drift + vol * (rand() + rand() + rand() - 1.5) * 2);
      factor *= 1 + (isRate ? 0 : 0.00007);
      timestamp.push(Math.floor(t / 1000) + closeHour * 3600 - 3600);
      const gap = rand() < 0.002; // the chart service leaves holes now and then
      open.push(gap ? null : price * 0.998);
      high.push(gap ? null : price * 1.004);
      low.push(gap ? null : price * 0.995);
      close.push(gap ? null : price);
      volume.push(gap ? null : Math.round(rand() * 1e6));
      adj.push(gap ? null : price * factor);
    }
    const data = {
      chart: {
        result: [{
          meta: { currency, symbol, exchangeTimezoneName: zone, gmtoffset: 0, instrumentType: isRate ? "CURRENCY" : "INDEX" },
          timestamp,
          events: { dividends: {} },
          indicators: { quote: [{ open, high, low, close, volume }], adjclose: [{ adjclose: adj }] },
        }],
        error: null,
      },
    };
    return data;
  }

  // Monthly index from 1990 on three bases, newest first, as the bureau lists it.
  function cpi(opts = {}) {
    const now = new Date(opts.now ?? Date.now());
    const lastKey = now.getUTCFullYear() * 12 + now.getUTCMonth() - 1;
    const rand = rng(120010);
    const levels = [];
    let level = 100;
    for (let k = 1990 * 12; k <= lastKey; k++) {
      level *= 1 + (k < 1997 * 12 ? 0.008 : 0.0018) + (rand() - 0.5) * 0.004;
      levels.push({ key: k, level });
    }
    const avg = (year) => {
      const xs = levels.filter((l) => Math.floor(l.key / 12) === year).map((l) => l.level);
      return xs.reduce((a, b) => a + b, 0) / xs.length;
    };
    const bases = [
      { from: 2021 * 12, desc: "ממוצע 2020=100", ref: avg(2020) },
      { from: 2019 * 12, desc: "ממוצע 2018=100", ref: avg(2018) },
      { from: 0, desc: "ממוצע 1987=100", ref: levels[0].level / 1.5 },
    ];
    const baseOf = (k) => bases.find((b) => k >= b.from);
    const date = [];
    for (let i = levels.length - 1; i >= 0; i--) {
      const { key, level: lv } = levels[i];
      const b = baseOf(key);
      const next = bases[bases.indexOf(b) + 1];
      const prev = i > 0 ? levels[i - 1].level : lv;
      const entry = {
        year: Math.floor(key / 12),
        month: (key % 12) + 1,
        percent: Math.round((lv / prev - 1) * 1000) / 10,
        currBase: { baseDesc: b.desc, value: Math.round((lv / b.ref) * 1000) / 10 },
      };
      if (next) entry.prevBase = { baseDesc: next.desc, value: Math.round((lv / next.ref) * 1000) / 10 };
      date.push(entry);
    }
    return { month: [{ code: 120010, name: "מדד המחירים לצרכן - כללי", date }], paging: { first_page: 1, last_page: 1, current_page: 1 } };
  }

  globalThis.ZivraSynthetic = { chart, cpi };
})();
