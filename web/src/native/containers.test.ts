import { describe, expect, it } from 'vitest';
import {
  MAKER_PREVIEW_INVALID,
  TIMETABLE_PREVIEW_INVALID,
  readMakerContainer,
  readTimetableContainer,
} from './containers';
import { triangle, writeContainer } from './containerFixture.test-util';

const part = (name: string, extra: Record<string, unknown> = {}) => ({ name, color: '#112233', ...extra });

function resized(buffer: ArrayBuffer, length: number): ArrayBuffer {
  const out = new Uint8Array(length);
  out.set(new Uint8Array(buffer).subarray(0, Math.min(length, buffer.byteLength)));
  return out.buffer;
}

describe('KVTM reader', () => {
  const good = () =>
    writeContainer('KVTM', { parts: [part('a', { role: null }), part('b', { role: 'base', z0: 1 })], previewHash: 'h', warnings: [] }, [
      triangle(0),
      [...triangle(10), ...triangle(20)],
    ]);

  it('views every part in place over the reply buffer and passes other members through', () => {
    const reply = good();
    const decoded = readMakerContainer(reply);
    expect(decoded.triangleCounts).toBeUndefined();
    expect(decoded.previewHash).toBe('h');
    expect(decoded.warnings).toEqual([]);
    const [a, b] = decoded.parts;
    expect(a.triangles.buffer).toBe(reply);
    expect(b.triangles.buffer).toBe(reply);
    expect(Array.from(a.triangles)).toEqual(triangle(0));
    expect(b.triangles.length).toBe(18);
    expect(b.triangles[9]).toBe(20);
    expect('role' in a).toBe(false);
    expect(b.role).toBe('base');
    expect(b.z0).toBe(1);
  });

  it.each([
    ['one byte short', (r: ArrayBuffer) => resized(r, r.byteLength - 1)],
    ['one byte long', (r: ArrayBuffer) => resized(r, r.byteLength + 1)],
    ['shorter than 8 bytes', () => new Uint8Array([75, 86, 84, 77, 0, 0, 0]).buffer],
    ['another magic', (r: ArrayBuffer) => (new Uint8Array(r).set([75, 86, 84, 84]), r)],
    [
      'a header length past the end',
      (r: ArrayBuffer) => (new DataView(r).setUint32(4, r.byteLength, true), r),
    ],
    [
      'a header length over the limit',
      (r: ArrayBuffer) => (new DataView(r).setUint32(4, 16_777_217, true), r),
    ],
  ])('refuses a reply %s', (_label, spoil) => {
    expect(() => readMakerContainer(spoil(good()))).toThrow(MAKER_PREVIEW_INVALID);
  });

  it.each([
    ['a count of 0', { parts: [part('a'), part('b')], triangleCounts: [9, 0] }, [triangle()]],
    ['a count not a multiple of 9', { parts: [part('a')], triangleCounts: [8] }, [triangle().slice(0, 8)]],
    ['a fractional count', { parts: [part('a')], triangleCounts: [9.5] }, [triangle()]],
    ['counts of another length', { parts: [part('a'), part('b')], triangleCounts: [9] }, [triangle()]],
    ['a part without a colour', { parts: [{ name: 'a' }] }, [triangle()]],
    ['a part whose name is not text', { parts: [{ name: 3, color: '#000000' }] }, [triangle()]],
    ['no parts array', { parts: {} , triangleCounts: [9] }, [triangle()]],
  ])('refuses %s', (_label, header, parts) => {
    expect(() => readMakerContainer(writeContainer('KVTM', header, parts))).toThrow(MAKER_PREVIEW_INVALID);
  });

  it.each([NaN, Infinity, -Infinity])('refuses the coordinate %s', (value) => {
    const coords = triangle();
    coords[4] = value;
    expect(() => readMakerContainer(writeContainer('KVTM', { parts: [part('a')] }, [coords]))).toThrow(MAKER_PREVIEW_INVALID);
  });

  it('refuses a header that does not parse with its own message', () => {
    const reply = new Uint8Array(12);
    reply.set([75, 86, 84, 77, 3, 0, 0, 0, 123, 120, 125]);
    expect(() => readMakerContainer(reply.buffer)).toThrow(new Error(MAKER_PREVIEW_INVALID));
  });

  // The parts of the build the page holds: b named by its place there.
  const held = readMakerContainer(good()).parts;
  it('takes a part named by its place among the held parts from them', () => {
    const decoded = readMakerContainer(
      writeContainer('KVTM', { parts: [part('a2'), part('b', { role: 'base', heldPart: 1 })], triangleCounts: [9, 0] }, [triangle(5)]),
      held,
    );
    expect(Array.from(decoded.parts[0].triangles)).toEqual(triangle(5));
    expect(decoded.parts[1].triangles).toBe(held[1].triangles);
    expect(decoded.parts[1]).toEqual({ name: 'b', color: '#112233', role: 'base', triangles: held[1].triangles });
  });

  it.each([
    ['without held parts', 1, 0, []],
    ['past the held parts', 2, 0, held],
    ['by a place that is not a whole number', 0.5, 0, held],
    ['by a text', '1', 0, held],
    ['with floats of its own', 1, 9, held],
  ])('refuses a part named %s', (_label, heldPart, count, given) => {
    const reply = writeContainer('KVTM', { parts: [part('a'), part('b', { heldPart })], triangleCounts: [9, count] }, count ? [triangle(), triangle()] : [triangle()]);
    expect(() => readMakerContainer(reply, given)).toThrow(MAKER_PREVIEW_INVALID);
  });

  it('accepts an empty part list and a padded header', () => {
    for (const pad of ['', 'x', 'xx', 'xxx']) {
      const decoded = readMakerContainer(writeContainer('KVTM', { parts: [part('a')], note: pad }, [triangle()]));
      expect(decoded.note).toBe(pad);
    }
    expect(readMakerContainer(writeContainer('KVTM', { parts: [] }, [])).parts).toEqual([]);
  });
});

