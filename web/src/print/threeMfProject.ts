// Reading and normalising 3MF packages before they are saved: models split
// over several files joined into one, filament colours and per-object
// settings written so that a slicer opens a multi-colour project, and the
// placement checks used when a printer is known (centring on its bed,
// keeping clear of its excluded corner). Failures are thrown as the
// Vietnamese sentence the page shows.
import { strFromU8, strToU8, unzipSync, zipSync } from 'fflate';
import { defaultPreset, settingsForMachine } from './presetTable';

type Files = Record<string, Uint8Array<ArrayBufferLike>>;
type Matrix = number[];

export const ROOT_MODEL = '3D/3dmodel.model';
export const MODEL_SETTINGS = 'Metadata/model_settings.config';
export const PROJECT_SETTINGS = 'Metadata/project_settings.config';
export const SLIC3R_MODEL = 'Metadata/Slic3r_PE_model.config';
const CONTENT_TYPES = '[Content_Types].xml';
const PRODUCTION_NS = 'http://schemas.microsoft.com/3dmanufacturing/production/2015/06';
const BAMBU_NS = 'http://schemas.bambulab.com/package/2021';
const BAMBU_VERSION = '02.08.02.61';
const DECLARATION = '<?xml version="1.0" encoding="UTF-8"?>';
const IDENTITY: Matrix = [1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0];
const RESOURCE_TAGS = ['object', 'basematerials', 'colorgroup'];

// ---- XML helpers -------------------------------------------------------------

export function parseXml(text: string, failure: string): Document {
  let doc: Document;
  try {
    doc = new DOMParser().parseFromString(text, 'application/xml');
  } catch {
    throw new Error(failure);
  }
  if (!doc.documentElement || doc.getElementsByTagName('parsererror').length > 0) throw new Error(failure);
  return doc;
}

// Elements by local name, whatever namespace prefix a writer chose.
export function elementsNamed(doc: Document, name: string): Element[] {
  return Array.from(doc.getElementsByTagName('*')).filter((el) => (el.localName || el.tagName) === name);
}

// The document as text behind one UTF-8 declaration (browsers leave the
// declaration out of the serialisation, some keep it).
export function serializeXml(doc: Document): string {
  const body = new XMLSerializer().serializeToString(doc).replace(/^\s*<\?xml[^>]*\?>\s*/, '');
  return `${DECLARATION}\n${body}`;
}

// ---- Model texts with their meshes set aside ------------------------------
//
// A detailed model is almost all vertex and triangle lines, which nothing
// here needs as elements: a model is parsed with each mesh's vertices and
// triangles blocks set aside as text (an empty element in their place
// keeps its number), read by scanning that text, and written back around
// the blocks. Parsing and writing a model of a million lines then costs
// what a small one does.

const ASIDE = 'brelvo-aside';
const MESH_BLOCK = /<((?:[\w.-]+:)?)(vertices|triangles)((?:\s[^>]*?)?)(?:\/>|>([\s\S]*?)<\/\1\2\s*>)/g;
const ASIDE_PLACE = new RegExp(`<((?:[\\w.-]+:)?)(vertices|triangles)([^>]*?)\\s${ASIDE}="(\\d+)"\\s*(?:/>|></\\1\\2>)`, 'g');
const asideBlocks = new WeakMap<Document, string[]>();

export function parseModel(text: string, failure: string): Document {
  const blocks: string[] = [];
  const skeleton = text.replace(MESH_BLOCK, (_whole, prefix: string, name: string, attrs: string, body: string | undefined) => {
    blocks.push(body ?? '');
    return `<${prefix}${name}${attrs} ${ASIDE}="${blocks.length - 1}"/>`;
  });
  const doc = parseXml(skeleton, failure);
  asideBlocks.set(doc, blocks);
  return doc;
}

export function serializeModel(doc: Document): string {
  const blocks = asideBlocks.get(doc) ?? [];
  return serializeXml(doc).replace(ASIDE_PLACE, (_whole, prefix: string, name: string, attrs: string, index: string) => `<${prefix}${name}${attrs}>${blocks[Number(index)]}</${prefix}${name}>`);
}

// The text of a vertices or triangles element, set aside or not.
function blockText(element: Element | null): string {
  if (!element) return '';
  const index = element.getAttribute(ASIDE);
  if (index === null) return new XMLSerializer().serializeToString(element);
  return asideBlocks.get(element.ownerDocument)?.[Number(index)] ?? '';
}

function setBlockText(element: Element, text: string): void {
  const index = element.getAttribute(ASIDE);
  const blocks = asideBlocks.get(element.ownerDocument);
  if (index !== null && blocks) blocks[Number(index)] = text;
}

// The element's set-aside blocks carried into another document's list.
function carryAside(element: Element, from: Document, to: Document): void {
  const source = asideBlocks.get(from);
  if (!source) return;
  let target = asideBlocks.get(to);
  if (!target) {
    target = [];
    asideBlocks.set(to, target);
  }
  const placed = element.hasAttribute(ASIDE) ? [element] : [];
  for (const inner of [...placed, ...Array.from(element.getElementsByTagName('*')).filter((e) => e.hasAttribute(ASIDE))]) {
    target.push(source[Number(inner.getAttribute(ASIDE))] ?? '');
    inner.setAttribute(ASIDE, String(target.length - 1));
  }
}

const VERTEX_TAG = /<(?:[\w.-]+:)?vertex\b([^>]*)>/g;
const TRIANGLE_TAG = /<(?:[\w.-]+:)?triangle\b([^>]*)>/g;

const ATTRIBUTE_PATTERNS = new Map<string, RegExp>();

function attributeOf(attrs: string, name: string): string | null {
  let pattern = ATTRIBUTE_PATTERNS.get(name);
  if (!pattern) {
    pattern = new RegExp(`(?:^|\\s)${name}\\s*=\\s*(?:"([^"]*)"|'([^']*)')`);
    ATTRIBUTE_PATTERNS.set(name, pattern);
  }
  const found = pattern.exec(attrs);
  return found ? (found[1] ?? found[2]) : null;
}

// The usual form of a vertex, read at once; any other is read attribute by
// attribute.
const PLAIN_VERTEX = /^\s+x="([^"]*)"\s+y="([^"]*)"\s+z="([^"]*)"\s*\/?$/;

// Every vertex of a mesh element, in order.
function forEachVertex(mesh: Element, visit: (x: number, y: number, z: number) => void): void {
  const vertices = children(mesh, ['vertices'])[0] ?? null;
  for (const match of blockText(vertices).matchAll(VERTEX_TAG)) {
    const attrs = match[1];
    const plain = PLAIN_VERTEX.exec(attrs);
    if (plain) visit(Number(plain[1]), Number(plain[2]), Number(plain[3]));
    else visit(Number(attributeOf(attrs, 'x')), Number(attributeOf(attrs, 'y')), Number(attributeOf(attrs, 'z')));
  }
}

