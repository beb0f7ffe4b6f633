// The rules a template's document must pass before the gallery offers or
// opens it, per gallery app, and the copy a chosen template opens as.
import { buildDesignRecord, type DesignKind } from '../designs/designStore';
import { withDefaultText } from '../maker/makerDocument';
import { checkPlyformTemplate } from '../plyform/plyformTemplate';
import { openCheckedProject } from '../print/u1Convert';
import { computeCustomQuote, computeLegacyQuote } from '../quote/quoteLogic';
import { checkScadTemplate } from '../scad/scadTemplate';

export const GALLERY_APPS = ['maker', 'text', 'keycap', 'charm', 'timetable', 'quote-legacy', 'quote-custom', 'labels', 'u1'] as const;
export type GalleryApp = (typeof GALLERY_APPS)[number];

export const TEMPLATE_DATA_INVALID = 'Dữ liệu mẫu không hợp lệ';
export const TEMPLATE_WRONG_APP = 'Mẫu không thuộc ứng dụng này';
export const TEMPLATE_UNSUPPORTED_MEMBER = 'Mẫu có thông tin không được hỗ trợ';
export const LABEL_PICTURE_INVALID = 'Ảnh mẫu không hợp lệ';
export const LABEL_SETTINGS_INVALID = 'Thông số nhãn không hợp lệ';
export const U1_FILE_INVALID = 'Tệp mẫu U1 không hợp lệ';
export const U1_SETTINGS_INVALID = 'Thông số U1 không hợp lệ';

export function isObject(value: unknown): value is Record<string, unknown> {
  return value !== null && typeof value === 'object' && !Array.isArray(value) && !(value instanceof Uint8Array);
}

const DESIGN_KIND: Partial<Record<GalleryApp, DesignKind>> = {
  maker: 'maker',
  text: 'text',
  keycap: 'manufacturing',
  charm: 'manufacturing',
  timetable: 'manufacturing',
};

const ALLOWED_MEMBERS: Record<string, readonly string[]> = {
  'quote-custom': ['p', 'customer', 'product', 'bin', 'account'],
  'quote-legacy': ['p', 'customer', 'note', 'shop'],
  labels: ['source', 'prefix', 'o', 'scale', 'solid'],
  u1: ['source', 'filename', 'count', 'o'],
};

function base64Length(text: string): number {
  return Math.floor((text.replace(/=+$/, '').length * 3) / 4);
}

function checkLabels(document: Record<string, unknown>): void {
  const source = document.source;
  if (source !== undefined) {
    const ok =
      isObject(source) &&
      Number.isInteger(source.width) &&
      Number.isInteger(source.height) &&
      (source.width as number) >= 1 &&
      (source.height as number) >= 1 &&
      (source.width as number) * (source.height as number) <= 16_000_000 &&
      typeof source.rgba === 'string' &&
      /^[A-Za-z0-9+/]*={0,2}$/.test(source.rgba) &&
      base64Length(source.rgba) === (source.width as number) * (source.height as number) * 4;
    if (!ok) throw new Error(LABEL_PICTURE_INVALID);
  }
  const invalid = () => new Error(LABEL_SETTINGS_INVALID);
  if (document.scale !== undefined && ![1, 2, 4].includes(document.scale as number)) throw invalid();
  if (document.solid !== undefined && typeof document.solid !== 'boolean') throw invalid();
  if (document.prefix !== undefined && typeof document.prefix !== 'string') throw invalid();
  if (document.o !== undefined) {
    if (!isObject(document.o)) throw invalid();
    for (const value of Object.values(document.o)) {
      if (typeof value !== 'number' || !Number.isFinite(value) || value < 0 || value > 10_000) throw invalid();
    }
  }
}

const U1_SUPPORT = new Set<unknown>(['auto', 'off', 'normal', 'tree']);

