// The program's own small DOMParser for SVG text, over a streaming XML
// parser without namespace handling: element nodes with their attributes,
// children and style declarations, enough for the SVG path reader. A
// document that fails to parse answers a "parsererror" node.
//
//   new SvgDomParser().parseFromString(text) -> { documentElement, querySelector, querySelectorAll, failed, elementCount }
import sax from 'sax';

// The parse stops at the opening tag after this many.
export const OPENING_TAG_LIMIT = 5001;

// style="a: b; c: d" -> { a: "b", c: "d" }; a missing property reads "".
function styleDeclarations(text) {
  const declarations = Object.create(null);
  for (const part of String(text ?? '').split(';')) {
    const colon = part.indexOf(':');
    if (colon < 1) continue;
    const name = part.slice(0, colon).trim();
    if (name === '') continue;
    declarations[name] = part.slice(colon + 1).trim();
  }
  return new Proxy(declarations, {
    get(target, key) {
      if (typeof key !== 'string') return undefined;
      return Object.prototype.hasOwnProperty.call(target, key) ? target[key] : '';
    },
  });
}

function selectorNames(selector) {
  return String(selector)
    .split(',')
    .map((name) => name.trim())
    .filter((name) => name !== '');
}

export class SvgNode {
  constructor(name, attributes, parentNode) {
    this.nodeType = 1;
    this.nodeName = name;
    this.tagName = name;
    this.attributes = Object.assign(Object.create(null), attributes);
    this.childNodes = [];
    this.parentNode = parentNode;
    this.style = styleDeclarations(this.attributes.style);
  }
  hasAttribute(name) {
    return Object.prototype.hasOwnProperty.call(this.attributes, name);
  }
  getAttribute(name) {
    return this.hasAttribute(name) ? this.attributes[name] : null;
  }
  getAttributeNS(namespace, name) {
    void namespace;
    const prefixed = this.getAttribute('xlink:' + name);
    return prefixed !== null ? prefixed : this.getAttribute(name);
  }
  querySelectorAll(selector) {
    const names = selectorNames(selector);
    const all = names.includes('*');
    const found = [];
    const walk = (node) => {
      for (const child of node.childNodes) {
        if (all || names.includes(child.nodeName)) found.push(child);
        walk(child);
      }
    };
    walk(this);
    return found;
  }
  querySelector(selector) {
    const found = this.querySelectorAll(selector);
    return found.length > 0 ? found[0] : null;
  }
}

class SvgDocument {
  constructor(root, failed, elementCount) {
    this.failed = failed;
    this.elementCount = elementCount;
    this.root = failed ? null : root;
    this.errorNode = new SvgNode('parsererror', {}, null);
    this.documentElement = this.root ?? this.errorNode;
  }
  querySelector(selector) {
    if (this.root === null) return this.errorNode;
    return this.root.querySelector(selector);
  }
  querySelectorAll(selector) {
    if (this.root === null) return [];
    const matches = this.root.querySelectorAll(selector);
    return selectorNames(selector).includes('*') ? [this.root, ...matches] : matches;
  }
}

const STOP = Symbol('stop');

export class SvgDomParser {
  parseFromString(text) {
    const parser = sax.parser(true, { xmlns: false, position: false });
    let root = null;
    let open = null;
    let failed = false;
    let count = 0;
    parser.onerror = () => {
      failed = true;
      throw STOP;
    };
    parser.onopentag = (tag) => {
      count += 1;
      if (count > OPENING_TAG_LIMIT || (open === null && root !== null)) {
        failed = true;
        throw STOP;
      }
      const node = new SvgNode(tag.name, tag.attributes, open);
      if (open === null) root = node;
      else open.childNodes.push(node);
      open = node;
    };
    parser.onclosetag = () => {
      open = open ? open.parentNode : null;
    };
    try {
      parser.write(String(text)).close();
    } catch (error) {
      if (error !== STOP) failed = true;
    }
    if (root === null) failed = true;
    return new SvgDocument(root, failed, count);
  }
}