// The material group and index of a mesh's first triangle.
function firstTriangleMaterial(mesh: Element | null): { pid: string | null; p1: string | null } | null {
  if (!mesh) return null;
  const triangles = children(mesh, ['triangles'])[0] ?? null;
  const first = TRIANGLE_TAG.exec(blockText(triangles));
  TRIANGLE_TAG.lastIndex = 0;
  return first ? { pid: attributeOf(first[1], 'pid'), p1: attributeOf(first[1], 'p1') } : null;
}

function children(parent: Element, tags: string[]): Element[] {
  return Array.from(parent.children).filter((child) => tags.includes(child.localName || child.tagName));
}

function descendants(root: Document | Element, tag: string): Element[] {
  return Array.from(root.getElementsByTagName(tag));
}

function firstDescendant(root: Document | Element, tag: string): Element | null {
  return root.getElementsByTagName(tag)[0] ?? null;
}

// The prefix the document gives a namespace, so that prefixed attributes can
// be read by name in every DOM.
function prefixOf(doc: Document, namespace: string, fallback: string): string {
  for (const attribute of Array.from(doc.documentElement.attributes)) {
    if (attribute.name.startsWith('xmlns:') && attribute.value === namespace) return attribute.name.slice(6);
  }
  return fallback;
}

function pathAttribute(element: Element, prefix: string): string | null {
  return element.getAttribute(`${prefix}:path`);
}

function stripSlash(path: string): string {
  return path.replace(/^\/+/, '');
}

export const BROKEN_3MF_TEXT = 'File 3MF có cấu trúc không hợp lệ.';
export const BROKEN_ZIP_TEXT = 'File ZIP không đọc được.';

// The members of a ZIP package; a damaged or empty one is refused with the
// page's own sentence instead of the ZIP reader's.
export function unpackPackage(bytes: Uint8Array, failure: string): Files {
  try {
    return unzipSync(bytes);
  } catch {
    throw new Error(failure);
  }
}

// Decoded member texts by their bytes: the steps of one save read the tens
// of megabytes of a detailed model once, not once each.
const decodedTexts = new WeakMap<Uint8Array, string>();

export function memberText(bytes: Uint8Array): string {
  let text = decodedTexts.get(bytes);
  if (text === undefined) {
    text = strFromU8(bytes);
    decodedTexts.set(bytes, text);
  }
  return text;
}

// A member's bytes from its text, remembered as their decoded text.
export function memberBytes(text: string): Uint8Array {
  const bytes = strToU8(text);
  decodedTexts.set(bytes, text);
  return bytes;
}

function readText(files: Files, name: string): string | null {
  const bytes = files[name];
  return bytes ? memberText(bytes) : null;
}

// ---- Joining model files ---------------------------------------------------
//
// A slicer's project keeps each object's meshes in a model file of its own
// (under 3D/Objects/) that the root model's components name by path. Joined,
// every resource is in the root model, each component names its object
// there, and the settings that named a part by its id in its own file name
// it by its id in the joined model. Nothing is merged: an object put
// together from parts keeps every part.

// The id a reference (component or build item) named before the join, kept
// on the element while the join runs where the join changed it.
const JOINED_FROM = 'brelvo-joined-from';

interface JoinState {
  files: Files;
  root: Document;
  taken: Set<string>;
  next: number;
  maps: Map<string, Map<string, string>>;
  collected: Element[];
  joined: string[];
  prefix: string;
}

function renameReference(reference: Element, id: string): void {
  if (!reference.hasAttribute(JOINED_FROM)) reference.setAttribute(JOINED_FROM, reference.getAttribute('objectid') ?? '');
  reference.setAttribute('objectid', id);
}

function loadModelFile(state: JoinState, path: string): Map<string, string> {
  const known = state.maps.get(path);
  if (known) return known;
  const text = readText(state.files, path);
  if (text === null) throw new Error('Thiếu tệp hình học 3MF: ' + path);
  const doc = parseModel(text, BROKEN_3MF_TEXT);
  const resources = firstDescendant(doc, 'resources');
  if (!resources) throw new Error('Tệp con 3MF không có tài nguyên hình học.');
  const map = new Map<string, string>();
  state.maps.set(path, map);
  state.joined.push(path);
  const renumbered = new Map<string, string>();
  for (const element of children(resources, RESOURCE_TAGS)) {
    const id = element.getAttribute('id');
    if (id === null || id === '') throw new Error('Tài nguyên 3MF thiếu mã định danh.');
    let next = id;
    if (state.taken.has(id)) {
      next = String(state.next++);
      renumbered.set(id, next);
      element.setAttribute('id', next);
    }
    state.taken.add(next);
    map.set(id, next);
  }
  const prefix = prefixOf(doc, PRODUCTION_NS, state.prefix);
  for (const tag of ['object', 'component']) {
    for (const element of descendants(resources, tag)) {
      if (tag === 'component' && pathAttribute(element, prefix) !== null) continue;
      const pid = element.getAttribute('pid');
      if (pid !== null && renumbered.has(pid)) element.setAttribute('pid', renumbered.get(pid) as string);
      const objectId = element.getAttribute('objectid');
      if (objectId !== null && renumbered.has(objectId)) renameReference(element, renumbered.get(objectId) as string);
    }
  }
  if (renumbered.size > 0) renumberTriangleMaterials(resources, renumbered);
  resolvePathComponents(state, resources, prefix);
  for (const element of Array.from(resources.children)) {
    const imported = state.root.importNode(element, true) as Element;
    carryAside(imported, doc, state.root);
    state.collected.push(imported);
  }
  return map;
}

// Components, and the root's build items, that name an object of another
// model file are pointed at that object's id in the joined model.
function resolvePathReferences(state: JoinState, references: Element[], prefix: string): void {
  for (const reference of references) {
    const path = pathAttribute(reference, prefix);
    if (path === null) continue;
    const map = loadModelFile(state, stripSlash(path));
    const id = map.get(reference.getAttribute('objectid') ?? '');
    if (id === undefined) throw new Error('Liên kết khối hình học 3MF không hợp lệ.');
    reference.removeAttribute(`${prefix}:path`);
    renameReference(reference, id);
  }
}

