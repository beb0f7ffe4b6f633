// What every desktop end-to-end test file needs: the brelvo binary
// (BRELVO_BIN, else the release build), a scratch folder with its own data
// folder, an empty dialog script and a stand-in "xdg-open" that records the
// addresses it is asked to open, and a WebDriver session on the real window
// showing the entry page; beside it, when a test needs one, the local
// publisher service on the built-in address.
//
//   const desktop = await openDesktop();
//   await desktop.call('local_timetable_available');   // {status, type, text}
//   desktop.openedAddresses();                          // what went to the browser
//   await desktop.close();                              // also saves the app's log
import { spawn } from 'node:child_process';
import { chmodSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { createConnection } from 'node:net';
import { dirname, join, resolve } from 'node:path';
import { startDesktop } from './webdriver.mjs';

export const root = resolve(import.meta.dirname, '../../..');
export const binary = process.env.BRELVO_BIN ?? join(root, 'build/release/apps/brelvo/brelvo');
export const artifacts = process.env.BRELVO_ARTIFACTS ?? join(root, 'build/artifacts');
export const ENTRY = 'brelvo://localhost/index.html';
export const serviceBin = process.env.BRELVO_SERVICE_BIN ?? join(dirname(binary), '../brelvo-service/brelvo-service');

// Calls a command from the page with fetch, as the front end does.
export const CALL_SCRIPT = `
  const [name, args, done] = arguments;
  fetch('ipc://localhost/' + encodeURIComponent(name), {
    method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(args ?? {}),
  }).then(async (r) => done({ status: r.status, type: r.headers.get('Content-Type'), text: await r.text() }))
    .catch((e) => done({ error: String(e) }));`;

// With `navigate` false the session is handed over on the window's own first
// load, so that a test can watch the page from its first frames.
export async function openDesktop({ name = 'desktop', extraEnv = {}, navigate = true } = {}) {
  if (!existsSync(binary)) throw new Error(`no brelvo binary at ${binary}`);
  mkdirSync(artifacts, { recursive: true });
  const scratch = mkdtempSync(join(tmpdir(), 'brelvo-e2e-'));
  const opened = join(scratch, 'opened.txt');
  const opener = join(scratch, 'xdg-open');
  writeFileSync(opener, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${opened}'\n`);
  chmodSync(opener, 0o755);
  writeFileSync(join(scratch, 'dialogs'), '');
  const env = {
    ...process.env,
    NO_AT_BRIDGE: '1',
    BRELVO_DATA_DIR: join(scratch, 'data'),
    BRELVO_DIALOG_SCRIPT: join(scratch, 'dialogs'),
    BRELVO_DIALOG_LOG: join(scratch, 'dialogs.log'),
    PATH: `${scratch}:${process.env.PATH}`,
    ...extraEnv,
  };
  const session = await startDesktop({ binary, env });
  await session.setTimeouts({ script: 60_000 });
  if (navigate) await session.navigate(ENTRY);
  return {
    session,
    scratch,
    env,
    call: (command, args) => session.executeAsync(CALL_SCRIPT, [command, args]),
    openedAddresses: () => (existsSync(opened) ? readFileSync(opened, 'utf8').split('\n').filter(Boolean) : []),
    async screenshot(file) {
      writeFileSync(join(artifacts, file), await session.screenshot());
    },
    async close() {
      try {
        await session.close();
      } finally {
        writeFileSync(join(artifacts, `${name}-app.log`), session.log());
        if (!process.env.BRELVO_E2E_KEEP) rmSync(scratch, { recursive: true, force: true });
      }
    },
  };
}

// Puts a file into a file input of the page as if it had been picked: the
// same bytes (of the file at a path, or given), under `name`.
export function pickFile(session, selector, file, name, type = 'image/png') {
  const bytes = typeof file === 'string' ? readFileSync(file) : Buffer.from(file);
  return session.execute(
    `const [data, name, selector, type] = arguments;
     const bytes = Uint8Array.from(atob(data), (c) => c.charCodeAt(0));
     const input = document.querySelector(selector);
     const transfer = new DataTransfer();
     transfer.items.add(new File([bytes], name, { type }));
     input.files = transfer.files;
     input.dispatchEvent(new Event('change', { bubbles: true }));`,
    [bytes.toString('base64'), name, selector, type],
  );
}

// Clicks the first element of `selector` whose trimmed text is `text`;
// answers whether there was one.
export function clickText(session, selector, text) {
  return session.execute(
    `const [sel, text] = arguments;
     const el = [...document.querySelectorAll(sel)].find((e) => e.textContent.trim() === text);
     if (!el) return false; el.click(); return true;`,
    [selector, text],
  );
}

function portInUse(port) {
  return new Promise((done) => {
    const socket = createConnection({ host: '127.0.0.1', port });
    socket.once('connect', () => (socket.destroy(), done(true)));
    socket.once('error', () => done(false));
  });
}

// Why a test beside the service cannot run here, or false: the window
// reaches the service on its built-in address and stores its token in a
// Secret Service. `missing` is what else the test lacks, or false.
export async function besideServiceSkip(missing = false) {
  if (!existsSync(serviceBin)) return 'no brelvo-service build';
  if (missing) return missing;
  if (!process.env.BRELVO_E2E_KEYRING) return 'needs a Secret Service (run through scripts/test.d/desktop_e2e.sh)';
  if (await portInUse(4318)) return 'the built-in service address 127.0.0.1:4318 is taken';
  return false;
}

// Starts the service on its built-in address with its data in `dataDir`;
// answers the process once it listens.
export async function startService(dataDir, extraEnv = {}) {
  const service = spawn(serviceBin, [], { env: { ...process.env, BRELVO_DATA_DIR: dataDir, ...extraEnv }, stdio: ['ignore', 'pipe', 'inherit'] });
  await new Promise((done, fail) => {
    service.stdout.on('data', (chunk) => String(chunk).includes('listening on') && done());
    service.once('exit', (code) => fail(new Error(`brelvo-service ended with ${code}`)));
  });
  return service;
}

export async function stopService(service) {
  if (!service) return;
  service.kill('SIGTERM');
  await new Promise((done) => (service.exitCode !== null ? done() : service.once('exit', done)));
}

export const templateDir = join(root, 'build/templates');
export const templateRuntimeDir = join(root, 'build/template-runtime');

// The window beside a service serving the built template packs, both with
// their data in one scratch folder; `close` ends both and removes it.
export async function openBesideTemplates(name) {
  const scratch = mkdtempSync(join(tmpdir(), `brelvo-e2e-${name}-`));
  const dataDir = join(scratch, 'data');
  const opened = { service: null, desktop: null };
  opened.close = async () => {
    if (opened.desktop) await opened.desktop.close();
    await stopService(opened.service);
    rmSync(scratch, { recursive: true, force: true });
  };
  try {
    opened.service = await startService(dataDir, { BRELVO_TEMPLATE_DIR: templateDir, BRELVO_TEMPLATE_RUNTIME_DIR: templateRuntimeDir });
    opened.desktop = await openDesktop({ name: `desktop-${name}`, extraEnv: { BRELVO_DATA_DIR: dataDir } });
  } catch (failure) {
    await opened.close();
    throw failure;
  }
  return opened;
}
