// Starting, closing and starting again: the single instance, the close handshake with
// the page, the shutdown order, and the window's placement and full screen.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { existsSync, readFileSync, readdirSync, statSync } from 'node:fs';
import { join } from 'node:path';
import {
  binary, launch, makeHome, startXvfb, grabScreen, windowId, windowInfo, mpvPids, pidAlive, waitFor, sleep,
} from './app/driver.js';

const x = await startXvfb();
after(() => x.stop());
const xenv = { ...process.env, DISPLAY: x.display };

/** Log timestamps are local time to the millisecond. */
function stamp(line) {
  const m = line.match(/^(\d{4})-(\d\d)-(\d\d) (\d\d):(\d\d):(\d\d)\.(\d{3}) /);
  return new Date(+m[1], m[2] - 1, +m[3], +m[4], +m[5], +m[6], +m[7]).getTime();
}

function listFiles(dir) {
  const out = [];
  const walk = (d) => {
    for (const name of readdirSync(d)) {
      const p = join(d, name);
      const st = statSync(p);
      if (st.isDirectory()) walk(p); else out.push(`${p}:${st.size}:${st.mtimeMs}`);
    }
  };
  if (existsSync(dir)) walk(dir);
  return out.sort();
}

test('a second start raises the first window and exits without writing anything', async (t) => {
  const home = makeHome(x.display);
  const app = await launch(home);
  t.after(async () => { await app.end(); home.remove(); });
  await app.open('probe.html');
  const id = windowId(x.display);
  execFileSync('xdotool', ['windowunmap', '--sync', id], { env: xenv });
  assert.equal(windowInfo(x.display, id).viewable, false);

  const before = listFiles(home.dataDir);
  const second = spawnSync(binary, [], { env: home.env, timeout: 20000 });
  assert.equal(second.status, 0);
  assert.equal(second.stdout.length + second.stderr.length, 0, `${second.stdout}${second.stderr}`);
  await waitFor('the first window to come back', () => windowInfo(x.display, id).viewable, 5000);
  assert.deepEqual(listFiles(home.dataDir), before);
  assert.ok(app.alive());
  grabScreen(x.display, 'app-lifecycle-raise');
});

// Closes through the window's own close path (SIGTERM takes it, like the close button)
// and returns how long it took until the host logged that the window was gone.
async function closeAndTime(app, home) {
  const t0 = Date.now();
  process.kill(app.pid, 'SIGTERM');
  await app.exited(15000);
  const line = home.log().split('\n').find((l) => l.endsWith('window closed; shutting down'));
  assert.ok(line, home.log());
  return stamp(line) - t0;
}

test('closing asks the page first: an answer closes at once, silence after 1.2 s; then the shutdown lines and mpv is gone', async (t) => {
  for (const answers of [true, false]) {
    const home = makeHome(x.display);
    const app = await launch(home);
    t.after(async () => { await app.end(); home.remove(); });
    await app.open('probe.html');
    await app.exec((a) => { window.answerClose = a; }, answers);
    await app.call('window.state');
    const pids = mpvPids(home.log());
    assert.equal(pids.length, 1, 'mpv started ahead of need');
    const took = await closeAndTime(app, home);
    if (answers) assert.ok(took < 1000, `closed after ${took} ms with an answering page`);
    else assert.ok(took >= 1190 && took < 3000, `closed after ${took} ms with a silent page`);

    const lines = home.log().trimEnd().split('\n').map((l) => l.slice(24));
    const from = lines.indexOf('window closed; shutting down');
    assert.ok(from > 0);
    // Only the player and the proxy speak after the window is gone.
    for (const l of lines.slice(from + 1)) assert.match(l, /^(mpv|player|proxy): /, lines.slice(from).join('\n'));
    assert.equal(pidAlive(pids[0]), false, 'mpv outlived the host');
    assert.equal(existsSync(join(home.env.XDG_RUNTIME_DIR, 'zarvin', 'instance.sock')), false);
    await app.end();
  }
});

test('placement and full screen survive a restart, and leaving full screen restores the window', async (t) => {
  const home = makeHome(x.display);
  let app;
  t.after(async () => { await app?.end(); home.remove(); });
  app = await launch(home);
  await app.open('probe.html');
  let win = windowInfo(x.display, windowId(x.display));
  assert.deepEqual([win.x, win.y, win.width, win.height], [280, 110, 1360, 860], 'first start: centred 1360 x 860');

  execFileSync('xdotool', ['windowmove', '--sync', windowId(x.display), '100', '60'], { env: xenv });
  execFileSync('xdotool', ['windowsize', '--sync', windowId(x.display), '1200', '700'], { env: xenv });
  await sleep(300);
  assert.deepEqual(await app.call('window.fullscreen', { on: true }), { on: true });
  assert.deepEqual(await app.call('window.fullscreen', { on: true }), { on: true });
  const events = await app.exec(() => window.hostEvents.filter((e) => e.event === 'window.fullscreen'));
  assert.deepEqual(events.map((e) => e.data), [{ on: true }], 'one event per change');
  await waitFor('full screen', () => windowInfo(x.display, windowId(x.display)).width === 1920, 5000);
  await closeAndTime(app, home);
  await app.end();
  const saved = JSON.parse(readFileSync(join(home.dataDir, 'window.json'), 'utf8'));
  assert.deepEqual(saved, { Left: 100, Top: 60, Right: 1300, Bottom: 760, Maximized: false, Fullscreen: true });

  app = await launch(home);
  await app.open('probe.html');
  assert.deepEqual(await app.call('window.state'), { fullscreen: true });
  win = windowInfo(x.display, windowId(x.display));
  assert.deepEqual([win.x, win.y, win.width, win.height], [0, 0, 1920, 1080]);
  grabScreen(x.display, 'app-lifecycle-fullscreen');
  assert.deepEqual(await app.call('window.fullscreen'), { on: false });
  await waitFor('the window back where it was', () => {
    const w = windowInfo(x.display, windowId(x.display));
    return w.x === 100 && w.y === 60 && w.width === 1200 && w.height === 700;
  }, 5000);
  assert.equal(home.log().split('window: full screen').length - 1, 3);
});

test('a corrupt window.json opens the default window', async (t) => {
  const home = makeHome(x.display);
  t.after(() => home.remove());
  execFileSync('mkdir', ['-p', home.dataDir]);
  for (const content of ['{"Left": 10, "Top": ', '{"Left":0,"Top":0,"Right":399,"Bottom":600}',
    '{"Left":-5000,"Top":-5000,"Right":-4000,"Bottom":-4000,"Fullscreen":true}']) {
    execFileSync('sh', ['-c', 'printf %s "$1" > "$2"', 'sh', content, join(home.dataDir, 'window.json')]);
    const app = await launch(home);
    try {
      await app.open('probe.html');
      const win = windowInfo(x.display, windowId(x.display));
      assert.deepEqual([win.x, win.y, win.width, win.height], [280, 110, 1360, 860], content);
    } finally {
      await app.end();
    }
  }
});

test('outside debug mode the automation switch is ignored: WebDriver gets no session', async (t) => {
  const home = makeHome(x.display);
  t.after(() => home.remove());
  home.env.ZARVIN_DEBUG = 'true';  // anything but exactly "1" is off
  await assert.rejects(launch(home, { sessionTimeoutMs: 12000 }));
  // The app itself did start and show its window; it just would not be driven.
  assert.match(home.log(), /Zarvin 1\.7\.0 \(.*\) starting/);
});
