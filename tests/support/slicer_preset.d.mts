// Types of slicer_preset.mjs, for the page's tests.
export type PresetKind = 'machine' | 'process' | 'filament';

export interface SystemPreset {
  name: string;
  type: string;
  instantiation?: string;
  [key: string]: unknown;
}

export interface ImportedPreset {
  file: string;
  name: string | null;
  kind: PresetKind | null;
  imported: boolean;
  inherits: string | null;
  parent: string | null;
  values: Record<string, unknown> | null;
  defaulted: string[];
  shownWith: string[];
  faults: string[];
}

export interface PresetImport {
  presets: ImportedPreset[];
  faults: string[];
}

export function importPresets(files: Map<string, Uint8Array | string> | Record<string, Uint8Array | string>, systemPresets: SystemPreset[]): PresetImport;
export function tablePresets(): SystemPreset[];
