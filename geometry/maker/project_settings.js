// The slicer settings of a 3MF project ("Metadata/project_settings.config")
// made whole for its filaments, so that Bambu Studio and the OrcaSlicer
// family load them as the presets they name instead of refusing the file
// or filling filaments in from their built-in defaults. Every writer of a
// device project (the programs' 3MF writer, the page's device projects, its
// normaliser and the U1 converter) finishes its settings here.
//
//   completeProjectSettings(settings, { variants }) -> a new settings object
//
// The filament count n is the length of `filament_colour`. The slicers read
// every filament setting as one value per filament and cut the filament
// list to the length of `filament_diameter`; they take one extruder
// variant row per filament only when `filament_self_index` and
// `filament_extruder_variant` both have n entries; the project keys (bed
// type, flushing, filament map) never come from a preset; and a key listed
// in `different_settings_to_system` that the file lacks falls to the
// built-in default. So, on a copy:
// - every filament setting has n values (a shorter list repeats its last
//   value, a longer one is cut; a list of one value per variant row keeps
//   each filament's first row), `filament_diameter` 1.75 mm when missing;
// - `filament_self_index` is 1..n, `filament_extruder_variant` n rows, each
//   a variant of `variants` (its own value when it is one, else the first);
// - `curr_bed_type`, `flush_volumes_matrix` (n x n), `flush_volumes_vector`
//   (2n), `flush_multiplier` and `filament_map` (n) are there;
// - `different_settings_to_system` and `inherits_group` have n + 2 entries
//   (the process, each filament, the printer), the changed-key lists naming
//   only keys the file carries.
// The preset names themselves (`printer_settings_id`, `print_settings_id`,
// `filament_settings_id`, `inherits_group`) are the caller's.

export const EXTRUDER_VARIANT = 'Direct Drive Standard';
const DIAMETER = '1.75';
const BED_TYPE = 'Textured PEI Plate';
const FLUSH_VOLUME = '140';

// Filament settings whose names do not start with "filament_".
const FILAMENT_SETTINGS = new Set([
  'activate_air_filtration', 'additional_cooling_fan_speed', 'chamber_temperatures', 'close_fan_the_first_x_layers',
  'complete_print_exhaust_fan_speed', 'cool_plate_temp', 'cool_plate_temp_initial_layer', 'default_filament_colour',
  'during_print_exhaust_fan_speed', 'enable_pressure_advance', 'eng_plate_temp', 'eng_plate_temp_initial_layer',
  'fan_cooling_layer_time', 'fan_max_speed', 'fan_min_speed', 'full_fan_speed_layer', 'hot_plate_temp',
  'hot_plate_temp_initial_layer', 'nozzle_temperature', 'nozzle_temperature_initial_layer', 'nozzle_temperature_range_high',
  'nozzle_temperature_range_low', 'overhang_fan_speed', 'overhang_fan_threshold', 'pressure_advance',
  'reduce_fan_stop_start_freq', 'required_nozzle_HRC', 'slow_down_for_layer_cooling', 'slow_down_layer_time',
  'slow_down_min_speed', 'supertack_plate_temp', 'supertack_plate_temp_initial_layer', 'temperature_vitrification',
  'textured_cool_plate_temp', 'textured_cool_plate_temp_initial_layer', 'textured_plate_temp',
  'textured_plate_temp_initial_layer',
]);
// "filament_" keys that are not one value per filament, or are set below.
const OWN_FILAMENT_KEYS = new Set(['filament_map', 'filament_map_mode', 'filament_self_index', 'filament_extruder_variant']);

// Whether the slicers keep one value per filament of a setting.
export function isFilamentSetting(key) {
  return FILAMENT_SETTINGS.has(key) || (key.startsWith('filament_') && !OWN_FILAMENT_KEYS.has(key));
}

const asList = (value) => (Array.isArray(value) ? value : [value]);

// n values: the list's own, its last repeated past its end.
function sized(list, n, filler) {
  if (list.length === 0) return Array.from({ length: n }, () => filler);
  return Array.from({ length: n }, (_, i) => list[Math.min(i, list.length - 1)]);
}

function counting(n) {
  return Array.from({ length: n }, (_, i) => String(i + 1));
}

// n x n flushing volumes: "0" on the diagonal, the matrix's own other
// volume elsewhere; a matrix of that size stays.
export function flushVolumesMatrix(matrix, n) {
  if (Array.isArray(matrix) && matrix.length === n * n) return matrix;
  const other = Array.isArray(matrix) && matrix.length > 1 ? matrix[1] : FLUSH_VOLUME;
  const out = [];
  for (let i = 0; i < n; i++) for (let j = 0; j < n; j++) out.push(i === j ? '0' : other);
  return out;
}

// [process, filament 1..n, printer]: the filaments' entries sized to n.
function perPreset(list, n) {
  if (!Array.isArray(list) || list.length < 2) return ['', ...Array(n).fill(''), ''];
  return [list[0], ...sized(list.slice(1, -1), n, ''), list[list.length - 1]];
}

function carriedKeys(entry, settings) {
  return String(entry)
    .split(';')
    .filter((key) => key !== '' && key in settings)
    .join(';');
}

// The row each filament keeps of a project saved with several variant rows
// per filament (`filament_self_index` names each row's filament): its
// first; null when the rows are not told apart so.
function firstRows(settings, n) {
  const indices = settings.filament_self_index;
  if (!Array.isArray(indices) || indices.length === n) return null;
  const rows = [];
  for (let k = 1; k <= n; k++) {
    const row = indices.findIndex((index) => Number(index) === k);
    if (row < 0) return null;
    rows.push(row);
  }
  return { count: indices.length, rows };
}

function oneValuePerFilament(list, n, rows) {
  if (rows && list.length === rows.count) return rows.rows.map((row) => list[row]);
  return sized(list, n, '');
}

export function completeProjectSettings(source, { variants = [EXTRUDER_VARIANT] } = {}) {
  const settings = { ...source };
  const n = Math.max(1, asList(settings.filament_colour ?? []).length);
  const rows = firstRows(settings, n);
  if (settings.filament_diameter === undefined) settings.filament_diameter = [DIAMETER];
  for (const key of Object.keys(settings)) {
    if (isFilamentSetting(key)) settings[key] = oneValuePerFilament(asList(settings[key]), n, rows);
  }
  const ownRows = settings.filament_extruder_variant === undefined ? [] : oneValuePerFilament(asList(settings.filament_extruder_variant), n, rows);
  settings.filament_self_index = counting(n);
  settings.filament_extruder_variant = sized(ownRows, n, variants[0]).map((row) => (variants.includes(row) ? row : variants[0]));
  settings.curr_bed_type ??= BED_TYPE;
  settings.flush_volumes_matrix = flushVolumesMatrix(settings.flush_volumes_matrix, n);
  settings.flush_volumes_vector = sized(asList(settings.flush_volumes_vector ?? []), 2 * n, FLUSH_VOLUME);
  settings.flush_multiplier ??= '1';
  settings.filament_map = Array.isArray(settings.filament_map) && settings.filament_map.length === n ? settings.filament_map : Array(n).fill('1');
  settings.inherits_group = perPreset(settings.inherits_group, n);
  settings.different_settings_to_system = perPreset(settings.different_settings_to_system, n).map((entry) => carriedKeys(entry, settings));
  return settings;
}
