// @vitest-environment happy-dom
// The publisher service's keycap and charm 3MF as the slicers load it: the
// file the real service writes for a job, and every form the page saves it
// in. The file as written names no slicer as its own (it holds every part
// with its filament, but no project settings); each saved form is a project
// whose settings load as the presets they name, each print object with its
// coloured parts on the filaments of their colours.
import { spawn, type ChildProcess } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { afterAll, beforeAll, describe, expect, test } from 'vitest';
import { colourMismatches, readSlicerProject } from '../../../tests/support/slicer_project.mjs';
import { characterRequest, defaultCharacters } from '../manufacturing/characterDesign';
import { runServiceJob, ServiceClient } from '../service/serviceClient';
import { loadAsProject, savedForms, SLICERS } from './slicerView.test-util';

const SERVICE = join(dirname(fileURLToPath(import.meta.url)), '../../../build/release/apps/brelvo-service/brelvo-service');

interface RunningService {
  child: ChildProcess;
  dataDir: string;
  client: ServiceClient;
}

// The service on a free port of its own data folder; answers once it
// listens, with a client holding the token it made.
function startService(): Promise<RunningService> {
  const dataDir = mkdtempSync(join(tmpdir(), 'brelvo-service-projects-'));
  const child = spawn(SERVICE, [], { env: { ...process.env, BRELVO_DATA_DIR: dataDir, BRELVO_SERVICE_PORT: '0' }, stdio: ['ignore', 'pipe', 'inherit'] });
  return new Promise((done, fail) => {
    let out = '';
    child.stdout!.on('data', (chunk) => {
      out += chunk;
      const listening = /listening on http:\/\/127\.0\.0\.1:(\d+)/.exec(out);
      if (!listening) return;
      const token = readFileSync(join(dataDir, 'service', 'service-token'), 'utf8').trim();
      done({ child, dataDir, client: new ServiceClient({ url: `http://127.0.0.1:${listening[1]}`, token }) });
    });
    child.on('exit', (code) => fail(new Error(`brelvo-service ended with ${code}`)));
  });
}

async function characterFile(client: ServiceClient, operation: 'keycap' | 'charm'): Promise<Uint8Array> {
  const job = await runServiceJob(client, {
    operation,
    projectId: '6f1d2c3e-9a4b-4c8d-8e2f-000000000001',
    revision: 1,
    parameters: characterRequest({ ...defaultCharacters(), text: 'AB' }),
    superseded: () => false,
    wait: () => new Promise((resolve) => setTimeout(resolve, 20)),
  });
  return new Uint8Array(await client.artifact(job!, '3mf'));
}

describe.skipIf(!existsSync(SERVICE))('the service\'s keycap and charm 3MF in the slicers', () => {
  let service: RunningService;
  beforeAll(async () => {
    service = await startService();
  });
  afterAll(async () => {
    if (!service) return;
    service.child.kill('SIGTERM');
    await new Promise((done) => (service.child.exitCode !== null ? done(null) : service.child.once('exit', done)));
    rmSync(service.dataDir, { recursive: true, force: true });
  });

  test.each(['keycap', 'charm'] as const)('the %s set: every coloured part on the filament of its colour, written and saved', async (operation) => {
    const bytes = await characterFile(service.client, operation);
    const written = readSlicerProject(bytes);
    expect([written.route, written.settingsFaults, colourMismatches(written)]).toEqual(['plain', [], []]);
    const shape = (objects: typeof written.objects) => objects.map((object) => object.parts.map((part) => [part.colour, part.triangles]));
    for (const [form, saved] of savedForms(bytes)) {
      for (const slicer of SLICERS) {
        const project = loadAsProject(saved, slicer);
        expect([form, slicer, shape(project.objects)]).toEqual([form, slicer, shape(written.objects)]);
        expect(project.objects.every((object) => new Set(object.parts.map((part) => part.extruder)).size === object.parts.length)).toBe(true);
      }
    }
  });
});
