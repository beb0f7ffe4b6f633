// The expected files of the template runtime: name, SHA-256 digest and
// exact length of each resource, and the fonts with their shown names.
export interface ResourceEntry {
  name: string;
  sha256: string;
  bytes: number;
}

export interface FontEntry extends ResourceEntry {
  id: string;
  file: string;
  family: string;
  style: string;
}

export interface RuntimeManifest {
  resources: ResourceEntry[];
  fonts: FontEntry[];
}

export const PROGRAM_FILE = 'model-worker-CNb61giT.js';
export const DEPENDENCY_FILE = '__vite-browser-external-gFy52w9N.js';
export const WASM_FILE = 'manifold-BE4c7gO-.wasm';
export const CATALOG_FILE = 'catalog.json';
export const RUNTIME_FOLDER = '/template-runtime/plyform/';

export function runtimeUrl(serviceBase: string, name: string): string {
  return serviceBase.replace(/\/+$/, '') + RUNTIME_FOLDER + encodeURIComponent(name);
}
