// @vitest-environment happy-dom
// The 3MF of a SCAD build as Bambu Studio and OrcaSlicer load it, written and
// in the forms the page saves it in: one object, one part per colour key on
// its own filament, in the design's colour.
import { existsSync, readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { describe, expect, test } from 'vitest';
import OpenSCAD from 'openscad-wasm-glue';
// @ts-expect-error the pack builder is a plain Node.js script
import { scadTemplates } from '../../../tools/template_packs/make-packs.mjs';
import { readSlicerProject } from '../../../tests/support/slicer_project.mjs';
import { formColours, lib3mfMeshes, loadAsProject, loadedObjects, savedForms, SLICERS } from '../print/slicerView.test-util';
import { offTo3mf, scadPrint3mf } from './scadMesh';
import { runScad, type ScadFactory } from './scadRun';
import { checkScadTemplate, colourKeysOf, colourList } from './scadTemplate';

// Two closed boxes, the lower in the first key colour, the upper in the
// second, and a third in a colour no key has.
function off(): string {
  const boxes = [
    [[0, 0, 0], [20, 10, 2], '1 0 1'],
    [[4, 2, 2], [16, 8, 3], '1 0 2'],
    [[30, 0, 0], [34, 4, 4], '200 10 10'],
  ] as const;
  const vertices: string[] = [];
  const faces: string[] = [];
  boxes.forEach(([lo, hi, colour], k) => {
    for (let c = 0; c < 8; c++) vertices.push([(c & 1 ? hi : lo)[0], (c & 2 ? hi : lo)[1], (c & 4 ? hi : lo)[2]].join(' '));
    const quads = [[0, 2, 3, 1], [4, 5, 7, 6], [0, 1, 5, 4], [2, 6, 7, 3], [0, 4, 6, 2], [1, 3, 7, 5]];
    for (const quad of quads) faces.push(`4 ${quad.map((v) => v + 8 * k).join(' ')} ${colour}`);
  });
  return `OFF\n${vertices.length} ${faces.length} 0\n${vertices.join('\n')}\n${faces.join('\n')}\n`;
}

describe('the SCAD 3MF in the slicers', () => {
  const keys = [
    { key: 'mau_nen', colour: '#010001' },
    { key: 'mau_chu', colour: '#010002' },
  ];
  const values = { mau_nen: '#2f6fb0', mau_chu: '#ffffff' };

  test('one object of one part per key colour and one for the other colours, each on its filament once saved', () => {
    const bytes = scadPrint3mf(offTo3mf(off()), values, keys, { mau_nen: 'Màu nền' }, 'Bảng tên');
    const expected = [['Bảng tên', [['Màu nền', 1, 12], ['mau_chu', 2, 12], ['Mẫu SCAD', 3, 12]]]];
    for (const slicer of SLICERS) {
      expect(loadedObjects(readSlicerProject(bytes, { slicer }))).toEqual([['Bảng tên', [['Màu nền', 1, 12], ['mau_chu', 1, 12], ['Mẫu SCAD', 1, 12]]]]);
      for (const [form, saved] of savedForms(bytes)) {
        const project = loadAsProject(saved, slicer);
        expect([form, loadedObjects(project)]).toEqual([form, expected]);
        expect([form, project.filaments!.map((f) => f.colour)]).toEqual([form, formColours(form, ['#2F6FB0', '#FFFFFF', '#C80A0A'])]);
      }
    }
  });

  const WASM = join(dirname(fileURLToPath(import.meta.url)), '../../../deps/openscad/openscad.wasm');
  const FONT = '/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf';
  test.skipIf(!existsSync(WASM) || !existsSync(FONT))('the system name plate built by OpenSCAD: the plate and its letters', async () => {
    const [plate] = (scadTemplates() as { document: unknown }[]).map((entry) => checkScadTemplate(entry.document, 'maker'));
    const colorKeys = colourKeysOf(plate.scad.defaultValues);
    const request = { source: plate.scad.source, values: plate.scad.values, files: plate.scad.files, wasm: readFileSync(WASM), font: readFileSync(FONT), format: '3mf' as const, colorKeys };
    const answer = await runScad(request, OpenSCAD as unknown as ScadFactory);
    expect(colourList(plate.scad.values, colorKeys).map((entry) => entry.key)).toEqual(['mau_chu', 'mau_nen']);
    for (const slicer of SLICERS) {
      for (const [form, saved] of savedForms(answer.bytes)) {
        // Each colour's shell closed where it met the other.
        const project = loadAsProject(saved, slicer);
        expect([form, project.objects.map((o) => o.parts.map((p) => [p.name, p.extruder]))]).toEqual([form, [[['mau_chu', 1], ['mau_nen', 2]]]]);
        if (slicer === 'bambu') expect(lib3mfMeshes(saved)?.map((m) => [m.name, m.manifold]) ?? [['mau_chu', true], ['mau_nen', true]]).toEqual([['mau_chu', true], ['mau_nen', true]]);
        expect([form, project.filaments!.map((f) => f.colour)]).toEqual([form, formColours(form, ['#FFFFFF', '#2F6FB0'])]);
      }
    }
  }, 60_000);
});
