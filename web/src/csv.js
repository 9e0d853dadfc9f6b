// CSV text for the yearly table, and the record of actual deposits and
// balances that a saver keeps month by month.

import { textToKey } from "./months.js";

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
// is recognised by its first line.
export function parseCSV(text) {
  let s = String(text ?? "");
  if (s.charCodeAt(0) === 0xfeff) s = s.slice(1);
  const firstLine = s.slice(0, s.search(/\r?\n|$/));
  const sep = firstLine.includes(";") && !firstLine.includes(",") ? ";" : ",";
  const rows = [];
  let row = [];
  let field = "";
  let quoted = false;
  let i = 0;
  while (i < s.length) {
    const c = s[i];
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
      row.push(field); rows.push(row); row = []; field = "";
      i += c === "\r" && s[i + 1] === "\n" ? 2 : 1;
      continue;
    }
    field += c; i++;
  }
  if (quoted) throw new Error("בקובץ יש מירכאות שלא נסגרו.");
  if (field !== "" || row.length) { row.push(field); rows.push(row); }
  return rows.filter((r) => r.some((f) => f.trim() !== ""));
}

// The import layout: a header row, then one row per month.
export const IMPORT_COLUMNS = [
  { id: "month", names: ["חודש", "month", "date", "תאריך"], label: "חודש (month)" },
  { id: "deposit", names: ["הפקדה", "deposit", "deposits", "הפקדות"], label: "הפקדה (deposit)" },
  { id: "balance", names: ["יתרה", "balance", "שווי", "value"], label: "יתרה (balance)" },
];

function headerName(s) {
  return s.trim().replace(/^'/, "").replace(/["׳]/g, "").toLowerCase();
}

// Accepts 1234.5, "1,234.50", "₪ 1,234" and a leading apostrophe (our own
// export's formula guard); null for anything else.
export function parseAmount(text) {
  const s = String(text ?? "").trim().replace(/^'/, "").replace(/[₪\s\u00a0\u200e\u200f]/g, "").replace(/,(?=\d{3}(\D|$))/g, "");
  if (!/^-?\d+(\.\d+)?$/.test(s)) return null;
  return Number(s);
}

// [{key, deposit, balance}] sorted by month, or an Error with a Hebrew
// sentence that says which line and which column is wrong.
export function parseActuals(text) {
  const rows = parseCSV(text);
  if (rows.length < 2) throw new Error("הקובץ ריק או שאין בו שורות נתונים מתחת לשורת הכותרות.");
  const header = rows[0].map(headerName);
  const index = {};
  for (const col of IMPORT_COLUMNS) {
    index[col.id] = header.findIndex((h) => col.names.includes(h));
    if (index[col.id] < 0) throw new Error(`חסרה בקובץ העמודה ${col.label}. העמודות הנדרשות: חודש, הפקדה, יתרה.`);
  }
  const byMonth = new Map();
  for (let r = 1; r < rows.length; r++) {
    const row = rows[r];
    const line = r + 1;
    const key = textToKey(row[index.month]);
    if (key === null) throw new Error(`בשורה ${line} החודש "${(row[index.month] ?? "").trim()}" אינו בתבנית 2024-01.`);
    const deposit = parseAmount(row[index.deposit] ?? "");
    const balance = parseAmount(row[index.balance] ?? "");
    if (deposit === null) throw new Error(`בשורה ${line} ההפקדה אינה מספר.`);
    if (balance === null) throw new Error(`בשורה ${line} היתרה אינה מספר.`);
    byMonth.set(key, { key, deposit, balance });
  }
  return [...byMonth.values()].sort((a, b) => a.key - b.key);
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
