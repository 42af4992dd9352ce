// Drives the real Zarvin executable under Xvfb through WebKitGTK's WebDriver.
// Every app gets its own X display, home, runtime and data folders, so journeys never
// meet each other's single-instance lock or window.json.
import { spawn, execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, chmodSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

export const repo = resolve(dirname(fileURLToPath(import.meta.url)), '../../..');
/** The executable under test: build/zarvin, or ZARVIN_BIN. */
export const binary = process.env.ZARVIN_BIN || join(repo, 'build', 'zarvin');
/** Where journeys keep their end screenshots. */
export const shotDir = join(dirname(binary), 'e2e-shots');
/** Test pages served on zarvin://app next to the real page (debug mode only). */
export const testPages = join(dirname(fileURLToPath(import.meta.url)), 'pages');

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

export async function waitFor(what, fn, timeoutMs = 15000, stepMs = 50) {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const v = await fn();
    if (v) return v;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await sleep(stepMs);
  }
}

async function freePort() {
  return new Promise((res, rej) => {
    const srv = createServer();
    srv.listen(0, '127.0.0.1', () => {
      const { port } = srv.address();
      srv.close(() => res(port));
    });
    srv.on('error', rej);
  });
}

/** An X server of its own. */
export async function startXvfb() {
  for (let attempt = 0; attempt < 20; attempt++) {
    const n = 200 + Math.floor(Math.random() * 700);
    if (existsSync(`/tmp/.X11-unix/X${n}`) || existsSync(`/tmp/.X${n}-lock`)) continue;
    const proc = spawn('Xvfb', [`:${n}`, '-screen', '0', '1920x1080x24', '-nolisten', 'tcp'], { stdio: 'ignore' });
    const ok = await waitFor('Xvfb', () => existsSync(`/tmp/.X11-unix/X${n}`) || proc.exitCode !== null, 5000)
      .catch(() => false);
    if (ok && proc.exitCode === null) {
      return { display: `:${n}`, pid: proc.pid, stop: () => { try { proc.kill('SIGTERM'); } catch {} } };
    }
    try { proc.kill('SIGKILL'); } catch {}
  }
  throw new Error('no free X display');
}

