// Small helpers the app packs share: a fixed id per template, the entry of
// a pack, a PNG data URL of RGBA pixels, and byte arrays written the way
// the page decodes them ({ templateBytes: Base64 }).
import { createHash } from 'node:crypto';
import { deflateSync } from 'node:zlib';
import { crc32 } from './zip.mjs';

// The same seed gives the same UUID, so the same inputs give the same
// pack; the page gives every opened copy an id of its own.
export function seededUuid(seed) {
  const hex = createHash('sha256').update(seed).digest('hex');
  return `${hex.slice(0, 8)}-${hex.slice(8, 12)}-4${hex.slice(13, 16)}-8${hex.slice(17, 20)}-${hex.slice(20, 32)}`;
}

function chunk(type, data) {
  const head = Buffer.alloc(8);
  head.writeUInt32BE(data.length, 0);
  head.write(type, 4, 'latin1');
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), data])), 0);
  return Buffer.concat([head, data, crc]);
}

export function pngBytes(rgba, width, height) {
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header.set([8, 6, 0, 0, 0], 8);
  const rows = Buffer.alloc(height * (width * 4 + 1));
  for (let y = 0; y < height; y += 1) Buffer.from(rgba.buffer, rgba.byteOffset + y * width * 4, width * 4).copy(rows, y * (width * 4 + 1) + 1);
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', header),
    chunk('IDAT', deflateSync(rows, { level: 9 })),
    chunk('IEND', Buffer.alloc(0)),
  ]);
}

export function pngDataUrl(rgba, width, height) {
  return `data:image/png;base64,${pngBytes(rgba, width, height).toString('base64')}`;
}

export function templateBytes(bytes) {
  return { templateBytes: Buffer.from(bytes).toString('base64') };
}

export function hexColour(text) {
  const m = /^#?([0-9a-f]{2})([0-9a-f]{2})([0-9a-f]{2})$/i.exec(text);
  return m ? [1, 2, 3].map((i) => parseInt(m[i], 16)) : [128, 128, 128];
}

// The pack of one app: entries { name, description, category, document,
// previewUrl? } numbered "system:<app>:0", ":1", … in their order.
export function appPack(app, entries, documentOf = (entry) => entry.document) {
  return {
    schemaVersion: 1,
    app,
    templates: entries.map((entry, i) => {
      const id = `system:${app}:${i}`;
      const template = { id, app, name: entry.name, description: entry.description, category: entry.category, document: documentOf(entry, id) };
      if (entry.previewUrl) template.previewUrl = entry.previewUrl;
      return template;
    }),
  };
}
