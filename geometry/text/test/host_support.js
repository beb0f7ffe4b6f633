// Test support: the text program bundled as the build bundles it (or the
// one BRELVO_TEXT_PROGRAM names), run in the real host bootstrap.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { Host } from '../../maker/test/host_support.js';

const here = path.dirname(fileURLToPath(import.meta.url));
let bundled = null;

export function bundledTextProgram() {
  if (bundled !== null) return bundled;
  let file = process.env.BRELVO_TEXT_PROGRAM;
  if (!file) {
    file = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'text-program-')), 'text.js');
    execFileSync(process.execPath, [path.join(here, '..', 'build.mjs'), file]);
  }
  bundled = fs.readFileSync(file, 'utf8');
  return bundled;
}

export async function startedTextHost() {
  const host = new Host();
  const reply = await host.start(bundledTextProgram());
  if (!reply.ready) throw new Error('the text program did not start: ' + JSON.stringify(reply));
  return host;
}

export function hostFont(name, bytes) {
  return { name, bytes: Buffer.from(bytes).toString('base64') };
}
