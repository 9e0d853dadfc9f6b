// Israeli savings products as presets: choosing one fills the fees and the
// tax mode of that kind of product, and tells in Hebrew what it implies. The
// figures live in one data file, each with a note and the year it describes;
// they are typical values, and the user may change any field afterwards.

import DATA from "../data/products.json" with { type: "json" };
import { TAX_MODES } from "./plan.js";
import { money, rate } from "./format.js";

// The fields a product may set, and what each holds.
const FIELDS = {
  depositFee: (v) => typeof v === "number" && v >= 0 && v <= 10,
  balanceFee: (v) => typeof v === "number" && v >= 0 && v <= 5,
  taxMode: (v) => Object.hasOwn(TAX_MODES, v),
  exemptCeiling: (v) => typeof v === "number" && v >= 0,
};

export const FIELD_NAMES = {
  depositFee: "דמי ניהול מהפקדה",
  balanceFee: "דמי ניהול מהצבירה",
  taxMode: "מס במשיכה",
  exemptCeiling: "תקרת הפקדה פטורה בשנה",
};

// Throws with the product and field at fault, so a bad edit of the data file
// is caught by the tests rather than on a saver's screen.
export function checkProducts(data) {
  if (!data || typeof data.about !== "string" || !Array.isArray(data.products)) throw new Error("products: no about text or list");
  const ids = new Set();
  for (const p of data.products) {
    if (!p || typeof p.id !== "string" || ids.has(p.id)) throw new Error(`products: missing or repeated id ${p?.id}`);
    ids.add(p.id);
    if (typeof p.name !== "string" || typeof p.summary !== "string") throw new Error(`${p.id}: name and summary are needed`);
    for (const [field, s] of Object.entries(p.settings ?? {})) {
      if (!FIELDS[field]) throw new Error(`${p.id}.${field}: not a field a product sets`);
      if (!s || !FIELDS[field](s.value)) throw new Error(`${p.id}.${field}: bad value ${s?.value}`);
      if (!Number.isInteger(s.year) || s.year < 2000 || s.year > 2100) throw new Error(`${p.id}.${field}: the year it describes is missing`);
      if (typeof s.note !== "string" || !s.note.trim()) throw new Error(`${p.id}.${field}: the note is missing`);
    }
  }
  return data;
}

export const PRODUCTS = checkProducts(DATA).products;
export const PRODUCTS_ABOUT = DATA.about;

export function productOf(id) {
  return PRODUCTS.find((p) => p.id === id) ?? null;
}

// The inputs with the product's settings filled in, and the product named.
export function applyPreset(inputs, id) {
  const product = productOf(id);
  if (!product) return { ...inputs, product: "" };
  const out = { ...inputs, product: id };
  for (const [field, s] of Object.entries(product.settings)) out[field] = s.value;
  return out;
}

// The fields the user changed after choosing the product.
export function changedFields(inputs) {
  const product = productOf(inputs.product);
  if (!product) return [];
  return Object.entries(product.settings)
    .filter(([field, s]) => inputs[field] !== s.value)
    .map(([field]) => field);
}

function valueText(field, value) {
  if (field === "depositFee" || field === "balanceFee") return rate(value);
  if (field === "exemptCeiling") return money(value);
  return null;
}

// The product's figures as the page lists them: what, the value, the note and its year.
export function presetLines(product) {
  return Object.entries(product.settings).map(([field, s]) => ({
    field,
    label: FIELD_NAMES[field],
    value: valueText(field, s.value),
    note: s.note,
    year: s.year,
  }));
}

// What the plan on the form means for this product: sentences that warn
// where the plan leaves the product's favourable terms.
export function presetWarnings(inputs, months) {
  const product = productOf(inputs.product);
  const notes = [];
  if (inputs.taxMode === "study") {
    const yearly = (inputs.monthly || 0) * 12;
    if (months < TAX_MODES.study.exemptAfterMonths) notes.push("התקופה קצרה משש שנים, ולכן הרווח אינו פטור ממס.");
    if (inputs.exemptCeiling > 0 && yearly > inputs.exemptCeiling) {
      notes.push(`ההפקדות (${money(yearly)} בשנה) עולות על התקרה הפטורה (${money(inputs.exemptCeiling)}), והרווח על ההפרש חייב במס.`);
    }
  }
  if (inputs.taxMode === "pension") notes.push("המס על הקצבה עצמה אינו מחושב: הסכומים כאן הם לפני מס הכנסה.");
  if (product && changedFields(inputs).length) {
    notes.push(`שונו ערכים מאלה של ${product.name}: ${changedFields(inputs).map((f) => FIELD_NAMES[f]).join(", ")}.`);
  }
  return notes;
}
