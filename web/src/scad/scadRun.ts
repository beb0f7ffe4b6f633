// One OpenSCAD run of the scad worker, apart from the worker itself so that
// it runs the same under Node.js: a fresh OpenSCAD instance from the given
// WebAssembly bytes (an instance runs its program once), the template's
// files, font and program in its file system, the values as -D overrides,
// and the output read into parts, an STL and a 3MF.
import { offTo3mf, readColoured3mf, readScadStl, scadPrint3mf, type ScadMeshResult } from './scadMesh';
import { colourList, type ScadValue } from './scadTemplate';

export type ScadFormat = 'stl' | '3mf';

export interface ScadRequest {
  source: string;
  values: Record<string, ScadValue>;
  files: Record<string, string>;
  wasm: Uint8Array | ArrayBuffer;
  font?: Uint8Array | ArrayBuffer | null;
  format: ScadFormat;
  colorKeys: string[];
}

export type ScadAnswer = ScadMeshResult | { bytes: Uint8Array };

// What the run needs of the emscripten module.
export interface ScadFs {
  mkdir(path: string): void;
  writeFile(path: string, data: Uint8Array | string): void;
  readFile(path: string): Uint8Array;
  chdir(path: string): void;
  analyzePath(path: string): { exists: boolean };
}

export interface ScadModule {
  FS: ScadFs;
  callMain(args: string[]): number;
}

export interface ScadModuleOptions {
  noInitialRun: true;
  wasmBinary: Uint8Array;
  print: (line: string) => void;
  printErr: (line: string) => void;
}

export type ScadFactory = (options: ScadModuleOptions) => Promise<ScadModule>;

export const RUN_FAILED = 'SCAD không dựng được.';
export const OUTPUT_INVALID = 'Kết quả SCAD quá lớn hoặc trống.';
const MAX_ERROR_LINES = 50;
const MAX_ERROR_LINE = 300;
const MAX_OUTPUT = 33_554_432;
const FONTS_CONF = '<?xml version="1.0"?><fontconfig><dir>/fonts</dir><dir>/project</dir><cachedir>/tmp</cachedir></fontconfig>';

function bytesOf(data: Uint8Array | ArrayBuffer): Uint8Array {
  return data instanceof Uint8Array ? data : new Uint8Array(data);
}

function decodeBase64(text: string): Uint8Array {
  const binary = atob(text);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i += 1) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

function makeFolders(fs: ScadFs, path: string): void {
  let current = '';
  for (const segment of path.split('/').filter((part) => part !== '')) {
    current += `/${segment}`;
    if (!fs.analyzePath(current).exists) fs.mkdir(current);
  }
}

function writeInputs(fs: ScadFs, request: ScadRequest): void {
  makeFolders(fs, '/project');
  for (const [path, content] of Object.entries(request.files)) {
    const target = `/project/${path}`;
    makeFolders(fs, target.slice(0, target.lastIndexOf('/')));
    fs.writeFile(target, decodeBase64(content));
  }
  if (request.font) {
    makeFolders(fs, '/etc/fonts');
    makeFolders(fs, '/fonts');
    fs.writeFile('/fonts/BeVietnamProBold.ttf', bytesOf(request.font));
    fs.writeFile('/etc/fonts/fonts.conf', FONTS_CONF);
  }
  fs.writeFile('/project/input.scad', request.source);
  fs.chdir('/project');
}

// OpenSCAD's command line: the program, the values (a colour key with its
// key colour, so that its faces can be told apart), the output file. The
// Manifold backend is the one that keeps the colours of the faces.
export function scadArguments(request: ScadRequest, output: string): string[] {
  const keyed = new Map(colourList(request.values, request.colorKeys).map((entry) => [entry.key, entry.colour]));
  const args = ['/project/input.scad', '--backend=manifold'];
  for (const [key, value] of Object.entries(request.values)) args.push('-D', `${key}=${JSON.stringify(keyed.get(key) ?? value)}`);
  args.push('-o', output);
  return args;
}

export async function runScad(request: ScadRequest, createModule: ScadFactory): Promise<ScadAnswer> {
  const errors: string[] = [];
  const module = await createModule({
    noInitialRun: true,
    wasmBinary: bytesOf(request.wasm),
    print: () => {},
    printErr: (line) => {
      if (errors.length < MAX_ERROR_LINES) errors.push(String(line).slice(0, MAX_ERROR_LINE));
    },
  });
  writeInputs(module.FS, request);
  const colours = colourList(request.values, request.colorKeys);
  // The web build writes no 3MF: a coloured result comes as OFF with its
  // face colours and becomes a 3MF of our own.
  const viaOff = request.format === '3mf' || colours.length > 0;
  const output = viaOff ? '/output.off' : '/output.stl';
  let status: number;
  try {
    status = module.callMain(scadArguments(request, output));
  } catch {
    status = 1;
  }
  if (status !== 0) throw new Error(errors.filter((line) => line.trim() !== '').join('\n') || RUN_FAILED);
  let bytes: Uint8Array;
  try {
    bytes = module.FS.readFile(output);
  } catch {
    throw new Error(OUTPUT_INVALID);
  }
  if (bytes.byteLength === 0 || bytes.byteLength > MAX_OUTPUT) throw new Error(OUTPUT_INVALID);
  if (!viaOff) return readScadStl(bytes);
  const package3mf = offTo3mf(new TextDecoder().decode(bytes));
  if (request.format === 'stl') return readColoured3mf(package3mf, request.values, colours);
  return { bytes: scadPrint3mf(package3mf, request.values, colours) };
}

// The buffers an answer hands over to the page.
export function answerBuffers(answer: ScadAnswer): ArrayBuffer[] {
  const buffers = new Set<ArrayBuffer>();
  const add = (view: ArrayBufferView | undefined) => {
    if (view && view.buffer instanceof ArrayBuffer) buffers.add(view.buffer);
  };
  add(answer.bytes);
  if ('parts' in answer) {
    add(answer.raw3mf);
    for (const part of answer.parts) add(part.triangles);
  }
  return [...buffers];
}