describe('KVTT reader', () => {
  it('keeps a null role and answers its own message', () => {
    const decoded = readTimetableContainer(writeContainer('KVTT', { parts: [part('a', { role: null })] }, [triangle()]));
    expect(decoded.parts[0].role).toBeNull();
    expect(() => readTimetableContainer(writeContainer('KVTM', { parts: [part('a')] }, [triangle()]))).toThrow(
      TIMETABLE_PREVIEW_INVALID,
    );
    const header = new Uint8Array(writeContainer('KVTT', { parts: [part('a')] }, [triangle()]));
    new DataView(header.buffer).setUint32(4, 1_048_577, true);
    expect(() => readTimetableContainer(header.buffer)).toThrow(TIMETABLE_PREVIEW_INVALID);
  });
});

// A container whose JSON header is padded with spaces to exactly
// `headerLength` bytes and whose one part holds `floats` zeros.
function sized(magic: string, headerLength: number, floats: number): ArrayBuffer {
  const json = JSON.stringify({ parts: [part('a')], triangleCounts: [floats] });
  const header = new TextEncoder().encode(json.padEnd(headerLength, ' '));
  const dataStart = Math.ceil((8 + header.length) / 4) * 4;
  const bytes = new Uint8Array(dataStart + 4 * floats);
  bytes.set(new TextEncoder().encode(magic), 0);
  new DataView(bytes.buffer).setUint32(4, header.length, true);
  bytes.set(header, 8);
  return bytes.buffer;
}

describe.each([
  ['KVTM', readMakerContainer, MAKER_PREVIEW_INVALID, 16_777_216, 4_500_000],
  ['KVTT', readTimetableContainer, TIMETABLE_PREVIEW_INVALID, 1_048_576, 9_000_000],
] as const)('%s limits at their exact boundaries', (magic, read, message, maxHeader, maxFloats) => {
  it('takes the longest header and refuses one byte more', () => {
    expect(read(sized(magic, maxHeader, 9)).parts).toHaveLength(1);
    expect(() => read(sized(magic, maxHeader + 1, 9))).toThrow(message);
  });

  it('takes the most coordinates and refuses one triangle more', () => {
    expect(read(sized(magic, 64, maxFloats)).parts[0].triangles.length).toBe(maxFloats);
    expect(() => read(sized(magic, 64, maxFloats + 9))).toThrow(message);
  });
});
