// Test support: the real host bootstrap in a Node.js process, spoken to in
// frames, and the bundled program built from the sources on demand.
import { spawn, execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
export const ROOT = path.resolve(here, '../../..');
const BOOTSTRAP = fs.readFileSync(path.join(ROOT, 'geometry/host/bootstrap.js'), 'utf8');
export const CORE_GLUE = path.join(ROOT, 'build/wasm/brelvo_maker.js');
export const CORE_WASM = path.join(ROOT, 'build/wasm/brelvo_maker.wasm');

export function coreBuilt() {
  return fs.existsSync(CORE_GLUE) && fs.existsSync(CORE_WASM);
}

let bundled = null;
// The program bundled as the build bundles it (BRELVO_MAKER_PROGRAM names
// an already bundled one).
export function bundledProgram() {
  if (bundled !== null) return bundled;
  let file = process.env.BRELVO_MAKER_PROGRAM;
  if (!file) {
    file = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'maker-program-')), 'maker.js');
    execFileSync(process.execPath, [path.join(here, '..', 'build.mjs'), CORE_GLUE, CORE_WASM, file]);
  }
  bundled = fs.readFileSync(file, 'utf8');
  return bundled;
}

function frame(value) {
  const body = Buffer.from(JSON.stringify(value), 'utf8');
  const header = Buffer.alloc(4);
  header.writeUInt32LE(body.length, 0);
  return Buffer.concat([header, body]);
}

export class Host {
  constructor() {
    const env = { ...process.env };
    delete env.NODE_OPTIONS;
    delete env.NODE_PATH;
    this.child = spawn(process.execPath, ['--eval', BOOTSTRAP], { env, stdio: ['pipe', 'pipe', 'pipe'] });
    this.output = Buffer.alloc(0);
    this.waiting = [];
    this.stderr = '';
    this.child.stdout.on('data', (chunk) => {
      this.output = Buffer.concat([this.output, chunk]);
      this.deliver();
    });
    this.child.stderr.on('data', (chunk) => {
      this.stderr += chunk;
    });
    this.exited = new Promise((resolve) => this.child.on('exit', resolve));
  }
  deliver() {
    while (this.waiting.length > 0 && this.output.length >= 4) {
      const size = this.output.readUInt32LE(0);
      if (this.output.length < 4 + size) return;
      const body = this.output.subarray(4, 4 + size).toString('utf8');
      this.output = this.output.subarray(4 + size);
      this.waiting.shift()(JSON.parse(body));
    }
  }
  send(value) {
    const reply = new Promise((resolve) => {
      this.waiting.push(resolve);
    });
    this.child.stdin.write(frame(value));
    this.deliver();
    return reply;
  }
  start(program) {
    return this.send({ program });
  }
  request(request, fonts = []) {
    return this.send({ fonts, request });
  }
  async close() {
    this.child.stdin.end();
    return this.exited;
  }
}

// A picture: a filled disc of one colour with a smaller disc of another,
// on a transparent ground, as Base64 RGBA.
export function discPicture(size, outer = [220, 40, 40], inner = [30, 60, 200]) {
  const bytes = Buffer.alloc(size * size * 4);
  const c = (size - 1) / 2;
  for (let y = 0; y < size; y++) {
    for (let x = 0; x < size; x++) {
      const d = Math.hypot(x - c, y - c);
      const i = (y * size + x) * 4;
      if (d <= size * 0.45) {
        const rgb = d <= size * 0.2 ? inner : outer;
        bytes[i] = rgb[0];
        bytes[i + 1] = rgb[1];
        bytes[i + 2] = rgb[2];
        bytes[i + 3] = 255;
      }
    }
  }
  return { width: size, height: size, rgba: bytes.toString('base64') };
}
