// The real executable under Xvfb: the page's host objects, the bridge, the page's
// files on zarvin://app, and recovery when the page's web process dies.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { launch, makeHome, startXvfb, grabScreen, waitFor } from './app/driver.js';

let x, home, app;

before(async () => {
  x = await startXvfb();
  home = makeHome(x.display);
  app = await launch(home);
  await app.open('probe.html');
});

after(async () => {
  if (app) await app.end();
  x?.stop();
  home?.remove();
});

test('the first script sees ZarvinHost and chrome.webview, and the page cannot replace them', async () => {
  const first = await app.exec(() => window.firstSight);
  assert.deepEqual(first, { host: 'object', platform: 'linux', postMessage: 'function', addEventListener: 'function' });

  const after = await app.exec(() => {
    const before = JSON.stringify(window.ZarvinHost);
    try { window.ZarvinHost = { platform: 'evil' }; } catch {}
    try { window.ZarvinHost.platform = 'evil'; } catch {}
    try { window.chrome.webview = null; } catch {}
    try { delete window.chrome; } catch {}
    return { same: JSON.stringify(window.ZarvinHost) === before, host: window.ZarvinHost, keys: Object.keys(window.ZarvinHost),
      webview: typeof chrome.webview.postMessage };
  });
  assert.equal(after.same, true);
  assert.equal(after.webview, 'function');
  assert.deepEqual(after.keys, ['build', 'debug', 'platform', 'proxy', 'version']);
  assert.equal(after.host.debug, true);
  assert.match(after.host.proxy, /^http:\/\/127\.0\.0\.1:\d+\/[^/]+\/proxy$/);
});

test('app.info answers through the bridge', async () => {
  const info = await app.call('app.info');
  assert.equal(info.platform, 'linux');
  assert.equal(info.dataDir, home.dataDir);
  assert.equal(info.logDir, `${home.dataDir}/logs`);
  assert.equal(info.portable, false);
  assert.match(info.webview, /^2\.\d+\.\d+$/);
  assert.equal(info.version, '1.7.0');
  // The page's secrets are sealed by the host and opened again.
  const sealed = await app.call('secret.protect', { text: 'hunter2' });
  assert.ok(!JSON.stringify(sealed).includes('hunter2'));
  assert.deepEqual(await app.call('secret.unprotect', sealed), { text: 'hunter2' });
  // The log command reaches the host log, cut to 4000 bytes.
  await app.run(() => chrome.webview.postMessage(JSON.stringify({ cmd: 'log', args: { level: 'info', message: 'x'.repeat(4100) } })));
  await app.call('window.state');
  assert.ok(home.log().includes(`page[info]: ${'x'.repeat(4000)}\u2026\n`));
});

test('the page files come with their headers; the policy names the proxy port', async () => {
  const seen = await app.run(async () => {
    const get = async (path) => {
      const r = await fetch(path);
      return { status: r.status, type: r.headers.get('content-type'), csp: r.headers.get('content-security-policy'),
        cache: r.headers.get('cache-control'), nosniff: r.headers.get('x-content-type-options'), body: (await r.text()).slice(0, 9) };
    };
    return { page: await get('/js/../index.html'), missing: await get('/no/such/file.js'), folder: await get('/js/'),
      script: await get('/probe.js'), proxy: ZarvinHost.proxy };
  });
  const port = new URL(seen.proxy).port;
  assert.equal(seen.page.status, 200);
  assert.equal(seen.page.type, 'text/html; charset=utf-8');
  assert.match(seen.page.csp, new RegExp(`; connect-src 'self' http://127\\.0\\.0\\.1:${port}; `));
  assert.equal(seen.page.cache, 'no-store');
  assert.equal(seen.page.nosniff, 'nosniff');
  for (const r of [seen.missing, seen.folder]) {
    assert.equal(r.status, 404);
    assert.equal(r.body, 'Not found');
    assert.equal(r.type, 'text/plain; charset=utf-8');
  }
  assert.equal(seen.script.type, 'text/javascript; charset=utf-8');
  assert.equal(seen.script.csp, null);
});

test('a page that floods the bridge is served in order and the host keeps answering', async () => {
  const last = await app.run(async () => {
    for (let i = 0; i < 5000; i++) chrome.webview.postMessage(JSON.stringify({ cmd: 'log', args: { level: 'flood', message: String(i) } }));
    chrome.webview.postMessage('not json at all');
    chrome.webview.postMessage({ not: 'text' });
    return window.hostCall('window.state');
  });
  assert.deepEqual(last, { fullscreen: false });
  const flood = home.log().split('\n').filter((l) => l.includes('page[flood]: ')).map((l) => Number(l.split('page[flood]: ')[1]));
  assert.equal(flood.length, 5000);
  assert.ok(flood.every((v, i) => v === i), 'in the order sent');
  assert.match(home.log(), /bridge: unreadable message \(15 bytes\)/);
});

test('a dead web process stops playback and reloads the page', async () => {
  // WebDriver drops its session with the crashed page, so the reloaded page reports
  // itself through the host log instead.
  grabScreen(x.display, 'app-shell');
  const loaded = () => home.log().split('page[info]: probe loaded zarvin://app/probe.html').length - 1;
  assert.equal(loaded(), 1);
  const web = execFileSync('pgrep', ['-P', String(app.pid), '-f', 'WebKitWebProcess']).toString().trim().split('\n');
  for (const pid of web) process.kill(Number(pid), 'SIGKILL');
  await waitFor('the crash line', () => home.log().includes('webkit: process failed (kind 1)'));
  await waitFor('the page to load again', () => loaded() === 2);
  assert.ok(app.alive());
});
