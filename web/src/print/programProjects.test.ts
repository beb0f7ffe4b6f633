// @vitest-environment happy-dom
// The geometry programs' 3MF projects as the slicers load them, as the
// programs write them and in every form the page saves them in: the maker's
// four-colour keychain of a photo, the text keychain, and the timetable
// board of both printers. Each print object loads with one part per
// coloured part, on the filament of its slot (and of its colour).
import { existsSync } from 'node:fs';
import { describe, expect, test } from 'vitest';
import { readSlicerProject } from '../../../tests/support/slicer_project.mjs';
// @ts-expect-error the maker program's test support is plain JavaScript
import { CAT_PHOTO, photo, realHarness, skipWithoutCore } from '../../../geometry/maker/test/core_support.js';
// @ts-expect-error the maker program's test support is plain JavaScript
import { discPicture } from '../../../geometry/maker/test/host_support.js';
// @ts-expect-error the maker program's test support is plain JavaScript
import { modeHarness } from '../../../geometry/maker/test/solids_support.js';
import makerFields from '../../../src/maker/maker_fields.json';
// @ts-expect-error the text program is plain JavaScript
import { resetTextProgram, runTextRequest } from '../../../geometry/text/text_program.js';
// @ts-expect-error the text program's test support is plain JavaScript
import { fontBytes } from '../../../geometry/text/test/support.js';
// @ts-expect-error the timetable program's test support is plain JavaScript
import { FONT, defaults, makeEngine, request } from '../../../geometry/timetable/test/support.js';
import { loadAsProject, loadedObjects, savedForms, SLICERS, type LoadedObject } from './slicerView.test-util';

interface ProgramPart {
  name: string;
  color?: string;
  slot?: number;
  group?: string | null;
  triangles?: ArrayLike<number>;
  position?: ArrayLike<number>;
}

const triangleCount = (part: ProgramPart) => (part.triangles ?? part.position ?? []).length / 9;

// The file as written is a project already; every saved form must load as
// the same print objects.
function expectEveryForm(bytes: Uint8Array, expected: LoadedObject[]) {
  const forms = savedForms(bytes);
  for (const slicer of SLICERS) {
    expect(['written', slicer, loadedObjects(loadAsProject(bytes, slicer))]).toEqual(['written', slicer, expected]);
    for (const [form, saved] of forms) {
      expect([form, slicer, loadedObjects(loadAsProject(saved, slicer))]).toEqual([form, slicer, expected]);
    }
  }
}

describe('the programs\' projects, written and saved', () => {
  test.skipIf(skipWithoutCore || !existsSync(CAT_PHOTO))('the maker keychain of a four-colour photo: one object of every part on four filaments', { timeout: 120_000 }, async () => {
    const harness = realHarness();
    const built = await harness.run({ mode: 'keychain', values: { k: 4 }, image: photo(CAT_PHOTO, 3), _cacheKey: 'P' });
    const { bytes } = await harness.run({ operation: 'export', format: '3mf', _cacheKey: 'P' });
    const parts = (built.parts as ProgramPart[]).map((part) => [part.name, part.slot ?? 1, triangleCount(part)] as [string, number, number]);
    expect(new Set(parts.map(([, slot]) => slot))).toEqual(new Set([1, 2, 3, 4]));
    expectEveryForm(bytes, [['maker', parts]]);
  });

  // The modes differ in their parts, not in how their project is written:
  // each mode's default build of a two-colour picture, for either printer.
  test.skipIf(skipWithoutCore)('every maker mode, for either printer: one object of its parts on their slots', { timeout: 300_000 }, async () => {
    (globalThis as Record<string, unknown>).__kvt_font_bytes = Object.freeze({ BeVietnamProBold: new Uint8Array(fontBytes()) });
    try {
      const harness = await modeHarness();
      const image = discPicture(48);
      for (const mode of Object.keys(makerFields.MODENAME)) {
        for (const machine of ['bambu', 'u1']) {
          const key = `${mode}-${machine}`;
          const built = await harness.run({ mode, image, values: {}, machine, _cacheKey: key });
          const { bytes } = await harness.run({ operation: 'export', format: '3mf', _cacheKey: key });
          const written = readSlicerProject(bytes);
          const parts = (built.parts as ProgramPart[]).map((part, i) => [written.objects[0].parts[i].name, part.slot ?? 1, triangleCount(part)] as [string, number, number]);
          expectEveryForm(bytes, [['maker', parts]]);
        }
      }
    } finally {
      delete (globalThis as Record<string, unknown>).__kvt_font_bytes;
    }
  });

  test('the text keychain: its two colours on two filaments', { timeout: 60_000 }, async () => {
    (globalThis as Record<string, unknown>).__kvt_font_bytes = Object.freeze({ 'BeVietnamProBold.ttf': fontBytes() });
    try {
      resetTextProgram();
      const result = await runTextRequest({ _cacheKey: 'moc-khoa', parameters: { product: 'moc-khoa' }, revision: 1 });
      const { bytes } = await runTextRequest({ _cacheKey: 'moc-khoa', format: '3mf', operation: 'export' });
      const colours = [...new Set((result.parts as ProgramPart[]).map((part) => String(part.color).toLowerCase()))];
      expect(colours).toHaveLength(2);
      const parts = (result.parts as ProgramPart[]).map((part) => [part.name, colours.indexOf(String(part.color).toLowerCase()) + 1, triangleCount(part)] as [string, number, number]);
      expectEveryForm(bytes, [['brelvo', parts]]);
    } finally {
      delete (globalThis as Record<string, unknown>).__kvt_font_bytes;
    }
  });

  test.skipIf(FONT === null)('the timetable board of both printers: each print object with its coloured parts on their slots', { timeout: 120_000 }, async () => {
    for (const machine of ['bambu', 'u1']) {
      const { engine } = makeEngine();
      await engine.run(request(defaults(), { machine }));
      const { bytes } = await engine.run({ operation: 'export', _cacheKey: 'k1' });
      const groups = new Map<unknown, [string, number, number][]>();
      for (const part of engine.lastParts as ProgramPart[]) {
        const key = part.group ?? null;
        if (!groups.has(key)) groups.set(key, []);
        groups.get(key)!.push([part.name, part.slot || 1, triangleCount(part)]);
      }
      const project = readSlicerProject(bytes);
      expect(project.objects.map((object) => object.parts.length)).toEqual([...groups.values()].map((parts) => parts.length));
      expect(project.objects.some((object) => new Set(object.parts.map((part) => part.extruder)).size > 1)).toBe(true);
      expectEveryForm(bytes, project.objects.map((object, i) => [object.name, [...groups.values()][i]]));
    }
  });
});
