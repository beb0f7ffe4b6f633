// Types of slicer_project.mjs, for the page's tests.
export class SlicerLoadError extends Error {}

export interface SlicerPart {
  id: string;
  name: string;
  extruder: number;
  subtype: string;
  colour: string | null;
  triangles: number;
  vertices?: number;
  closed?: boolean;
  volume?: number;
}

export interface SlicerObject {
  id: string;
  name: string;
  extruder: number;
  parts: SlicerPart[];
}

export interface SlicerProject {
  slicer: 'bambu' | 'orca';
  application: string;
  route: 'project' | 'plain' | 'prusa-importer';
  warnings: string[];
  settingsFaults: string[];
  filaments: { settingsId: string; colour: string | null }[] | null;
  plates: { id: number; objects: string[] }[];
  skipped: { object: string; component: string; path: string }[];
  objects: SlicerObject[];
}

export interface SlicerOptions {
  slicer?: 'bambu' | 'orca';
}

export function readSlicerProject(bytes: Uint8Array, options?: SlicerOptions): SlicerProject;
export function readSlicerMembers(files: Map<string, Uint8Array | string>, options?: SlicerOptions): SlicerProject;
export function unzip(bytes: Uint8Array): Map<string, Uint8Array>;
export function summary(project: SlicerProject): SlicerProject;
export function colourMismatches(project: SlicerProject): string[];
