import { test } from "node:test";
import assert from "node:assert/strict";
import { csvCell, toCSV, parseCSV, parseActuals, exampleActualsCSV } from "../../web/src/csv.js";
import { keyToText } from "../../web/src/months.js";

test("cells that a spreadsheet would run as formulas are escaped", () => {
  const cases = [
    ["=SUM(A1:A9)", "'=SUM(A1:A9)"],
    ["+972", "'+972"],
    ["-5", "'-5"],
    ["@cmd", "'@cmd"],
    ["\tx", "'\tx"],
    ["\rx", "\"'\rx\""],
    ['=HYPERLINK("x")', "\"'=HYPERLINK(\"\"x\"\")\""],
    ["תוכנית, חלופית", '"תוכנית, חלופית"'],
    ['אמר "כן"', '"אמר ""כן"""'],
    ["שורה\nשנייה", '"שורה\nשנייה"'],
    ["רגיל", "רגיל"],
    [-1234.567, "-1234.57"],
    [NaN, ""],
    [null, ""],
  ];
  for (const [input, out] of cases) assert.equal(csvCell(input), out, JSON.stringify(input));
  assert.equal(toCSV([["a", 1], ["=b", -2]]), "a,1\r\n'=b,-2\r\n");
});

test("parsing handles quotes, doubled quotes, Hebrew, CRLF and a byte-order mark", () => {
  const text = '\ufeffחודש,הערה\r\n2024-01,"שלום, ""עולם"""\r\n2024-02,"שתי\r\nשורות"\r\n\r\n';
  assert.deepEqual(parseCSV(text), [["חודש", "הערה"], ["2024-01", 'שלום, "עולם"'], ["2024-02", "שתי\r\nשורות"]]);
  assert.deepEqual(parseCSV("a;b\n1;2"), [["a", "b"], ["1", "2"]]);
  assert.throws(() => parseCSV('a,"b\n1,2'), /מירכאות/);
});

test("the export reads back through the parser", () => {
  const rows = [["תרחיש", '=evil "name", here'], ["שנה", "היתרה"], [1, 1234.5]];
  assert.deepEqual(parseCSV(toCSV(rows)), [["תרחיש", `'=evil "name", here`], ["שנה", "היתרה"], ["1", "1234.5"]]);
});

test("actual deposits and balances import with Hebrew or English headers", () => {
  const he = "חודש,הפקדה,יתרה\r\n2024-02,\"1,500\",\"3,010.50\"\r\n01/2024,1500,1500\r\n";
  const en = "Balance,Month,Deposit\n1500,2024-01,1500\n₪ 3010.5,2024-02-29,1500\n";
  for (const text of [he, en]) {
    const rows = parseActuals(text);
    assert.deepEqual(rows.map((r) => [keyToText(r.key), r.deposit, r.balance]), [["2024-01", 1500, 1500], ["2024-02", 1500, 3010.5]]);
  }
});

test("malformed records give Hebrew errors that name the problem", () => {
  const cases = [
    ["", /ריק/],
    ["חודש,הפקדה\n2024-01,100\n", /יתרה \(balance\)/],
    ["month,deposit,balance\n2024-13,100,100\n", /בשורה 2 החודש/],
    ["month,deposit,balance\n2024-01,abc,100\n", /בשורה 2 ההפקדה/],
    ["month,deposit,balance\n2024-01,100,100\n2024-02,100\n", /בשורה 3 היתרה/],
  ];
  for (const [text, message] of cases) assert.throws(() => parseActuals(text), message, JSON.stringify(text));
});

test("the import help's example file imports as the months it shows", () => {
  const text = exampleActualsCSV();
  assert.match(text, /^חודש,הפקדה,יתרה\r\n/);
  const rows = parseActuals(text);
  assert.deepEqual(rows.map((r) => keyToText(r.key)), ["2024-01", "2024-02", "2024-03", "2024-04", "2024-05", "2024-06"]);
  assert.ok(rows.every((r) => r.deposit === 1500 && r.balance >= r.deposit));
});
