// The program's copy of the maker field table. It is the native table's
// JSON itself, read when the program is bundled, so the two never drift;
// only the colour-count field `k` gets the program's own label and help.
import nativeTable from '../../src/maker/maker_fields.json' with { type: 'json' };

const K_LABEL = 'Số màu (số filament)';
const K_HELP =
  'Trên 8 màu vẫn in được nếu máy đủ khe, nhưng mỗi lần đổi màu là một lượt xả nhựa.';

function programSpec(spec) {
  return spec.map((entry) => (entry.id === 'k' ? { ...entry, l: K_LABEL, h: K_HELP } : entry));
}

export const FIELDS = Object.freeze({
  SPEC: programSpec(nativeTable.SPEC),
  V: nativeTable.V,
  MODENAME: nativeTable.MODENAME,
  MODEPRESET: nativeTable.MODEPRESET,
  PRESETS: nativeTable.PRESETS,
  PARTNICE: nativeTable.PARTNICE,
});

const specById = new Map();
for (const entry of FIELDS.SPEC) if (typeof entry.id === 'string') specById.set(entry.id, entry);

export function fieldSpec(id) {
  return specById.get(id);
}

export function hasOwn(object, key) {
  return object !== null && typeof object === 'object' && Object.prototype.hasOwnProperty.call(object, key);
}
