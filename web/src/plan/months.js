// Months are plain integers (year * 12 + month index) so that series can be
// aligned and windowed with arithmetic instead of date objects.

export function monthKey(year, month) {
  return year * 12 + (month - 1);
}

export function keyYear(key) {
  return Math.floor(key / 12);
}

export function keyMonth(key) {
  return (key % 12) + 1;
}

export function keyToText(key) {
  return `${keyYear(key)}-${String(keyMonth(key)).padStart(2, "0")}`;
}

// Accepts "2024-01", "2024-1", "2024-01-31", "01/2024" and the day-first
// "31/01/2024" (or with dots) of Israeli spreadsheets; null for anything else,
// a day that its month does not have included.
export function textToKey(text) {
  const s = String(text ?? "").trim();
  let m = /^(\d{4})-(\d{1,2})(?:-(\d{1,2}))?$/.exec(s);
  if (m) return validKey(+m[1], +m[2], m[3]);
  m = /^(?:(\d{1,2})[/.])?(\d{1,2})[/.](\d{4})$/.exec(s);
  if (m) return validKey(+m[3], +m[2], m[1]);
  return null;
}

// A month in the form's own spelling, "2024-01", for any spelling textToKey takes; null
// otherwise. The form's spelling is given back as it is, without reading it to a key and
// writing it again: a state of many plans is read before its first chart.
const WRITTEN = /^(\d{4})-(0[1-9]|1[0-2])$/;
export function monthText(text) {
  const m = typeof text === "string" ? WRITTEN.exec(text) : null;
  if (m) return validKey(+m[1], +m[2]) === null ? null : text;
  const key = textToKey(text);
  return key === null ? null : keyToText(key);
}

function validKey(year, month, day) {
  if (month < 1 || month > 12 || year < 1900 || year > 2200) return null;
  if (day !== undefined) {
    const last = new Date(Date.UTC(year, month, 0)).getUTCDate();
    if (+day < 1 || +day > last) return null;
  }
  return monthKey(year, month);
}

// Middle of the month in UTC seconds, the x position of a month on the charts.
export function keyToSeconds(key) {
  return Date.UTC(keyYear(key), keyMonth(key) - 1, 15) / 1000;
}

export function currentKey(now = new Date()) {
  return monthKey(now.getFullYear(), now.getMonth() + 1);
}
