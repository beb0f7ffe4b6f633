// What every desktop end-to-end test file needs: the brelvo binary
// (BRELVO_BIN, else the release build), a scratch folder with its own data
// folder, an empty dialog script and a stand-in "xdg-open" that records the
// addresses it is asked to open, and a WebDriver session on the real window
// showing the entry page.
//
//   const desktop = await openDesktop();
//   await desktop.call('local_timetable_available');   // {status, type, text}
//   desktop.openedAddresses();                          // what went to the browser
//   await desktop.close();                              // also saves the app's log
import { chmodSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { startDesktop } from './webdriver.mjs';

export const root = resolve(import.meta.dirname, '../../..');
export const binary = process.env.BRELVO_BIN ?? join(root, 'build/release/apps/brelvo/brelvo');
export const artifacts = process.env.BRELVO_ARTIFACTS ?? join(root, 'build/artifacts');
export const ENTRY = 'brelvo://localhost/index.html';

// Calls a command from the page with fetch, as the front end does.
export const CALL_SCRIPT = `
  const [name, args, done] = arguments;
  fetch('ipc://localhost/' + encodeURIComponent(name), {
    method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(args ?? {}),
  }).then(async (r) => done({ status: r.status, type: r.headers.get('Content-Type'), text: await r.text() }))
    .catch((e) => done({ error: String(e) }));`;

export async function openDesktop({ name = 'desktop', extraEnv = {} } = {}) {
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
  await session.navigate(ENTRY);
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
