// Every kind's every variant, at its defaults, with each system template's
// values, and with every number field of the template at its lower and at
// its upper end, builds into printable parts.
import { test } from 'node:test';
import { kinds } from '../kinds/index.js';
import { assertPrintable, buildKind } from './support.js';

function atEnds(template, end) {
  const values = { ...template.values };
  for (const field of template.fields ?? []) {
    const key = field.path.replace(/^parameters\.values\./, '');
    if (field.type === 'number' && Number.isFinite(field[end])) values[key] = field[end];
  }
  return values;
}

for (const [id, kind] of Object.entries(kinds)) {
  test(`${id}: every variant builds at its defaults`, async () => {
    for (const variant of kind.variants) assertPrintable(await buildKind(id, variant.id), `${id}/${variant.id}`);
  });

  test(`${id}: every template builds with its values and at its field limits`, async () => {
    for (const template of kind.templates) {
      const label = `${id}/${template.variant} "${template.name}"`;
      assertPrintable(await buildKind(id, template.variant, template.values), label);
      assertPrintable(await buildKind(id, template.variant, atEnds(template, 'min')), `${label} at minimum`);
      assertPrintable(await buildKind(id, template.variant, atEnds(template, 'max')), `${label} at maximum`);
    }
  });
}