// The `pid` of every triangle that names a re-numbered material group.
function renumberTriangleMaterials(resources: Element, renumbered: Map<string, string>): void {
  for (const triangles of descendants(resources, 'triangles').concat(descendants(resources, 'p:triangles'))) {
    const text = blockText(triangles);
    const next = text.replace(TRIANGLE_TAG, (tag: string) =>
      tag.replace(/(\spid\s*=\s*")([^"]*)(")/, (whole, open: string, value: string, close: string) => (renumbered.has(value) ? open + renumbered.get(value) + close : whole)),
    );
    if (next !== text) setBlockText(triangles, next);
  }
}

function resolvePathComponents(state: JoinState, scope: Element, prefix: string): void {
  resolvePathReferences(state, descendants(scope, 'component'), prefix);
}

function relsPathOf(path: string): string {
  const slash = path.lastIndexOf('/');
  return `${path.slice(0, slash + 1)}_rels/${path.slice(slash + 1)}.rels`;
}

function dropRelationships(files: Files, removed: Set<string>): void {
  for (const name of Object.keys(files)) {
    if (!name.endsWith('.rels')) continue;
    const doc = parseXml(strFromU8(files[name]), BROKEN_3MF_TEXT);
    let changed = false;
    for (const relationship of descendants(doc, 'Relationship')) {
      if (removed.has(stripSlash(relationship.getAttribute('Target') ?? ''))) {
        relationship.remove();
        changed = true;
      }
    }
    if (changed) files[name] = strToU8(serializeXml(doc));
  }
}

export function joinModelFiles(bytes: Uint8Array): Uint8Array {
  const files = unpackPackage(bytes, BROKEN_3MF_TEXT);
  return joinModelMembers(files) ? zipSync(files, { level: 6 }) : bytes;
}

// Joins the package's members in place; false when nothing is split.
export function joinModelMembers(files: Files): boolean {
  const text = readText(files, ROOT_MODEL);
  // No link to another file: nothing to do, and the model need not be
  // parsed.
  if (text === null || !text.includes(':path')) return false;
  const root = parseModel(text, BROKEN_3MF_TEXT);
  const prefix = prefixOf(root, PRODUCTION_NS, 'p');
  const items = descendants(root, 'item');
  const linked = (element: Element) => pathAttribute(element, prefix) !== null;
  if (!descendants(root, 'component').some(linked) && !items.some(linked)) return false;
  const resources = firstDescendant(root, 'resources');
  if (!resources) throw new Error('3MF không có tài nguyên hình học.');
  joinInto(files, root, resources, items, prefix);
  placeReferencedFirst(resources);
  renumberSettings(files, root, resources);
  for (const reference of [...descendants(root, 'component'), ...items]) reference.removeAttribute(JOINED_FROM);
  files[ROOT_MODEL] = memberBytes(serializeModel(root));
  return true;
}

function joinInto(files: Files, root: Document, resources: Element, items: Element[], prefix: string): void {
  const ids = children(resources, RESOURCE_TAGS).map((e) => e.getAttribute('id') ?? '');
  const numeric = ids.map(Number).filter((n) => Number.isInteger(n));
  const state: JoinState = {
    files,
    root,
    taken: new Set(ids),
    next: (numeric.length ? Math.max(...numeric) : 0) + 1,
    maps: new Map([[ROOT_MODEL, new Map()]]),
    collected: [],
    joined: [],
    prefix,
  };
  resolvePathComponents(state, resources, prefix);
  resolvePathReferences(state, items, prefix);
  resources.prepend(...state.collected);
  const model = root.documentElement;
  const required = (model.getAttribute('requiredextensions') ?? '').split(/\s+/).filter((token) => token !== '' && token !== prefix);
  if (required.length) model.setAttribute('requiredextensions', required.join(' '));
  else model.removeAttribute('requiredextensions');
  const removed = new Set<string>();
  for (const path of state.joined) {
    delete files[path];
    delete files[relsPathOf(path)];
    removed.add(path);
  }
  dropRelationships(files, removed);
}

// Every object after the objects its components name, the rest in their
// order: a reader that takes the resources in one pass finds each part
// defined before the object put together from it.
function placeReferencedFirst(resources: Element): void {
  const all = Array.from(resources.children);
  const objects = new Map(all.filter((e) => (e.localName || e.tagName) === 'object').map((o) => [o.getAttribute('id') ?? '', o]));
  const placed = new Set<Element>();
  const order: Element[] = [];
  const place = (element: Element, depth: number) => {
    if (placed.has(element)) return;
    placed.add(element);
    if (depth < MAX_NESTING) {
      for (const component of descendants(element, 'component')) {
        const target = objects.get(component.getAttribute('objectid') ?? '');
        if (target) place(target, depth + 1);
      }
    }
    order.push(element);
  };
  for (const element of all) place(element, 0);
  if (order.some((element, i) => element !== all[i])) resources.append(...order);
}

// ---- Parts as the slicers find them ----------------------------------------

const MAX_NESTING = 64;
const MAX_WALK = 100_000;

interface Leaf {
  object: Element;
  // The component that reached the object; null for the build object.
  reference: Element | null;
}

// The mesh objects a build object prints as its parts: components walked
// breadth-first to the objects that hold a mesh, one part per mesh object;
// a component that names no object is passed over.
function leafMeshes(start: Element, objects: Map<string, Element>): Leaf[] {
  const leaves: Leaf[] = [];
  const queue: Leaf[] = [{ object: start, reference: null }];
  for (let at = 0; at < queue.length && at < MAX_WALK; at += 1) {
    const { object } = queue[at];
    if (children(object, ['mesh']).length > 0) {
      leaves.push(queue[at]);
      continue;
    }
    for (const list of children(object, ['components'])) {
      for (const component of children(list, ['component'])) {
        const target = objects.get(component.getAttribute('objectid') ?? '');
        if (target) queue.push({ object: target, reference: component });
      }
    }
  }
  return leaves;
}

// The settings parts that can name a part: those with a triangle range
// describe a volume of one mesh instead.
function settingsParts(entry: Element): Element[] {
  return children(entry, ['part']).filter((part) => !part.hasAttribute('firstid') && !part.hasAttribute('lastid'));
}

// The settings part of the part at `index` whose mesh object has id `id`:
// the part at the same position when its id agrees, else the first unused
// part with that id.
function partFor(parts: Element[], index: number, id: string, used: Set<Element> = new Set()): Element | null {
  const same = parts[index];
  const found = same && !used.has(same) && same.getAttribute('id') === id ? same : (parts.find((part) => !used.has(part) && part.getAttribute('id') === id) ?? null);
  if (found) used.add(found);
  return found;
}

function objectsById(root: Document | Element): Map<string, Element> {
  return new Map(descendants(root, 'object').map((o) => [o.getAttribute('id') ?? '', o]));
}

// The settings of a joined project name each object by its build item's id
// and each part by its mesh object's id in the joined model, as they named
// them in the files they came from.
function renumberSettings(files: Files, root: Document, resources: Element): void {
  const text = readText(files, MODEL_SETTINGS);
  if (text === null) return;
  const settings = parseXml(singleDeclaration(text), 'Cấu hình chi tiết 3MF không hợp lệ.');
  const entries = settingsEntries(settings);
  const objects = objectsById(resources);
  const before = (element: Element) => element.getAttribute(JOINED_FROM) ?? element.getAttribute('objectid') ?? '';
  const renamed = new Map<string, string>();
  const ids: [Element, string][] = [];
  const seen = new Set<string>();
  for (const item of descendants(root, 'item')) {
    const id = item.getAttribute('objectid') ?? '';
    const was = before(item);
    const entry = entries.get(was);
    const object = objects.get(id);
    if (seen.has(was) || !entry || !object) continue;
    seen.add(was);
    if (was !== id) {
      renamed.set(was, id);
      ids.push([entry, id]);
    }
    const parts = settingsParts(entry);
    const used = new Set<Element>();
    leafMeshes(object, objects).forEach((leaf, index) => {
      const part = partFor(parts, index, leaf.reference ? before(leaf.reference) : was, used);
      const next = leaf.object.getAttribute('id') ?? '';
      if (part && part.getAttribute('id') !== next) ids.push([part, next]);
    });
  }
  if (ids.length === 0) return;
  for (const [element, id] of ids) element.setAttribute('id', id);
  for (const meta of descendants(settings, 'metadata')) {
    const value = meta.getAttribute('value') ?? '';
    if (meta.getAttribute('key') === 'object_id' && renamed.has(value)) meta.setAttribute('value', renamed.get(value) as string);
  }
  for (const assembled of descendants(settings, 'assemble_item')) {
    const value = assembled.getAttribute('object_id') ?? '';
    if (renamed.has(value)) assembled.setAttribute('object_id', renamed.get(value) as string);
  }
  files[MODEL_SETTINGS] = strToU8(serializeXml(settings));
}

// ---- Normalising a project -------------------------------------------------

function metadataOf(parent: Element, key: string): Element | null {
  return children(parent, ['metadata']).find((m) => m.getAttribute('key') === key) ?? null;
}

function setMetadata(doc: Document, parent: Element, key: string, value: string): void {
  const existing = metadataOf(parent, key);
  if (existing) existing.setAttribute('value', value);
  else {
    const element = doc.createElement('metadata');
    element.setAttribute('key', key);
    element.setAttribute('value', value);
    parent.append(element);
  }
}

function singleDeclaration(text: string): string {
  const declarations = text.match(/<\?xml[^>]*\?>/g);
  if (!declarations || declarations.length <= 1) return text;
  return `${declarations[0]}\n${text.replace(/<\?xml[^>]*\?>\s*/g, '')}`;
}

function colourGroups(model: Document): Map<string, string[]> {
  const groups = new Map<string, string[]>();
  for (const group of descendants(model, 'basematerials')) {
    const colours = children(group, ['base']).map((base) => {
      const colour = base.getAttribute('displaycolor') ?? '';
      if (!/^#([0-9a-fA-F]{6}|[0-9a-fA-F]{8})$/.test(colour)) throw new Error('Màu trong file 3MF không hợp lệ.');
      return colour.slice(0, 7).toUpperCase();
    });
    groups.set(group.getAttribute('id') ?? '', colours);
  }
  return groups;
}

// The colour of a material reference: the triangle's own, else its object's.
function colourOf(groups: Map<string, string[]>, object: Element, triangle: { pid: string | null; p1: string | null } | null): string | null {
  const pid = triangle?.pid ?? object.getAttribute('pid');
  if (pid === null) return null;
  const index = Number(triangle?.p1 ?? object.getAttribute('pindex') ?? 0);
  return groups.get(pid)?.[index] ?? null;
}

// The material of every triangle that starts a volume (the triangle numbers
// given, in order), read in one pass over the mesh's triangles.
function materialsAt(mesh: Element, starts: number[]): ({ pid: string | null; p1: string | null } | null)[] {
  const found: ({ pid: string | null; p1: string | null } | null)[] = starts.map(() => null);
  const triangles = children(mesh, ['triangles'])[0] ?? null;
  let number = 0;
  let next = 0;
  for (const match of blockText(triangles).matchAll(TRIANGLE_TAG)) {
    while (next < starts.length && starts[next] === number) found[next++] = { pid: attributeOf(match[1], 'pid'), p1: attributeOf(match[1], 'p1') };
    if (next >= starts.length) break;
    number += 1;
  }
  return found;
}

// The first triangle of every volume of each object the slicer entry
// describes, by object id.
function volumeStarts(files: Files): Map<string, number[]> {
  const starts = new Map<string, number[]>();
  const text = readText(files, SLIC3R_MODEL);
  if (text === null) return starts;
  const doc = parseXml(text, 'Cấu hình chi tiết 3MF không hợp lệ.');
  for (const object of children(doc.documentElement, ['object'])) {
    const firsts = children(object, ['volume']).map((v) => Number(v.getAttribute('firstid')));
    if (firsts.length > 0 && firsts.every((n, i) => Number.isInteger(n) && n >= 0 && (i === 0 || n > firsts[i - 1]))) starts.set(object.getAttribute('id') ?? '', firsts);
  }
  return starts;
}

// A printed piece of a build item: a mesh object its components reach (one
// part of the object), or one volume of a mesh object that holds its parts
// as triangle ranges. `part` is the settings entry's part that describes it,
// when there is one.
interface Piece {
  object: string;
  mesh: string;
  part: Element | null;
  colour: string | null;
}

function settingsEntries(settings: Document): Map<string, Element> {
  return new Map(children(settings.documentElement, ['object']).map((o) => [o.getAttribute('id') ?? '', o]));
}

function piecesOf(model: Document, settings: Document, groups: Map<string, string[]>, starts: Map<string, number[]>): Piece[] {
  const objects = objectsById(model);
  const entries = settingsEntries(settings);
  const pieces: Piece[] = [];
  const seen = new Set<string>();
  for (const item of descendants(model, 'item')) {
    const id = item.getAttribute('objectid') ?? '';
    const object = objects.get(id);
    // Copies of one object share its settings.
    if (!object || seen.has(id)) continue;
    seen.add(id);
    const entry = entries.get(id);
    const entryParts = entry ? settingsParts(entry) : [];
    const mesh = children(object, ['mesh'])[0] ?? null;
    if (mesh === null) {
      const used = new Set<Element>();
      leafMeshes(object, objects).forEach((leaf, index) => {
        const meshId = leaf.object.getAttribute('id') ?? '';
        const material = firstTriangleMaterial(children(leaf.object, ['mesh'])[0] ?? null);
        pieces.push({ object: id, mesh: meshId, part: partFor(entryParts, index, meshId, used), colour: colourOf(groups, leaf.object, material) });
      });
      continue;
    }
    const firsts = starts.get(id) ?? [0];
    const materials = materialsAt(mesh, firsts);
    // The entry's parts describe the volumes in order when there is one a volume.
    const byOrder = entry !== undefined && entryParts.length === firsts.length;
    firsts.forEach((_, i) => {
      const part = byOrder ? entryParts[i] : firsts.length === 1 ? partFor(entryParts, 0, id) : null;
      pieces.push({ object: id, mesh: id, part, colour: colourOf(groups, object, materials[i]) });
    });
  }
  return pieces;
}

function fixedFilament(part: Element | null): number | undefined {
  const value = part ? (metadataOf(part, 'extruder')?.getAttribute('value') ?? '') : '';
  const k = Number(value);
  return /^\d+$/.test(value) && k >= 1 && k <= 16 ? k : undefined;
}

// The filament of every coloured piece (in the pieces' order) and the colour
// list they index: a part's own extruder keeps its filament, the others
// share one filament per colour.
function assignFilaments(pieces: Piece[]) {
  const colours: string[] = [];
  const filament = new Map<Piece, number>();
  const coloured = pieces.filter((piece) => piece.colour !== null);
  for (const piece of coloured) {
    const k = fixedFilament(piece.part);
    if (k === undefined) continue;
    while (colours.length < k) colours.push('#FFFFFF');
    colours[k - 1] = piece.colour as string;
    filament.set(piece, k);
  }
  for (const piece of coloured) {
    if (filament.has(piece)) continue;
    let at = colours.indexOf(piece.colour as string);
    if (at < 0) at = colours.push(piece.colour as string) - 1;
    filament.set(piece, at + 1);
  }
  return { colours, filament };
}

// The settings of a project no slicer names as its own: the page's default
// printer (whose bed and nozzle these are), named by its system presets so
// that the slicers load them rather than nameless presets of their built-in
// defaults, made whole for the n filaments.
export function defaultProjectSettings(colours: string[]): Record<string, unknown> {
  const n = colours.length;
  const many = (value: string, count = n) => Array.from({ length: count }, () => value);
  const { machine, process, filament } = defaultPreset();
  const settings = {
    name: 'project_settings',
    from: 'project',
    version: BAMBU_VERSION,
    filament_self_index: Array.from({ length: n }, (_, i) => String(i + 1)),
    filament_colour: colours,
    filament_settings_id: many(filament.name),
    filament_type: many('PLA'),
    filament_diameter: many('1.75'),
    filament_is_support: many('0'),
    different_settings_to_system: many('', n + 2),
    printer_technology: 'FFF',
    printer_model: machine.printer_model,
    printer_settings_id: machine.name,
    print_settings_id: process.name,
    nozzle_diameter: ['0.4'],
    max_layer_height: ['0.28'],
    min_layer_height: ['0.08'],
    printable_height: '256',
    printable_area: ['0x0', '256x0', '256x256', '0x256'],
  };
  return settingsForMachine(settings, machine);
}

function writeObjectSettings(model: Document, settings: Document, pieces: Piece[], filament: Map<Piece, number>): void {
  const config = settings.documentElement;
  const objects = new Map(descendants(model, 'object').map((o) => [o.getAttribute('id') ?? '', o]));
  const entries = settingsEntries(settings);
  for (const item of descendants(model, 'item')) {
    const id = item.getAttribute('objectid') ?? '';
    let entry = entries.get(id);
    if (!entry) {
      entry = settings.createElement('object');
      entry.setAttribute('id', id);
      const firstPlate = children(config, ['plate'])[0];
      config.insertBefore(entry, firstPlate ?? null);
      entries.set(id, entry);
    }
    const own = pieces.filter((piece) => piece.object === id);
    const first = own.find((piece) => filament.has(piece));
    setMetadata(settings, entry, 'name', objects.get(id)?.getAttribute('name') || 'Brelvo');
    setMetadata(settings, entry, 'extruder', String((first && filament.get(first)) ?? 1));
    for (const piece of own) {
      const k = filament.get(piece);
      if (k === undefined) continue;
      let part = piece.part;
      if (!part) {
        part = settings.createElement('part');
        part.setAttribute('id', piece.mesh);
        part.setAttribute('subtype', 'normal_part');
        entry.append(part);
        setMetadata(settings, part, 'name', objects.get(piece.mesh)?.getAttribute('name') || 'Chi tiết');
      } else if (!metadataOf(part, 'name')) {
        setMetadata(settings, part, 'name', objects.get(piece.mesh)?.getAttribute('name') || 'Chi tiết');
      }
      setMetadata(settings, part, 'extruder', String(k));
    }
  }
}

function writePlates(model: Document, settings: Document, filaments: number): void {
  const config = settings.documentElement;
  if (children(config, ['plate']).length === 0) {
    const plate = settings.createElement('plate');
    setMetadata(settings, plate, 'plater_id', '1');
    setMetadata(settings, plate, 'plater_name', 'Bàn 1');
    setMetadata(settings, plate, 'locked', 'false');
    for (const item of descendants(model, 'item')) {
      const instance = settings.createElement('model_instance');
      const id = item.getAttribute('objectid') ?? '';
      setMetadata(settings, instance, 'object_id', id);
      setMetadata(settings, instance, 'instance_id', '0');
      setMetadata(settings, instance, 'identify_id', id);
      plate.append(instance);
    }
    config.append(plate);
  }
  const maps = Array.from({ length: filaments }, (_, i) => String(i + 1)).join(' ');
  for (const plate of children(config, ['plate'])) {
    setMetadata(settings, plate, 'filament_maps', maps);
    setMetadata(settings, plate, 'filament_map_mode', 'Auto');
  }
}

function markAsBambuProject(model: Document): void {
  const root = model.documentElement;
  for (const meta of children(root, ['metadata'])) if (meta.getAttribute('name') === 'Application') meta.remove();
  if (!root.hasAttribute('xmlns:BambuStudio')) root.setAttribute('xmlns:BambuStudio', BAMBU_NS);
  const application = model.createElementNS(root.namespaceURI, 'metadata');
  application.setAttribute('name', 'Application');
  application.textContent = `BambuStudio-${BAMBU_VERSION}`;
  const version = model.createElementNS(root.namespaceURI, 'metadata');
  version.setAttribute('name', 'BambuStudio:3mfVersion');
  version.textContent = '1';
  root.prepend(application, version);
}

// A model that no slicer's Application names as its project becomes one
// of Bambu Studio's: only then do the slicers read its project settings
// (a device project's printer and filaments). A slicer's own stays.
export function asSlicerProject(modelText: string): string {
  if (/<(?:[\w.-]+:)?metadata[^>]*name="Application"[^>]*>\s*(?:BambuStudio|OrcaSlicer)-/.test(modelText)) return modelText;
  const model = parseModel(modelText, BROKEN_3MF_TEXT);
  markAsBambuProject(model);
  return serializeModel(model);
}

function withConfigType(files: Files): void {
  const text = readText(files, CONTENT_TYPES);
  if (text === null || /Extension="config"/i.test(text)) return;
  files[CONTENT_TYPES] = strToU8(text.replace('</Types>', '<Default Extension="config" ContentType="text/xml"/></Types>'));
}

export function normaliseProject(bytes: Uint8Array): Uint8Array {
  const files = unpackPackage(bytes, BROKEN_3MF_TEXT);
  return normaliseMembers(files) ? zipSync(files, { level: 6 }) : bytes;
}

// Normalises the package's members in place (joining split models first);
// false when nothing changed.
export function normaliseMembers(files: Files): boolean {
  const joined = joinModelMembers(files);
  const modelText = readText(files, ROOT_MODEL);
  if (modelText === null) return joined;
  let changed = joined;
  for (const name of Object.keys(files)) {
    if (!name.endsWith('.config')) continue;
    const text = strFromU8(files[name]);
    const single = singleDeclaration(text);
    if (single !== text) {
      files[name] = strToU8(single);
      changed = true;
    }
  }
  const application = /<metadata[^>]*name="Application"[^>]*>\s*BambuStudio-/.test(modelText);
  if (application && files[PROJECT_SETTINGS]) return changed;

  const model = parseModel(modelText, BROKEN_3MF_TEXT);
  const groups = colourGroups(model);
  if (groups.size === 0) return changed;
  const settings = parseXml(readText(files, MODEL_SETTINGS) ?? '<config></config>', 'Cấu hình chi tiết 3MF không hợp lệ.');
  const pieces = piecesOf(model, settings, groups, volumeStarts(files));
  const { colours, filament } = assignFilaments(pieces);
  if (colours.length === 0) return changed;

  writeObjectSettings(model, settings, pieces, filament);
  writePlates(model, settings, colours.length);
  markAsBambuProject(model);
  files[ROOT_MODEL] = memberBytes(serializeModel(model));
  files[MODEL_SETTINGS] = strToU8(serializeXml(settings));
  files[PROJECT_SETTINGS] = strToU8(JSON.stringify(defaultProjectSettings(colours)));
  withConfigType(files);
  return true;
}

// A 3MF is normalised; a ZIP has each of its 3MF members normalised and is
// rewritten only when one changed; anything else stays.
export function normaliseFile(bytes: Uint8Array, name: string): Uint8Array {
  const lower = name.toLowerCase();
  if (lower.endsWith('.3mf')) return normaliseProject(bytes);
  if (!lower.endsWith('.zip')) return bytes;
  const members = unpackPackage(bytes, BROKEN_ZIP_TEXT);
  let changed = false;
  for (const member of Object.keys(members)) {
    if (!member.toLowerCase().endsWith('.3mf')) continue;
    const normalised = normaliseProject(members[member]);
    if (normalised !== members[member]) {
      members[member] = normalised;
      changed = true;
    }
  }
  return changed ? zipSync(members, { level: 6 }) : bytes;
}

// ---- Placement -------------------------------------------------------------

function readMatrix(element: Element, failure: string): Matrix {
  const text = element.getAttribute('transform');
  if (text === null) return IDENTITY;
  const values = text.trim().split(/\s+/).map(Number);
  if (values.length !== 12 || !values.every(Number.isFinite)) throw new Error(failure);
  return values;
}

// `inner` applied first, then `outer`.
function compose(outer: Matrix, inner: Matrix): Matrix {
  const [a0, a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11] = outer;
  const apply = (x: number, y: number, z: number, w: number) => [x * a0 + y * a3 + z * a6 + w * a9, x * a1 + y * a4 + z * a7 + w * a10, x * a2 + y * a5 + z * a8 + w * a11];
  const r0 = apply(inner[0], inner[1], inner[2], 0);
  const r1 = apply(inner[3], inner[4], inner[5], 0);
  const r2 = apply(inner[6], inner[7], inner[8], 0);
  const t = apply(inner[9], inner[10], inner[11], 1);
  return [...r0, ...r1, ...r2, ...t];
}

function transformPoint(m: Matrix, x: number, y: number, z: number): [number, number, number] {
  return [x * m[0] + y * m[3] + z * m[6] + m[9], x * m[1] + y * m[4] + z * m[7] + m[10], x * m[2] + y * m[5] + z * m[8] + m[11]];
}

interface Box {
  lo: [number, number, number];
  hi: [number, number, number];
}

function emptyBox(): Box {
  return { lo: [Infinity, Infinity, Infinity], hi: [-Infinity, -Infinity, -Infinity] };
}

function addPoint(box: Box, p: [number, number, number]): void {
  for (let i = 0; i < 3; i++) {
    box.lo[i] = Math.min(box.lo[i], p[i]);
    box.hi[i] = Math.max(box.hi[i], p[i]);
  }
}

function boxIsEmpty(box: Box): boolean {
  return !(box.lo[0] <= box.hi[0]);
}

function addTransformedBox(target: Box, box: Box, m: Matrix): void {
  if (boxIsEmpty(box)) return;
  for (const x of [box.lo[0], box.hi[0]]) for (const y of [box.lo[1], box.hi[1]]) for (const z of [box.lo[2], box.hi[2]]) addPoint(target, transformPoint(m, x, y, z));
}

function readCorners(corners: readonly string[], failure: string): [number, number][] {
  return corners.map((corner) => {
    const [x, y, extra] = corner.split('x').map((v) => Number(v.trim()));
    if (extra !== undefined || !Number.isFinite(x) || !Number.isFinite(y)) throw new Error(failure);
    return [x, y];
  });
}

// The extents of a printable area given as "XxY" corner texts.
export function areaExtents(area: readonly string[]): { minX: number; maxX: number; minY: number; maxY: number } {
  return areaBox(readCorners(area, 'Kích thước bàn in không hợp lệ.'));
}

function areaBox(corners: [number, number][]) {
  const xs = corners.map((c) => c[0]);
  const ys = corners.map((c) => c[1]);
  return { minX: Math.min(...xs), maxX: Math.max(...xs), minY: Math.min(...ys), maxY: Math.max(...ys) };
}

// Model files by name: the root document and the texts of the others.
class ModelFiles {
  private docs = new Map<string, Document>();
  constructor(
    private root: Document,
    private texts: Record<string, string>,
    private missingLink: string,
  ) {}
  get(path: string | null): Document {
    if (path === null) return this.root;
    const name = stripSlash(path);
    if (name === ROOT_MODEL) return this.root;
    let doc = this.docs.get(name);
    if (!doc) {
      const text = this.texts[name] ?? this.texts['/' + name];
      if (text === undefined) throw new Error('Thiếu tệp hình học 3MF: ' + name);
      doc = parseModel(text, this.missingLink);
      this.docs.set(name, doc);
    }
    return doc;
  }
}

function findObject(doc: Document, id: string): Element | null {
  return descendants(doc, 'object').find((o) => o.getAttribute('id') === id) ?? null;
}

// The box of an object (vertices, or its components' boxes), memoised per file and id.
function objectBox(files: ModelFiles, doc: Document, id: string, memo: Map<string, Box>, visiting: Set<string>, errors: { link: string; missing: string; transform: string; coordinate: string }): Box {
  const key = `${docKey(doc)}#${id}`;
  const known = memo.get(key);
  if (known) return known;
  if (visiting.has(key)) throw new Error(errors.link);
  const object = findObject(doc, id);
  if (!object) throw new Error(errors.missing);
  visiting.add(key);
  const box = emptyBox();
  const mesh = firstDescendant(object, 'mesh');
  if (mesh) {
    forEachVertex(mesh, (x, y, z) => {
      const p: [number, number, number] = [x, y, z];
      if (!p.every(Number.isFinite)) throw new Error(errors.coordinate);
      addPoint(box, p);
    });
  }
  const prefix = prefixOf(doc, PRODUCTION_NS, 'p');
  for (const component of descendants(object, 'component')) {
    const path = pathAttribute(component, prefix);
    const target = path === null ? doc : files.get(path);
    const inner = objectBox(files, target, component.getAttribute('objectid') ?? '', memo, visiting, errors);
    addTransformedBox(box, inner, readMatrix(component, errors.transform));
  }
  visiting.delete(key);
  memo.set(key, box);
  return box;
}

const docKeys = new WeakMap<Document, number>();
let nextDocKey = 0;
function docKey(doc: Document): number {
  let key = docKeys.get(doc);
  if (key === undefined) {
    key = nextDocKey++;
    docKeys.set(doc, key);
  }
  return key;
}

function formatMatrix(m: Matrix): string {
  return m.map((v) => String(Number(v.toFixed(6)) + 0)).join(' ');
}

function moveItem(item: Element, dx: number, dy: number, dz: number): void {
  const m = readMatrix(item, 'Vị trí mô hình 3MF không hợp lệ.').slice();
  m[9] += dx;
  m[10] += dy;
  m[11] += dz;
  item.setAttribute('transform', formatMatrix(m));
}

// Every vertex of object `id` under transform `m`; components recurse with
// their own transform applied first.
function walkVertices(files: ModelFiles, doc: Document, id: string, m: Matrix, visit: (p: [number, number, number]) => void, visiting: Set<string>, errors: { link: string; missing: string; transform: string; coordinate: string }): void {
  const key = `${docKey(doc)}#${id}`;
  if (visiting.has(key)) throw new Error(errors.link);
  const object = findObject(doc, id);
  if (!object) throw new Error(errors.missing);
  visiting.add(key);
  const mesh = firstDescendant(object, 'mesh');
  if (mesh) {
    forEachVertex(mesh, (x, y, z) => {
      const p = transformPoint(m, x, y, z);
      if (!p.every(Number.isFinite)) throw new Error(errors.coordinate);
      visit(p);
    });
  }
  const prefix = prefixOf(doc, PRODUCTION_NS, 'p');
  for (const component of descendants(object, 'component')) {
    const objectId = component.getAttribute('objectid');
    if (objectId === null) throw new Error(errors.link);
    const path = pathAttribute(component, prefix);
    const target = path === null ? doc : files.get(path);
    walkVertices(files, target, objectId, compose(m, readMatrix(component, errors.transform)), visit, visiting, errors);
  }
  visiting.delete(key);
}

// The extents of every vertex of the build, each item and component with its
// transform; the failures are those of centring on the bed.
export function buildExtents(modelText: string, models: Record<string, string> = {}): { lo: [number, number, number]; hi: [number, number, number] } {
  const doc = parseModel(modelText, 'Mô hình 3MF không hợp lệ.');
  return buildBox(doc, new ModelFiles(doc, models, 'Mô hình 3MF không hợp lệ.'));
}

// The model file a build item's object is in: a production package may
// place objects of other model files.
function itemModel(files: ModelFiles, doc: Document, item: Element): Document {
  const path = pathAttribute(item, prefixOf(doc, PRODUCTION_NS, 'p'));
  return path === null ? doc : files.get(path);
}

const CENTRE_ERRORS = {
  link: 'Liên kết hình học 3MF không hợp lệ.',
  missing: 'Không tìm thấy khối hình học trong file 3MF.',
  transform: 'Vị trí mô hình 3MF không hợp lệ.',
  coordinate: 'Tọa độ hình học không hợp lệ.',
};

function buildBox(doc: Document, files: ModelFiles): Box {
  const items = descendants(doc, 'item');
  const total = emptyBox();
  for (const item of items) {
    const objectId = item.getAttribute('objectid');
    if (objectId === null) throw new Error(CENTRE_ERRORS.link);
    walkVertices(files, itemModel(files, doc, item), objectId, readMatrix(item, CENTRE_ERRORS.transform), (p) => addPoint(total, p), new Set(), CENTRE_ERRORS);
  }
  if (items.length === 0 || boxIsEmpty(total)) throw new Error('File 3MF không có hình học để in.');
  if (!total.lo.concat(total.hi).every(Number.isFinite)) throw new Error(CENTRE_ERRORS.coordinate);
  return total;
}

// ---- Moving build items in the text ----------------------------------------
//
// Moving a model moves its build items only: their tags are written again
// in the text they came from, and nothing before the build changes, so a
// detailed model's mesh lines (and their bytes, see editedMemberBytes) stay
// as they are instead of being written and encoded again.

const ITEM_TAG = /<(?:[\w.-]+:)?item\b[^>]*>/g;
const TRANSFORM_ATTRIBUTE = /(\stransform\s*=\s*)(?:"[^"]*"|'[^']*')/;
const ITEM_NAME = /^<(?:[\w.-]+:)?item/;

// Where the build element's start tag begins; -1 when there is none.
function buildStart(text: string): number {
  for (let at = text.lastIndexOf('build'); at > 0; at = text.lastIndexOf('build', at - 1)) {
    const open = text.lastIndexOf('<', at);
    if (open >= 0 && /^<(?:[\w.-]+:)?$/.test(text.slice(open, at)) && /[\s/>]/.test(text.charAt(at + 5))) return open;
  }
  return -1;
}

// The text's build (from `start`) with each item's tag carrying its
// element's transform; null when the text's build items are not the
// document's.
function movedBuild(text: string, start: number, items: Element[]): string | null {
  let index = 0;
  let fits = true;
  const build = text.slice(start).replace(ITEM_TAG, (tag) => {
    const transform = items[index++]?.getAttribute('transform') ?? null;
    if (transform === null) {
      fits = false;
      return tag;
    }
    if (TRANSFORM_ATTRIBUTE.test(tag)) return tag.replace(TRANSFORM_ATTRIBUTE, (_whole, lead: string) => `${lead}"${transform}"`);
    return tag.replace(ITEM_NAME, (name) => `${name} transform="${transform}"`);
  });
  return fits && index === items.length ? build : null;
}

// The last model text moved in its build, the text it was first moved
// from, where the build starts in both and the moved build: the bytes of
// that model are the first text's up to there, found by the text's
// identity without scanning or comparing its tens of megabytes again.
let lastMove: { moved: string; original: string; start: number; build: string } | null = null;

function movedModelText(text: string, doc: Document): string {
  const earlier = lastMove !== null && lastMove.moved === text ? lastMove : null;
  const start = earlier ? earlier.start : buildStart(text);
  const build = start < 0 ? null : movedBuild(earlier ? earlier.build : text, earlier ? 0 : start, descendants(doc, 'item'));
  if (build === null) return serializeModel(doc);
  const original = earlier ? earlier.original : text;
  const moved = original.slice(0, start) + build;
  lastMove = { moved, original, start, build };
  return moved;
}

function sameBytes(a: Uint8Array, b: Uint8Array): boolean {
  if (a.length !== b.length) return false;
  for (let i = 0; i < a.length; i++) if (a[i] !== b[i]) return false;
  return true;
}

// The bytes of `edited`, a model text moved from `original` (the text of
// `bytes`): the bytes before the build are kept and only the build is
// encoded again. Any other edit is encoded whole. The move is forgotten
// then, and its texts with it.
export function editedMemberBytes(bytes: Uint8Array, original: string, edited: string): Uint8Array {
  const move = lastMove;
  lastMove = null;
  if (move !== null && move.moved === edited && move.original === original) {
    const before = strToU8(original.slice(move.start));
    const kept = bytes.length - before.length;
    if (kept >= 0 && sameBytes(bytes.subarray(kept), before)) {
      const after = strToU8(move.build);
      const out = new Uint8Array(kept + after.length);
      out.set(bytes.subarray(0, kept));
      out.set(after, kept);
      decodedTexts.set(out, edited);
      return out;
    }
  }
  return memberBytes(edited);
}

export function centreOnBed(modelText: string, area: readonly string[], printableHeight: number, models: Record<string, string> = {}): string {
  const doc = parseModel(modelText, 'Mô hình 3MF không hợp lệ.');
  const bed = areaBox(readCorners(area, 'Kích thước bàn in không hợp lệ.'));
  const total = buildBox(doc, new ModelFiles(doc, models, 'Mô hình 3MF không hợp lệ.'));
  const items = descendants(doc, 'item');
  const tooWide = total.hi[0] - total.lo[0] > bed.maxX - bed.minX + 0.01 || total.hi[1] - total.lo[1] > bed.maxY - bed.minY + 0.01;
  if (tooWide || total.hi[2] - total.lo[2] > printableHeight + 0.01) {
    throw new Error('Mô hình vượt kích thước máy in đã chọn. Hãy đổi máy hoặc chia bàn in trước khi xuất.');
  }
  const dx = (bed.minX + bed.maxX - total.lo[0] - total.hi[0]) / 2;
  const dy = (bed.minY + bed.maxY - total.lo[1] - total.hi[1]) / 2;
  for (const item of items) moveItem(item, dx, dy, -total.lo[2]);
  return movedModelText(modelText, doc);
}

export function excludedCorners(excluded: readonly string[] | string): string[] {
  return typeof excluded === 'string' ? excluded.split(/[,;\s]+/).filter((t) => t !== '') : [...excluded];
}

export function keepClearOfExcludedArea(
  modelText: string,
  settingsText: string | null,
  area: readonly string[],
  excluded: readonly string[] | string,
  printableHeight: number,
  models: Record<string, string> = {},
): string {
  const cornerTexts = excludedCorners(excluded);
  if (cornerTexts.length < 3 || cornerTexts.length > 5) return modelText;
  const zone = areaBox(readCorners(cornerTexts, 'Vùng cấm của máy in không hợp lệ.'));
  const bed = areaBox(readCorners(area, 'Kích thước bàn in không hợp lệ.'));
  const grown = { minX: zone.minX - 3, maxX: zone.maxX + 3, minY: zone.minY - 3, maxY: zone.maxY + 3 };
  const candidates = [
    { minX: grown.maxX, maxX: bed.maxX, minY: bed.minY, maxY: bed.maxY },
    { minX: bed.minX, maxX: grown.minX, minY: bed.minY, maxY: bed.maxY },
    { minX: bed.minX, maxX: bed.maxX, minY: grown.maxY, maxY: bed.maxY },
    { minX: bed.minX, maxX: bed.maxX, minY: bed.minY, maxY: grown.minY },
  ]
    .filter((c) => c.maxX > c.minX && c.maxY > c.minY)
    .sort((a, b) => (b.maxX - b.minX) * (b.maxY - b.minY) - (a.maxX - a.minX) * (a.maxY - a.minY));

  const doc = parseModel(modelText, 'Mô hình 3MF không hợp lệ.');
  const files = new ModelFiles(doc, models, 'Mô hình 3MF không hợp lệ.');
  const errors = { link: 'Liên kết mô hình không hợp lệ.', missing: 'Liên kết mô hình không hợp lệ.', transform: 'Vị trí mô hình 3MF không hợp lệ.', coordinate: 'Tọa độ hình học không hợp lệ.' };
  const memo = new Map<string, Box>();
  const items = descendants(doc, 'item');
  const settings = settingsText ? parseXml(settingsText, 'Cấu hình chi tiết 3MF không hợp lệ.') : null;
  const plateIds = settings
    ? children(settings.documentElement, ['plate']).map((plate) => new Set(descendants(plate, 'metadata').filter((m) => m.getAttribute('key') === 'object_id').map((m) => m.getAttribute('value') ?? '')))
    : [];
  const plates = plateIds.length ? plateIds.map((ids) => items.filter((item) => ids.has(item.getAttribute('objectid') ?? ''))) : [items];
  let changed = false;
  for (const plateItems of plates) {
    if (plateItems.length === 0) continue;
    const box = emptyBox();
    for (const item of plateItems) addTransformedBox(box, objectBox(files, itemModel(files, doc, item), item.getAttribute('objectid') ?? '', memo, new Set(), errors), readMatrix(item, errors.transform));
    if (boxIsEmpty(box)) continue;
    const reaches = box.lo[0] < grown.maxX && box.hi[0] > grown.minX && box.lo[1] < grown.maxY && box.hi[1] > grown.minY;
    if (!reaches) continue;
    const width = box.hi[0] - box.lo[0];
    const depth = box.hi[1] - box.lo[1];
    const height = box.hi[2] - box.lo[2];
    const fit = candidates.find((c) => width <= c.maxX - c.minX + 0.01 && depth <= c.maxY - c.minY + 0.01 && height <= printableHeight + 0.01);
    if (!fit) throw new Error('Bố trí không vừa vùng in an toàn của máy. Giảm số mẫu trên mỗi bàn hoặc xếp lại với lề lớn hơn.');
    const dx = (fit.minX + fit.maxX - box.lo[0] - box.hi[0]) / 2;
    const dy = (fit.minY + fit.maxY - box.lo[1] - box.hi[1]) / 2;
    for (const item of plateItems) moveItem(item, dx, dy, -box.lo[2]);
    changed = true;
  }
  return changed ? movedModelText(modelText, doc) : modelText;
}
