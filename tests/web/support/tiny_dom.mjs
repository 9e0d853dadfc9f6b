// Just enough of a document for a view's module to run in node: elements by id, made
// elements, text nodes, text content, attributes, the hidden and disabled flags, values and
// listeners.
// Elements named in `ids` exist from the start, as the page's markup would give them.

class Node {
  static ELEMENT_NODE = 1;
  static TEXT_NODE = 3;
  constructor() {
    this.childNodes = [];
  }
  append(...nodes) {
    for (const n of nodes) this.childNodes.push(typeof n === "string" ? new Text(n) : n);
  }
  replaceChildren(...nodes) {
    this.childNodes = [];
    this.append(...nodes);
  }
  get textContent() {
    return this.childNodes.map((c) => c.textContent).join("");
  }
  set textContent(text) {
    this.childNodes = text === "" ? [] : [new Text(String(text))];
  }
}

class Text extends Node {
  constructor(text) {
    super();
    this.text = text;
    this.nodeType = Node.TEXT_NODE;
    this.nodeName = "#text";
  }
  get textContent() {
    return this.text;
  }
  get data() {
    return this.text;
  }
  set data(text) {
    this.text = String(text);
  }
}

class Element extends Node {
  constructor(tag) {
    super();
    this.tagName = tag.toUpperCase();
    this.nodeType = Node.ELEMENT_NODE;
    this.nodeName = this.tagName;
    this.attributes = {};
    this.listeners = {};
    this.hidden = false;
    this.disabled = false;
    this.value = "";
    this.scrollTop = 0;
    this.scrollHeight = 0;
  }
  get className() {
    return this.attributes.class ?? "";
  }
  set className(value) {
    this.attributes.class = String(value);
  }
  setAttribute(name, value) {
    this.attributes[name] = String(value);
  }
  getAttribute(name) {
    return Object.hasOwn(this.attributes, name) ? this.attributes[name] : null;
  }
  hasAttribute(name) {
    return Object.hasOwn(this.attributes, name);
  }
  removeAttribute(name) {
    delete this.attributes[name];
  }
  getAttributeNames() {
    return Object.keys(this.attributes);
  }
  addEventListener(type, listener) {
    (this.listeners[type] ??= []).push(listener);
  }
  // Runs the listeners as the engine would, and waits for what they started.
  async fire(type, event = {}) {
    const e = { preventDefault() {}, target: this, ...event };
    await Promise.all((this.listeners[type] ?? []).map((l) => l(e)));
  }
  focus() {}
  // Elements below this one whose class list holds `name`.
  byClass(name) {
    const found = [];
    const walk = (node) => {
      for (const c of node.childNodes) {
        if (!(c instanceof Element)) continue;
        if (c.className.split(" ").includes(name)) found.push(c);
        walk(c);
      }
    };
    walk(this);
    return found;
  }
}

export function installDocument(ids) {
  const byId = new Map(ids.map((id) => [id, new Element("div")]));
  globalThis.Node = Node;
  globalThis.document = {
    getElementById: (id) => byId.get(id) ?? null,
    createElement: (tag) => new Element(tag),
    createTextNode: (text) => new Text(text),
  };
  return byId;
}
