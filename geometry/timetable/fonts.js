// Font lookup by font key (an installed-font id or a timetable font code),
// parsing each font once, and filled outlines of a line of text as
// polygons in millimetres.
const SYSTEM_ID = /^system:[0-9a-f]{64}$/;

export function fontEntryName(key, fontList) {
  if (typeof key === 'string' && SYSTEM_ID.test(key)) return key;
  const entry = Array.isArray(fontList) ? fontList.find((f) => f && f.ma === key) : undefined;
  if (typeof key !== 'string' || !entry || typeof entry.tep !== 'string') throw new Error('INVALID_FONT');
  return entry.tep;
}

function entryBytes(table, name) {
  if (!table || !Object.hasOwn(table, name)) return null;
  const bytes = table[name];
  return bytes && bytes.length > 0 ? bytes : null;
}

export function createFontShelf(parse) {
  const parsed = new Map();
  return {
    resolve(key, fontList, table) {
      const name = fontEntryName(key, fontList);
      if (parsed.has(name)) return parsed.get(name);
      const bytes = entryBytes(table, name);
      if (bytes === null) throw new Error('MISSING_NATIVE_FONT: ' + name);
      const copy = new Uint8Array(bytes.length);
      copy.set(bytes);
      const font = parse(copy.buffer);
      parsed.set(name, font);
      return font;
    },
  };
}

function flattenCommands(commands, out) {
  let contour = null;
  let x = 0;
  let y = 0;
  const close = () => {
    if (contour && contour.length >= 3) out.push(contour);
    contour = null;
  };
  for (const c of commands) {
    if (c.type === 'M') {
      close();
      contour = [[c.x, -c.y]];
      x = c.x;
      y = c.y;
    } else if (c.type === 'L') {
      contour?.push([c.x, -c.y]);
      x = c.x;
      y = c.y;
    } else if (c.type === 'Q') {
      for (let i = 1; i <= 4; i++) {
        const t = i / 4;
        const u = 1 - t;
        contour?.push([u * u * x + 2 * u * t * c.x1 + t * t * c.x, -(u * u * y + 2 * u * t * c.y1 + t * t * c.y)]);
      }
      x = c.x;
      y = c.y;
    } else if (c.type === 'C') {
      for (let i = 1; i <= 6; i++) {
        const t = i / 6;
        const u = 1 - t;
        const a = u * u * u;
        const b = 3 * u * u * t;
        const d = 3 * u * t * t;
        const e = t * t * t;
        contour?.push([a * x + b * c.x1 + d * c.x2 + e * c.x, -(a * y + b * c.y1 + d * c.y2 + e * c.y)]);
      }
      x = c.x;
      y = c.y;
    } else if (c.type === 'Z') {
      close();
    }
  }
  close();
  return out;
}

// Contours of `text` with its baseline at y 0, sized so that the font's
// capital height is `capHeight` mm; y up.
export function textContours(font, text, capHeight) {
  const units = font.unitsPerEm || 1000;
  const os2 = font.tables && font.tables.os2;
  const cap = os2 && os2.sCapHeight > 0 ? os2.sCapHeight : 0.7 * units;
  const size = (capHeight * units) / cap;
  const path = font.getPath(String(text), 0, 0, size);
  return flattenCommands(path.commands, []);
}
