// Benchmark of the maker's 3MF export of a detailed keychain, end to end as
// the studio does it: export_local_maker of the cached native build (one
// brelvo-cli session, as the window's builder keeps it; the desktop welds
// the parts and keeps the model, the program writes the other members; the
// answer is a package whose meshes are stand-ins, the corners of each
// part's mesh object's box), the page's save road after the print-device dialog in
// Debian's chromium (normalising, joining, the device project and packing
// of that small package, through the test pages of
// scripts/test.d/web_browser.sh in build/e2e-pages), and
// save_local_maker_3mf (the kept mesh lines put back, every member
// deflated on the process's cores, the atomic write). The first run also
// saves the whole file through the page's road, as before, and checks that
// both saved models are the same text.
// The picture is a Debian photo (PrusaSlicer's splash screen) at 1280 px.
//
//   node bench/maker_3mf_export.mjs [--cli build/release/apps/brelvo-cli/brelvo-cli] [--colours 8] [--runs 3] [--keep saved.3mf]
//
// --keep copies the last file the desktop saved there, for the slicer.
import { spawn } from 'node:child_process';
import { createServer } from 'node:http';
import { createRequire } from 'node:module';
import { mkdtempSync, readFileSync, renameSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, extname, join, normalize, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { createInterface } from 'node:readline';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const option = (name, fallback) => {
  const at = process.argv.indexOf(`--${name}`);
  return at > 0 ? process.argv[at + 1] : fallback;
};
const cli = resolve(option('cli', join(root, 'build/release/apps/brelvo-cli/brelvo-cli')));
const colours = Number(option('colours', '8'));
const runs = Number(option('runs', '3'));
const keep = option('keep', null);
const pages = join(root, 'build/e2e-pages');
const PHOTO = '/usr/share/PrusaSlicer/icons/splashscreen.jpg';

const sharp = createRequire(join(root, 'geometry/package.json'))('sharp');
const { chromium } = createRequire(join(root, 'web/package.json'))('playwright-core');
const { strFromU8, unzipSync } = createRequire(join(root, 'web/package.json'))('fflate');

const scratch = mkdtempSync(join(tmpdir(), 'brelvo-bench-3mf-'));
const { data, info } = await sharp(PHOTO).resize(1280, 1280, { fit: 'cover' }).ensureAlpha().raw().toBuffer({ resolveWithObject: true });
const image = { width: info.width, height: info.height, rgba: Buffer.from(data).toString('base64') };
const connection = { url: 'http://127.0.0.1:4318/', token: 't'.repeat(32) };
const projectId = '6f1d2c3e-9a4b-4c8d-8e2f-0a1b2c3d4e5f';
const job = (n) => `00000000-0000-4000-8000-${String(n).padStart(12, '0')}`;

// One session, one call at a time: the time of each answer.
const dialogs = join(scratch, 'dialogs.txt');
writeFileSync(dialogs, '');
const cliProcess = spawn(cli, ['session'], { env: { ...process.env, BRELVO_DATA_DIR: join(scratch, 'data'), BRELVO_DIALOG_SCRIPT: dialogs }, stdio: ['pipe', 'pipe', 'inherit'] });
const answers = createInterface({ input: cliProcess.stdout });
const pending = [];
answers.on('line', (line) => pending.shift()?.(JSON.parse(line)));
function call(line) {
  return new Promise((done) => {
    const start = performance.now();
    pending.push((answer) => {
      if (answer.error !== undefined) throw new Error(`${line.call}: ${JSON.stringify(answer.error)}`);
      done(performance.now() - start);
    });
    cliProcess.stdin.write(JSON.stringify(line) + '\n');
  });
}

const built = join(scratch, 'keychain.kvtm');
const request = { mode: 'keychain', values: { k: colours, res: '1280' }, image };
await call({ call: 'build_local_maker', args: { connection, request, projectId, jobId: job(1), imageOnly: false }, out: built });
const container = readFileSync(built);
const header = JSON.parse(container.subarray(8, 8 + container.readUInt32LE(4)).toString('utf8'));
const triangles = header.triangleCounts.reduce((sum, n) => sum + n / 9, 0);

const server = createServer((req, res) => {
  const path = decodeURIComponent(new URL(req.url, 'http://x').pathname);
  const file = normalize(join(pages, path === '/' ? 'index.html' : path));
  if (!file.startsWith(pages) || !statSync(file, { throwIfNoEntry: false })?.isFile()) return res.writeHead(404).end();
  res.writeHead(200, { 'Content-Type': { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css' }[extname(file)] ?? 'application/octet-stream' });
  res.end(readFileSync(file));
});
await new Promise((done) => server.listen(0, '127.0.0.1', done));
const browser = await chromium.launchPersistentContext(join(scratch, 'profile'), {
  executablePath: '/usr/bin/chromium',
  headless: true,
  args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-component-update', '--no-first-run'],
});
const rows = [];
const wholeRows = [];
try {
  const page = await browser.newPage();
  await page.goto(`http://127.0.0.1:${server.address().port}/?page=widgets`);
  await page.waitForFunction(() => typeof window.harness?.saveRoad === 'function');
  const road = (bytes) =>
    page.evaluate(async (base64) => {
      const input = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
      const out = await window.harness.saveRoad(input, 'moc-khoa.3mf');
      let text = '';
      for (let i = 0; i < out.bytes.length; i += 0x8000) text += String.fromCharCode(...out.bytes.subarray(i, i + 0x8000));
      return { ms: out.ms, base64: btoa(text) };
    }, bytes.toString('base64'));
  // The whole file through the page's road, as before, in the same run:
  // the time to compare and the members to match.
  const wholeRow = async (run) => {
    const whole = join(scratch, `whole-${run}.3mf`);
    const exportMs = await call({ call: 'export_local_maker', args: { connection, projectId, jobId: job(30 + run), snapshotKey: job(1), format: '3mf' }, out: whole });
    const prepared = await road(readFileSync(whole));
    const saved = Buffer.from(prepared.base64, 'base64');
    const start = performance.now();
    const target = join(scratch, 'whole.3mf');
    writeFileSync(target + '.tmp', saved);
    renameSync(target + '.tmp', target);
    return { exportMs, roadMs: prepared.ms, saveMs: performance.now() - start, bytes: saved.length, saved };
  };
  const membersOf = (bytes) => Object.entries(unzipSync(bytes)).map(([name, data]) => [name, strFromU8(data)]).sort();
  for (let run = 0; run < runs; run++) {
    const before = await wholeRow(run);
    const exported = join(scratch, `export-${run}.3mf`);
    const exportMs = await call({ call: 'export_local_maker', args: { connection, projectId, jobId: job(10 + run), snapshotKey: job(1), format: '3mf', keepMesh: true }, out: exported });
    const prepared = await road(readFileSync(exported));
    const body = join(scratch, `prepared-${run}.3mf`);
    writeFileSync(body, Buffer.from(prepared.base64, 'base64'));
    const target = join(scratch, `moc-khoa-${run}.3mf`);
    writeFileSync(dialogs, `save ${target}\n`);
    const headers = { 'x-artifact-name': Buffer.from('moc-khoa.3mf').toString('base64'), 'x-maker-export': job(10 + run), 'x-maker-job': job(20 + run) };
    const saveMs = await call({ call: 'save_local_maker_3mf', bodyFile: body, headers });
    const saved = readFileSync(target);
    if (run === 0 && JSON.stringify(membersOf(saved)) !== JSON.stringify(membersOf(before.saved))) throw new Error('the saved file differs from the page road\'s');
    wholeRows.push(before);
    rows.push({ exportMs, roadMs: prepared.ms, saveMs, bytes: saved.length });
    if (keep) writeFileSync(resolve(keep), saved);
  }
} finally {
  await browser.close();
  server.close();
  cliProcess.stdin.end();
  rmSync(scratch, { recursive: true, force: true });
}
const median = (list, key) => list.map((r) => r[key]).sort((a, b) => a - b)[Math.floor(list.length / 2)];
const s = (ms) => (ms / 1000).toFixed(2) + ' s';
const total = (list) => median(list, 'exportMs') + median(list, 'roadMs') + median(list, 'saveMs');
console.log(`maker 3MF export, ${header.parts.length} parts, ${triangles} triangles, ${runs} runs (median):`);
console.log(`  mesh kept on the desktop: export_local_maker ${s(median(rows, 'exportMs'))} | page save road ${s(median(rows, 'roadMs'))} | save_local_maker_3mf ${s(median(rows, 'saveMs'))} | total ${s(total(rows))} | file ${(median(rows, 'bytes') / 1e6).toFixed(1)} MB`);
console.log(`  whole file in the page:   export_local_maker ${s(median(wholeRows, 'exportMs'))} | page save road ${s(median(wholeRows, 'roadMs'))} | atomic write ${s(median(wholeRows, 'saveMs'))} | total ${s(total(wholeRows))} | file ${(median(wholeRows, 'bytes') / 1e6).toFixed(1)} MB`);
console.log(`  kept / whole: ${(total(rows) / total(wholeRows)).toFixed(2)}`);
