// The system template packs of the plyform kinds hold documents the page
// accepts: the template document rules (members, parameters, values) and
// the configuration rules (fields over "parameters.values.", types and
// limits that hold the current values), one pack per kind, card pictures.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { plyformPacks } from '../../../tools/template_packs/make-packs.mjs';
import { renderPreview } from '../../../tools/template_packs/plyform-preview.mjs';
import { kinds, KIND_NAMES } from '../kinds/index.js';
import { buildKind } from './support.js';

const IDENT = /^[A-Za-z_][A-Za-z0-9_]*$/;
const FORBIDDEN = new Set(['constructor', '__proto__', 'prototype']);
const UUID = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/i;
const COLOUR = /^#[0-9a-fA-F]{6}$/;
const LONG_TEXTS = { svgPaths: 1_000_000, musicCodePaths: 1_000_000, photos: 1_400_000 };
const TYPES = new Set(['text', 'number', 'boolean', 'color', 'select', 'font']);
const typeOf = (v) => (typeof v === 'number' ? 'number' : typeof v === 'string' ? 'text' : typeof v === 'boolean' ? 'boolean' : 'other');

function checkValues(values, defaults, where) {
  const keys = Object.keys(values);
  assert.ok(keys.length >= 1 && keys.length <= 150 && keys.length === Object.keys(defaults).length, `${where}: key counts`);
  for (const key of keys) {
    assert.ok(IDENT.test(key) && !FORBIDDEN.has(key), `${where}: key ${key}`);
    const [v, d] = [values[key], defaults[key]];
    assert.notEqual(typeOf(v), 'other', `${where}: ${key} type`);
    assert.equal(typeOf(v), typeOf(d), `${where}: ${key} default type`);
    if (typeof v === 'number') assert.ok(Number.isFinite(v) && Math.abs(v) <= 100000 && Number.isFinite(d), `${where}: ${key}`);
    const limit = LONG_TEXTS[key] ?? 400;
    if (typeof v === 'string') assert.ok(v.length <= limit && d.length <= limit, `${where}: ${key} length`);
  }
}

function checkConfig(config, values, where) {
  assert.equal(config.version, 1);
  assert.ok(config.groups.length >= 1 && config.groups.length <= 20, `${where}: groups`);
  const paths = new Set();
  for (const group of config.groups) {
    assert.ok(group.label.trim() && group.label.length <= 80 && group.fields.length >= 1 && group.fields.length <= 50, `${where}: group ${group.label}`);
    for (const field of group.fields) {
      const at = `${where}: field ${field.path}`;
      assert.ok(field.path.length <= 200 && field.path.startsWith('parameters.values.') && !paths.has(field.path), at);
      paths.add(field.path);
      const key = field.path.slice('parameters.values.'.length);
      assert.ok(Object.hasOwn(values, key), `${at}: no such value`);
      const value = values[key];
      assert.ok(field.label.trim() && field.label.length <= 100 && TYPES.has(field.type), at);
      const wants = { number: 'number', boolean: 'boolean', text: 'text', color: 'text', font: 'text', select: typeOf(value) }[field.type];
      assert.equal(typeOf(value), wants, `${at}: type`);
      if (field.type === 'number') {
        for (const limit of ['min', 'max', 'step']) if (limit in field) assert.ok(Number.isFinite(field[limit]) && Math.abs(field[limit]) <= 100000, `${at}: ${limit}`);
        assert.ok(!('step' in field) || field.step > 0, `${at}: step`);
        assert.ok(field.min <= field.max && value >= field.min && value <= field.max, `${at}: ${value} outside ${field.min}..${field.max}`);
      } else {
        assert.ok(!('min' in field || 'max' in field || 'step' in field), `${at}: limits on a ${field.type}`);
      }
      if (field.type === 'text' && 'maxLength' in field) assert.ok(Number.isInteger(field.maxLength) && field.maxLength >= 1 && field.maxLength <= 400 && value.length <= field.maxLength, `${at}: maxLength`);
      if (field.type === 'color') assert.match(value, COLOUR, at);
      if (field.type === 'select' || field.options) {
        assert.ok(field.options.length >= 1 && field.options.length <= 100, `${at}: options`);
        for (const o of field.options) assert.ok(o.label.trim() && o.label.length <= 100 && typeOf(o.value) === typeOf(value), `${at}: option ${o.label}`);
        assert.ok(field.options.some((o) => o.value === value), `${at}: current value not an option`);
      }
      assert.ok(!('group' in field), `${at}: group member left in`);
    }
  }
  assert.ok(paths.size <= 150, `${where}: field count`);
}

test('every kind with templates has a pack of valid plyform documents', async () => {
  const packs = await plyformPacks({ previews: false });
  for (const [kind, module] of Object.entries(kinds)) {
    if (!module.templates.length) continue;
    const pack = packs[`plyform-${kind}`];
    assert.ok(pack, `pack for ${kind}`);
    assert.equal(pack.schemaVersion, 1);
    assert.equal(pack.app, 'maker');
    assert.ok(pack.templates.length >= 1 && pack.templates.length <= 500);
    const ids = new Set();
    const uuids = new Set();
    pack.templates.forEach((entry, i) => {
      const where = `${kind} #${i}`;
      assert.equal(entry.id, `system:maker:plyform-${kind}:${i}`);
      assert.ok(!ids.has(entry.id));
      ids.add(entry.id);
      assert.ok(entry.name.trim() && entry.name.length <= 100 && entry.description.length <= 500 && entry.category === KIND_NAMES[kind], where);
      const doc = entry.document;
      assert.deepEqual(Object.keys(doc).sort(), ['app', 'id', 'name', 'parameters', 'renderer', 'revision', 'schemaVersion', 'templateConfig']);
      assert.ok(doc.schemaVersion === 1 && doc.renderer === 'plyform' && doc.app === 'maker' && UUID.test(doc.id) && doc.revision === 0, where);
      assert.ok(!uuids.has(doc.id));
      uuids.add(doc.id);
      const p = doc.parameters;
      assert.ok(p.version === 1 && p.kind === kind && /^[a-z0-9-]{1,80}$/.test(p.variant), where);
      assert.ok(module.variants.some((v) => v.id === p.variant), `${where}: variant ${p.variant}`);
      checkValues(p.values, p.defaultValues, where);
      assert.deepEqual(p.colorMap, {});
      checkConfig(doc.templateConfig, p.values, where);
    });
  }
});

test('a card picture shows the build', async () => {
  const { meshes } = await buildKind('qr', 'plate');
  const pixels = renderPreview(meshes, 64);
  let opaque = 0;
  for (let i = 3; i < pixels.length; i += 4) if (pixels[i] === 255) opaque += 1;
  assert.ok(opaque > 64 * 64 * 0.2 && opaque < 64 * 64, `${opaque} pixels drawn`);
});
