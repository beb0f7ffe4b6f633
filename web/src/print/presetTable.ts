// The built-in table of slicer presets (a printer, process and filament
// profile per printer model and nozzle), the page's default printer, and
// project settings finished for a machine of the table. Both the device
// projects and the 3MF normaliser read it, so it depends on neither.
//
//   defaultPreset() -> "Bambu Lab A1" with the 0.4 nozzle, else the first
//   modelPreset(model, nozzle = '0.4') -> that preset, or undefined
//   settingsForMachine(settings, machine) -> the settings made whole for
//     their filaments with the machine's extruder variants
import { completeProjectSettings } from '../../../geometry/maker/project_settings.js';
import presetTable from './printPresets.json';

export type Profile = Record<string, unknown> & { name: string };

export interface PrintPreset {
  id: string;
  vendor: string;
  model: string;
  nozzle: string;
  slicer: string;
  machine: Profile;
  process: Profile;
  filament: Profile;
  source: string;
}

export const PRINT_PRESETS = presetTable as PrintPreset[];

const DEFAULT_MODEL = 'Bambu Lab A1';

export function modelPreset(model: string, nozzle = '0.4'): PrintPreset | undefined {
  return PRINT_PRESETS.find((preset) => preset.model === model && preset.nozzle === nozzle);
}

export function defaultPreset(): PrintPreset {
  return modelPreset(DEFAULT_MODEL) ?? PRINT_PRESETS[0];
}

// The variants of the machine's `extruder_variant_list` (each entry lists
// an extruder's variants, split at ","); none when it lists none.
export function extruderVariants(machine: Profile): string[] {
  const list = machine.extruder_variant_list;
  const entries = Array.isArray(list) ? list.map(String) : typeof list === 'string' ? [list] : [];
  return entries.flatMap((entry) => entry.split(',')).map((variant) => variant.trim()).filter((variant) => variant !== '');
}

// A machine that lists no variants has the slicers' one default variant.
export function settingsForMachine(settings: Record<string, unknown>, machine: Profile): Record<string, unknown> {
  const variants = extruderVariants(machine);
  return completeProjectSettings(settings, variants.length > 0 ? { variants } : {});
}