/** Private folders and the environment the app runs with. */
export function makeHome(display) {
  const root = mkdtempSync(join(tmpdir(), 'zarvin-e2e-'));
  const home = join(root, 'home');
  const run = join(root, 'run');
  mkdirSync(home, { recursive: true });
  mkdirSync(run, { recursive: true });
  chmodSync(run, 0o700);
  const env = {
    PATH: process.env.PATH,
    HOME: home,
    XDG_RUNTIME_DIR: run,
    XDG_DATA_HOME: join(home, 'data'),
    XDG_CONFIG_HOME: join(home, 'config'),
    XDG_CACHE_HOME: join(home, 'cache'),
    DISPLAY: display,
    ZARVIN_DEBUG: '1',
    WEBKIT_DMABUF_RENDERER_FORCE_SHM: '1',
    LANG: 'C.UTF-8',
  };
  const dataDir = join(home, 'data', 'zarvin');
  return {
    root, env, dataDir,
    logPath: join(dataDir, 'logs', 'zarvin.log'),
    log() { return existsSync(this.logPath) ? readFileSync(this.logPath, 'utf8') : ''; },
    // The web process may still be writing its shader cache for a moment after the app ends.
    remove() {
      try {
        rmSync(root, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
      } catch (err) {
        // A leftover temporary folder must not fail the journey or skip the cleanup after it.
        console.warn(`could not remove ${root}: ${err.message}`);
      }
    },
  };
}

async function http(method, url, body, timeoutMs = 30000) {
  const res = await fetch(url, {
    method,
    headers: body ? { 'content-type': 'application/json' } : {},
    body: body ? JSON.stringify(body) : undefined,
    signal: AbortSignal.timeout(timeoutMs),
  });
  const json = await res.json().catch(() => ({}));
  if (!res.ok) throw new Error(`${method} ${url}: ${res.status} ${JSON.stringify(json.value ?? json)}`);
  return json.value;
}

/**
 * Starts WebKitWebDriver and, through it, the app with debug mode and automation on.
 * Returns helpers to run scripts in the page, talk to the host's bridge and end it all.
 */
export async function launch(home, { extraArgs = [], sessionTimeoutMs = 40000 } = {}) {
  const port = await freePort();
  const driver = spawn('WebKitWebDriver', [`--port=${port}`, '--host=local'], {
    env: home.env, stdio: ['ignore', 'ignore', 'pipe'],
  });
  let driverErr = '';
  driver.stderr.on('data', (d) => { driverErr += d; });
  const base = `http://127.0.0.1:${port}`;
  await waitFor('WebKitWebDriver', () => fetch(`${base}/status`).then((r) => r.ok, () => false), 10000);
  const args = ['--automation', `--test-assets=${testPages}`, ...extraArgs];
  const session = await http('POST', `${base}/session`, {
    capabilities: { alwaysMatch: { browserName: 'zarvin', 'webkitgtk:browserOptions': { binary, args } } },
  }, sessionTimeoutMs).catch((err) => {
    // No session: end whatever the driver started, then the driver.
    try {
      for (const pid of execFileSync('pgrep', ['-P', String(driver.pid)]).toString().trim().split('\n')) {
        process.kill(Number(pid), 'SIGKILL');
      }
    } catch {}
    driver.kill('SIGKILL');
    throw new Error(`${err.message}\n${driverErr}`);
  });
  const sid = session.sessionId;
  const appPid = Number(execFileSync('pgrep', ['-P', String(driver.pid), '-x', 'zarvin']).toString().trim().split('\n')[0]);

  const app = {
    pid: appPid,
    driverPid: driver.pid,
    async exec(fn, ...args) {
      return http('POST', `${base}/session/${sid}/execute/sync`, { script: `return (${fn}).apply(null, arguments)`, args });
    },
    /** Runs an async function in the page and returns what it resolves to. */
    async run(fn, ...args) {
      return http('POST', `${base}/session/${sid}/execute/async`, {
        script: `const done = arguments[arguments.length - 1];
          Promise.resolve((${fn}).apply(null, Array.from(arguments).slice(0, -1)))
            .then((v) => done({ ok: v }), (e) => done({ error: String(e && e.stack || e) }));`,
        args,
      }).then((r) => { if (r && r.error) throw new Error(r.error); return r && r.ok; });
    },
    /** Presses and releases each key in turn (WebDriver key codes, e.g. '\uE015' for Down). */
    async keys(...values) {
      const actions = values.flatMap((value) => [{ type: 'keyDown', value }, { type: 'keyUp', value }]);
      await http('POST', `${base}/session/${sid}/actions`, { actions: [{ type: 'key', id: 'keyboard', actions }] });
    },
    async open(path) {
      await http('POST', `${base}/session/${sid}/url`, { url: `zarvin://app/${path}` });
    },
    /** One bridge command from the page, answered by the host. */
    async call(cmd, args) {
      return app.run((cmd, args) => window.hostCall(cmd, args), cmd, args);
    },
    alive() { try { process.kill(appPid, 0); return true; } catch { return false; } },
    async exited(timeoutMs = 10000) { return waitFor('the app to exit', () => !app.alive(), timeoutMs, 10); },
    async end() {
      await http('DELETE', `${base}/session/${sid}`, undefined, 5000).catch(() => {});
      driver.kill('SIGTERM');
      await waitFor('the driver to exit', () => driver.exitCode !== null || driver.signalCode !== null, 5000).catch(() => {});
      if (app.alive()) { try { process.kill(appPid, 'SIGKILL'); } catch {} }
    },
  };
  return app;
}

/** The main window's X id, found by its title. */
export function windowId(display) {
  const out = execFileSync('xdotool', ['search', '--name', '^Zarvin$'], { env: { ...process.env, DISPLAY: display } })
    .toString().trim().split('\n');
  return out[out.length - 1];
}

export function windowInfo(display, id) {
  const text = execFileSync('xwininfo', ['-id', id], { env: { ...process.env, DISPLAY: display } }).toString();
  const num = (label) => Number((text.match(new RegExp(`${label}:\\s+(-?\\d+)`)) || [])[1]);
  return {
    x: num('Absolute upper-left X'), y: num('Absolute upper-left Y'),
    width: num('Width'), height: num('Height'),
    viewable: /Map State: IsViewable/.test(text),
  };
}

/** The whole screen as an RGB buffer (width x height x 3), saved as PNG under name too. */
export function grabScreen(display, name) {
  mkdirSync(shotDir, { recursive: true });
  const env = { ...process.env, DISPLAY: display };
  const png = join(shotDir, `${name}.png`);
  execFileSync('import', ['-window', 'root', png], { env });
  const raw = execFileSync('convert', [png, '-depth', '8', 'rgb:-'], { maxBuffer: 64 << 20 });
  return { width: 1920, height: 1080, pixel: (x, y) => [...raw.subarray((y * 1920 + x) * 3, (y * 1920 + x) * 3 + 3)], png };
}

/** The mpv process ids the log names as started. */
export function mpvPids(log) {
  return [...log.matchAll(/mpv: started \(pid (\d+)\)/g)].map((m) => Number(m[1]));
}

export function pidAlive(pid) {
  try { process.kill(pid, 0); } catch { return false; }
  // A zombie left for its parent to reap is gone for our purposes.
  try { return !/^State:\s+Z/m.test(readFileSync(`/proc/${pid}/status`, 'utf8')); } catch { return false; }
}

export { sleep };
