// A small W3C WebDriver client over plain fetch, for WebKitWebDriver
// driving the real brelvo window. startDesktop() starts the driver on a
// free port and opens a session whose browser is the brelvo binary run with
// --automation; the returned session offers the few commands the desktop
// tests need. The driver's standard error (which carries the program's)
// is collected in session.log().
import { spawn } from 'node:child_process';
import { createServer } from 'node:net';
import { setTimeout as sleep } from 'node:timers/promises';

const ELEMENT = 'element-6066-11e4-a52e-4f735466cecf';

// Polls `condition` (a function, possibly async) until it gives a truthy
// value, which it answers; the deadline is a safety net against a hang.
export async function until(condition, { timeout = 60_000, interval = 50, what = String(condition) } = {}) {
  const end = Date.now() + timeout;
  for (;;) {
    const value = await condition();
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await sleep(interval);
  }
}

export async function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.unref();
    server.on('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

// Every request gives up after `timeout` ms: a safety net against a driver
// that stops answering, never shorter than the script time-out it serves.
async function request(base, method, path, body, timeout = 60_000) {
  const response = await fetch(base + path, {
    method,
    headers: body === undefined ? {} : { 'Content-Type': 'application/json' },
    body: body === undefined ? undefined : JSON.stringify(body),
    signal: AbortSignal.timeout(timeout),
  });
  const reply = await response.json();
  if (!response.ok) {
    const error = new Error(`${method} ${path}: ${JSON.stringify(reply.value ?? reply)}`);
    error.webdriver = reply.value;
    throw error;
  }
  return reply.value;
}

export class Session {
  constructor(base, id, driver, log) {
    this.base = base;
    this.id = id;
    this.driver = driver;
    this.logLines = log;
    this.scriptTimeout = 0;
  }
  command(method, path, body) {
    const timeout = Math.max(60_000, this.scriptTimeout + 30_000);
    return request(this.base, method, `/session/${this.id}${path}`, body, timeout);
  }
  navigate(url) {
    return this.command('POST', '/url', { url });
  }
  url() {
    return this.command('GET', '/url');
  }
  title() {
    return this.command('GET', '/title');
  }
  execute(script, args = []) {
    return this.command('POST', '/execute/sync', { script, args });
  }
  // The script's last argument is the callback that ends it.
  executeAsync(script, args = []) {
    return this.command('POST', '/execute/async', { script, args });
  }
  async find(css) {
    const element = await this.command('POST', '/element', { using: 'css selector', value: css });
    return element[ELEMENT];
  }
  text(element) {
    return this.command('GET', `/element/${element}/text`);
  }
  // Types into an element; for a file input the text is the file's path.
  sendKeys(element, text) {
    return this.command('POST', `/element/${element}/value`, { text });
  }
  click(element) {
    return this.command('POST', `/element/${element}/click`, {});
  }
  windowHandles() {
    return this.command('GET', '/window/handles');
  }
  async screenshot() {
    return Buffer.from(await this.command('GET', '/screenshot'), 'base64');
  }
  async setTimeouts(timeouts) {
    await this.command('POST', '/timeouts', timeouts);
    if (timeouts.script !== undefined) this.scriptTimeout = timeouts.script;
  }
  // Polls a script until it returns a truthy value.
  waitFor(script, { timeout = 60_000, interval = 50 } = {}) {
    return until(() => this.execute(script), { timeout, interval, what: script });
  }
  // Resolves once the window has drawn `count` more animation frames, so
  // that what is on screen shows the page's latest state.
  framesDrawn(count = 3) {
    return this.executeAsync(
      `const [n, done] = arguments;
       const step = (left) => (left === 0 ? done(true) : requestAnimationFrame(() => step(left - 1)));
       step(n);`,
      [count],
    );
  }
  // Resolves once the program's log holds a line matching `pattern`; with
  // `since` (a length of log() taken earlier), only a line logged after it.
  waitForLog(pattern, { timeout = 60_000, since = 0 } = {}) {
    return until(() => pattern.test(this.log().slice(since)), { timeout, what: `a log line ${pattern}` });
  }
  log() {
    return this.logLines.join('');
  }
  async close() {
    try {
      await request(this.base, 'DELETE', `/session/${this.id}`);
    } finally {
      await endDriver(this.driver);
    }
  }
}

// A driver whose window no longer answers may not end on SIGTERM; a test
// file must never wait for it forever.
async function endDriver(driver) {
  const exited = new Promise((resolve) => {
    if (driver.exitCode !== null || driver.signalCode !== null) resolve();
    else driver.once('exit', resolve);
  });
  driver.kill('SIGTERM');
  const timer = setTimeout(() => driver.kill('SIGKILL'), 10_000);
  await exited;
  clearTimeout(timer);
}

export async function startDesktop({ binary, env = process.env, args = ['--automation'] }) {
  const port = await freePort();
  const driver = spawn('WebKitWebDriver', [`--port=${port}`], { env, stdio: ['ignore', 'pipe', 'pipe'] });
  const log = [];
  driver.stdout.on('data', (chunk) => log.push(chunk.toString()));
  driver.stderr.on('data', (chunk) => log.push(chunk.toString()));
  try {
    const base = `http://127.0.0.1:${port}`;
    const end = Date.now() + 60_000;
    for (;;) {
      try {
        const status = await request(base, 'GET', '/status');
        if (status.ready !== false) break;
      } catch {
        // not listening yet
      }
      if (driver.exitCode !== null) throw new Error(`WebKitWebDriver ended: ${log.join('')}`);
      if (Date.now() > end) throw new Error('WebKitWebDriver did not start');
      await sleep(50);
    }
    const created = await request(base, 'POST', '/session', {
      capabilities: { alwaysMatch: { 'webkitgtk:browserOptions': { binary, args } } },
    });
    return new Session(base, created.sessionId, driver, log);
  } catch (error) {
    // A window that never opened leaves no session to close: end its driver
    // here, or the test file would wait on it after failing.
    await endDriver(driver);
    throw error;
  }
}