function checkU1(document: Record<string, unknown>): void {
  if (document.source !== undefined) {
    if (!(document.source instanceof Uint8Array)) throw new Error(U1_FILE_INVALID);
    // The same checks as a project opened in the converter.
    try {
      openCheckedProject(document.source);
    } catch {
      throw new Error(U1_FILE_INVALID);
    }
  }
  const o = document.o;
  if (o === undefined) return;
  const invalid = () => new Error(U1_SETTINGS_INVALID);
  if (!isObject(o)) throw invalid();
  if (o.layerHeight !== undefined && !(typeof o.layerHeight === 'number' && o.layerHeight >= 0.05 && o.layerHeight <= 0.4)) throw invalid();
  if (o.support !== undefined && !U1_SUPPORT.has(o.support)) throw invalid();
  if (o.slots !== undefined) {
    const slots = o.slots;
    if (!Array.isArray(slots) || slots.length !== 4 || !slots.every((s) => Number.isInteger(s) && s >= 0 && s <= 31)) throw invalid();
  }
}

// Checks a template document for a gallery app and answers a deep copy.
export function checkTemplateDocument(app: string, document: unknown): Record<string, unknown> {
  if (!isObject(document)) throw new Error(TEMPLATE_DATA_INVALID);
  if (document.renderer === 'plyform') return checkPlyformTemplate(document, app) as unknown as Record<string, unknown>;
  if (document.renderer === 'scad') {
    if (!DESIGN_KIND[app as GalleryApp]) throw new Error(TEMPLATE_WRONG_APP);
    return checkScadTemplate(document, app) as unknown as Record<string, unknown>;
  }
  const kind = DESIGN_KIND[app as GalleryApp];
  if (kind) {
    if (kind === 'manufacturing' && document.product !== app) throw new Error(TEMPLATE_WRONG_APP);
    return buildDesignRecord(kind, kind === 'maker' ? withDefaultText(document) : document).document;
  }
  const allowed = ALLOWED_MEMBERS[app] ?? ALLOWED_MEMBERS.u1;
  if (!Object.keys(document).every((member) => allowed.includes(member))) throw new Error(TEMPLATE_UNSUPPORTED_MEMBER);
  if (app === 'quote-custom' || app === 'quote-legacy') {
    // The price block must be one the quote tool can price.
    if (document.p !== undefined) (app === 'quote-custom' ? computeCustomQuote : computeLegacyQuote)(document.p);
  } else if (app === 'labels') {
    checkLabels(document);
  } else {
    checkU1(document);
  }
  return structuredClone(document);
}

export interface OpenableTemplate {
  app: string;
  document: unknown;
}

// The document a chosen template opens as: checked, and for the design
// studios a new design of its own (new id, revision 0), so the template
// itself is never edited.
export function openTemplateCopy(template: OpenableTemplate): Record<string, unknown> {
  const checked = checkTemplateDocument(template.app, template.document);
  // A template design, too, opens as a design of its own.
  if (DESIGN_KIND[template.app as GalleryApp] || checked.renderer === 'plyform') {
    checked.id = crypto.randomUUID();
    checked.revision = 0;
  }
  return checked;
}

// The rough size of a document in memory: texts 2 bytes a character, byte
// arrays their length, containers the sum of their members, else 8.
export function estimateSize(value: unknown): number {
  if (typeof value === 'string') return value.length * 2;
  if (value instanceof Uint8Array) return value.byteLength;
  if (Array.isArray(value)) return value.reduce((sum: number, item) => sum + estimateSize(item), 0);
  if (value !== null && typeof value === 'object') {
    let sum = 0;
    for (const member of Object.values(value)) sum += estimateSize(member);
    return sum;
  }
  return 8;
}

// Names, descriptions and categories show "Clicker" for the older
// spellings that published packs and saved templates may carry.
export function displayFix(text: string): string {
  return text.replace(/clicker\s+mx/gi, 'Clicker').replace(/cliecker/gi, 'Clicker');
}

// The first 60 characters of the document's main text.
export function previewTextOf(document: unknown): string {
  if (!isObject(document)) return '';
  const pick = (holder: unknown, member: string) => (isObject(holder) && typeof holder[member] === 'string' ? (holder[member] as string) : '');
  const text = pick(document.parameters, 'chu') || pick(document.characters, 'text') || pick(document.text, 's');
  return text.slice(0, 60);
}
