// CSV text for the yearly table, and the record of actual deposits and
// balances that a saver keeps month by month.

import { keyToText, textToKey } from "./months.js";

const FORMULA_START = /^[=+\-@\t\r]/;

// One cell. Text that a spreadsheet would run as a formula gets a leading
// apostrophe. Numbers come from the page's own arithmetic and are written
// plainly so that they stay numbers (a negative gain is not a formula).
export function csvCell(value) {
  if (value === null || value === undefined) return "";
  if (typeof value === "number") return Number.isFinite(value) ? String(Math.round(value * 100) / 100) : "";
  let s = String(value);
  if (FORMULA_START.test(s)) s = "'" + s;
  if (/[",\r\n]/.test(s)) s = '"' + s.replace(/"/g, '""') + '"';
  return s;
}

export function toCSV(rows) {
  return rows.map((row) => row.map(csvCell).join(",")).join("\r\n") + "\r\n";
}

// RFC 4180 fields: quotes, doubled quotes, separators and line breaks inside
// quotes, CRLF or LF line ends. A semicolon file (common in Hebrew locales)
// is recognised by its first line. Blank rows are left out.
export function parseCSV(text) {
  return parseRecords(text).map((r) => r.cells);
}

// The rows with the line of the file each starts on, for messages.
function parseRecords(text) {
  let s = String(text ?? "");
  if (s.charCodeAt(0) === 0xfeff) s = s.slice(1);
  const firstLine = s.slice(0, s.search(/\r?\n|$/));
  const sep = firstLine.includes(";") && !firstLine.includes(",") ? ";" : ",";
  const rows = [];
  let row = [];
  let field = "";
  let quoted = false;
  let line = 1;
  let rowLine = 1;
  let i = 0;
  const endRow = () => {
    row.push(field);
    rows.push({ cells: row, line: rowLine });
    row = [];
    field = "";
  };
  while (i < s.length) {
    const c = s[i];
    if (c === "\n" || (c === "\r" && s[i + 1] !== "\n")) line++;
    if (quoted) {
      if (c === '"') {
        if (s[i + 1] === '"') { field += '"'; i += 2; continue; }
        quoted = false; i++; continue;
      }
      field += c; i++; continue;
    }
    if (c === '"' && field === "") { quoted = true; i++; continue; }
    if (c === sep) { row.push(field); field = ""; i++; continue; }
    if (c === "\r" || c === "\n") {
      endRow();
      i += c === "\r" && s[i + 1] === "\n" ? 2 : 1;
      if (c === "\r" && s[i - 1] === "\n") line++;
      rowLine = line;
      continue;
    }
    field += c; i++;
  }
  if (quoted) throw new Error("בקובץ יש מירכאות שלא נסגרו.");
  if (field !== "" || row.length) endRow();
  return rows.filter((r) => r.cells.some((f) => f.trim() !== ""));
}

// The import layout: a header row, then one row per month. The balance may
// be left empty in a month that only records its deposit.
export const IMPORT_COLUMNS = [
  { id: "month", names: ["חודש", "month", "date", "תאריך"], label: "חודש (month)" },
  { id: "deposit", names: ["הפקדה", "deposit", "deposits", "הפקדות"], label: "הפקדה (deposit)" },
  { id: "balance", names: ["יתרה", "balance", "שווי", "value"], label: "יתרה (balance)" },
];

// A header without its unit: "הפקדה (₪)", "יתרה בש״ח", "Balance [NIS]".
function headerName(s) {
  return s
    .trim()
    .replace(/^'/, "")
    .replace(/\s*[([][^)\]]*[)\]]\s*/g, " ")
    .replace(/ב?(ש["״׳']?ח|₪)|\bnis\b|\bils\b/gi, " ")
    .replace(/["׳״]/g, "")
    .trim()
    .toLowerCase();
}

// Accepts 1234.5, "1,234.50", "₪ 1,234", "1,234 ש״ח", "+500", ".5", a minus
// sign, and a leading apostrophe (our own export's formula guard); null for
// anything else, thousands separators out of place included.
export function parseAmount(text) {
  const s = String(text ?? "")
    .trim()
    .replace(/^'/, "")
    .replace(/[₪\s\u00a0\u200e\u200f\u202a-\u202e\u2066-\u2069]|ש["״׳']?ח/g, "")
    .replace(/^\u2212/, "-");
  const m = /^([+-]?)(\d{1,3}(?:,\d{3})+|\d*)(\.\d+)?$/.exec(s);
  if (!m || (m[2] === "" && !m[3])) return null;
  return Number(m[1] + (m[2].replace(/,/g, "") || "0") + (m[3] ?? ""));
}

// [{key, deposit, balance (null when left empty)}] sorted by month, or an
// Error with a Hebrew sentence that names the line and the column.
export function parseActuals(text) {
  const rows = parseRecords(text);
  if (rows.length < 2) throw new Error("הקובץ ריק או שאין בו שורות נתונים מתחת לשורת הכותרות.");
  const names = rows[0].cells.map((h) => h.trim());
  const header = rows[0].cells.map(headerName);
  const index = {};
  for (const col of IMPORT_COLUMNS) {
    index[col.id] = header.findIndex((h) => col.names.includes(h));
    if (index[col.id] < 0) throw new Error(`חסרה בקובץ העמודה ${col.label}. העמודות הנדרשות: חודש, הפקדה, יתרה.`);
  }
  const where = (line, id) => `בשורה ${line}, בעמודה "${names[index[id]]}"`;
  const byMonth = new Map();
  for (const { cells, line } of rows.slice(1)) {
    const cell = (id) => (cells[index[id]] ?? "").trim();
    const key = textToKey(cell("month"));
    if (key === null) throw new Error(`${where(line, "month")}: "${cell("month")}" אינו חודש. אפשר לכתוב 2024-01, 01/2024 או 31/01/2024.`);
    const deposit = parseAmount(cell("deposit"));
    if (deposit === null) throw new Error(`${where(line, "deposit")}: "${cell("deposit")}" אינו סכום.`);
    const balance = cell("balance") === "" ? null : parseAmount(cell("balance"));
    if (balance === null && cell("balance") !== "") throw new Error(`${where(line, "balance")}: "${cell("balance")}" אינו סכום.`);
    const twice = byMonth.get(key);
    if (twice) throw new Error(`${where(line, "month")}: החודש ${keyToText(key)} מופיע פעמיים בקובץ, גם בשורה ${twice.line}.`);
    byMonth.set(key, { key, deposit, balance, line });
  }
  return [...byMonth.values()].sort((a, b) => a.key - b.key).map(({ key, deposit, balance }) => ({ key, deposit, balance }));
}

// The example file that the import help offers: the import layout with its
// Hebrew headers and half a year of deposits and balances.
export const EXAMPLE_FILENAME = "זיברה - דוגמה לנתונים בפועל.csv";

export function exampleActualsCSV() {
  const rows = [["חודש", "הפקדה", "יתרה"]];
  const months = ["2024-01", "2024-02", "2024-03", "2024-04", "2024-05", "2024-06"];
  const balances = [1500, 3010, 4480, 6025, 7590, 9120];
  months.forEach((m, i) => rows.push([m, 1500, balances[i]]));
  return toCSV(rows);
}
