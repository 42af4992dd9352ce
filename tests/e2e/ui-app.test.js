// Journeys through the real app: the built executable under Xvfb with real WebKitGTK, driven
// only by keys as a viewer would, against the fake provider. What the viewer sees is kept as a
// screenshot; what the page did shows in the provider's request log and the app's own log.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, execFile } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';
import { startFakeProvider } from '../fake/server.js';

const run = promisify(execFile);
const REPO = fileURLToPath(new URL('../../', import.meta.url));
const EXE = process.env.ZARVIN_EXE || path.join(REPO, 'build', 'zarvin');
const SHOTS = process.env.ZARVIN_SHOTS || path.join(REPO, 'build', 'shots');
const HAVE = existsSync(EXE) && existsSync('/usr/bin/Xvfb') && existsSync('/usr/bin/xdotool');
mkdirSync(SHOTS, { recursive: true });

let xvfb;
let display;
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

async function until(what, fn, ms = 20000) {
  const end = Date.now() + ms;
  for (;;) {
    const v = await fn();
    if (v) return v;
    if (Date.now() > end) throw new Error('timed out waiting for ' + what);
    await sleep(150);
  }
}

before(async () => {
  if (!HAVE) return;
  for (let n = 91; n < 120; n++) {
    if (existsSync(`/tmp/.X11-unix/X${n}`) || existsSync(`/tmp/.X${n}-lock`)) continue;
    display = `:${n}`;
    break;
  }
  xvfb = spawn('Xvfb', [display, '-screen', '0', '1440x900x24', '-nolisten', 'tcp'], { stdio: 'ignore' });
  await until('Xvfb', () => existsSync(`/tmp/.X11-unix/X${display.slice(1)}`), 10000);
});

after(() => { if (xvfb) xvfb.kill('SIGTERM'); });

/** Starts the app with its own data folder; returns helpers to drive and read it. */
async function startApp(dataHome) {
  const env = { ...process.env, DISPLAY: display, XDG_DATA_HOME: dataHome, XDG_RUNTIME_DIR: dataHome, HOME: dataHome };
  delete env.ZARVIN_DEBUG;
  // Xvfb has no GPU: WebKit's composited layers (a scrolling page, for one) never reach the
  // screen there, so the journeys paint in software as a machine without acceleration would.
  env.WEBKIT_DISABLE_COMPOSITING_MODE = '1';
  const proc = spawn(EXE, [], { env, stdio: 'ignore' });
  const exited = new Promise((r) => proc.on('exit', r));
  const x = (...args) => run('xdotool', args, { env: { ...process.env, DISPLAY: display } });
  const { stdout } = await until('the window', async () => {
    try { return await x('search', '--onlyvisible', '--name', 'Zarvin'); } catch { return null; }
  });
  // The main window is the largest one with the name.
  let win = null;
  let area = 0;
  for (const id of stdout.trim().split('\n')) {
    const { stdout: geo } = await x('getwindowgeometry', id).catch(() => ({ stdout: '' }));
    const m = /Geometry: (\d+)x(\d+)/.exec(geo);
    if (m && Number(m[1]) * Number(m[2]) > area) { area = Number(m[1]) * Number(m[2]); win = id; }
  }
  const logFile = path.join(dataHome, 'zarvin', 'logs', 'zarvin.log');
  return {
    proc,
    log: () => (existsSync(logFile) ? readFileSync(logFile, 'utf8') : ''),
    // XTEST input to the focused window: there is no window manager under Xvfb.
    key: (...keys) => x('key', '--delay', '80', ...keys),
    type: (text) => x('type', '--delay', '40', text),
    focus: () => x('windowfocus', '--sync', win).catch(() => x('windowfocus', win)),
    async shot(name) {
      const file = path.join(SHOTS, name + '.png');
      await run('import', ['-display', display, '-window', 'root', file]);
      const { stdout: colours } = await run('convert', [file, '-format', '%k', 'info:']);
      return { file, colours: Number(colours) };
    },
    /** Waits until the window shows a painted page (an empty surface has a colour or two). */
    async painted(name) {
      return until('a painted page', async () => {
        const s = await this.shot(name);
        return s.colours > 200 ? s : null;
      }, 30000);
    },
    async quit() {
      proc.kill('SIGTERM');
      const t = setTimeout(() => proc.kill('SIGKILL'), 8000);
      await exited;
      clearTimeout(t);
    },
  };
}

/** Keys only: Tab reaches the first box from the focused kind button; Enter in the last box connects. */
async function typeLogin(app, { name, host, user, pass }) {
  await app.focus();
  await app.key('Tab');
  await app.type(name);
  await app.key('Tab');
  await app.type(host);
  await app.key('Tab');
  await app.type(user);
  await app.key('Tab');
  await app.type(pass);
  await app.key('Return');
}

async function freePort() {
  const f = await startFakeProvider();
  const port = f.port;
  await f.close();
  return port;
}

test('real app by keys alone: sign-in, provider down, the offline view, Try again, home, and a restart on the saved list', { skip: !HAVE && `needs ${EXE}, Xvfb and xdotool` }, async () => {
  const port = await freePort();
  const home = mkdtempSync(path.join(tmpdir(), 'zarvin-journey-'));
  let fake = null;
  try {
    let app = await startApp(home);
    await app.painted('app-first-start');
    await sleep(500);

    // The provider is down: Connect answers in the form and saves the login.
    await typeLogin(app, { name: 'Den', host: `127.0.0.1:${port}/`, user: 'user', pass: 'pass ' });
    await sleep(2500);
    await app.shot('app-connect-unreachable');
    await app.quit();

    // Restarted with the provider still down and nothing saved: the offline view.
    app = await startApp(home);
    await app.painted('app-offline');
    await sleep(1500);
    await app.shot('app-offline');
    fake = await startFakeProvider({ port });
    await app.focus();
    await app.key('Return'); // Try again has the focus
    await until('the catalogue', () => fake.requests.some((r) => r.route === 'get_series'), 20000);
    const signin = fake.requests.find((r) => r.route === 'signin');
    assert.match(signin.url, /username=user&password=pass(&|$)/, 'the address was tidied and the password trimmed');
    await sleep(2000);
    await app.shot('app-home-desktop');
    assert.doesNotMatch(app.log(), /page\[error\]/, 'no page errors reached the log');
    await app.quit();

    const seen = fake.requests.length;
    app = await startApp(home);
    await app.painted('app-restart-saved');
    await sleep(2000);
    await app.shot('app-restart-saved');
    assert.equal(fake.requests.slice(seen).some((r) => r.route === 'get_live_streams'), false, 'a young saved list opens without asking the provider');
    await app.quit();
  } finally {
    if (fake) await fake.close();
    rmSync(home, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
  }
});
