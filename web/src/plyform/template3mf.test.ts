// @vitest-environment happy-dom
// The template 3MF as Bambu Studio and OrcaSlicer load it, written and in
// the forms the page saves it in: each assembly one object with every part
// of its own, each colour on its own filament.
import { describe, expect, test } from 'vitest';
import { readSlicerProject } from '../../../tests/support/slicer_project.mjs';
import { boxTriangles, formColours, loadAsProject, loadedObjects, savedForms, SLICERS } from '../print/slicerView.test-util';
import { writeTemplate3mf } from './template3mf';

describe('template 3MF in the slicers', () => {
  const parts = [
    { assembly: 'mesh-0', name: 'base_color:Đế', color: '#62baa1', triangles: boxTriangles([0, 0, 0], [30, 20, 2]) },
    { assembly: 'mesh-0', name: 'accent_color:Chữ', color: '#8b5cf6', triangles: boxTriangles([4, 4, 2], [26, 16, 3]) },
    { assembly: 'mesh-0', name: 'base_color:Viền', color: '#62baa1', triangles: boxTriangles([0, 0, 2], [30, 1, 2.4]) },
    { assembly: 'mesh-1', name: 'Móc', color: '#123456', triangles: boxTriangles([40, 0, 0], [46, 6, 2]) },
  ];

  test('every part is a part of its assembly, on the filament of its colour', () => {
    const bytes = writeTemplate3mf(parts, 'Bảng tên', { base_color: '#00ff00' });
    for (const slicer of SLICERS) {
      // As written the file holds no settings: the parts, all on filament 1.
      expect(loadedObjects(readSlicerProject(bytes, { slicer }))).toEqual([
        ['mesh-0', [['base_color:Đế', 1, 12], ['accent_color:Chữ', 1, 12], ['base_color:Viền', 1, 12]]],
        ['Móc', [['Móc', 1, 12]]],
      ]);
      for (const [form, saved] of savedForms(bytes)) {
        const project = loadAsProject(saved, slicer);
        expect([form, loadedObjects(project)]).toEqual([
          form,
          [
            ['mesh-0', [['base_color:Đế', 1, 12], ['accent_color:Chữ', 2, 12], ['base_color:Viền', 1, 12]]],
            ['Móc', [['Móc', 3, 12]]],
          ],
        ]);
        expect([form, project.filaments!.map((f) => f.colour)]).toEqual([form, formColours(form, ['#00FF00', '#8B5CF6', '#123456'])]);
      }
    }
  });
});
