// Sign-in journeys in the real browser against the fake provider: first start, connecting in
// both layouts, a refused login, an unreachable provider with and without a saved copy,
// switching layout, and names that try to be markup. Each journey keeps a screenshot.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { openPage, shutdown } from './harness/index.js';
import { startFakeProvider } from '../fake/server.js';
import { makePanelData } from '../fake/data.js';

const SHOTS = process.env.ZARVIN_SHOTS || fileURLToPath(new URL('../../build/shots/', import.meta.url));
mkdirSync(SHOTS, { recursive: true });
const VIEW = { width: 1440, height: 900 };

const opened = [];
after(async () => {
  for (const a of opened) await a.close().catch(() => {});
  await shutdown();
});

async function open(options = {}) {
  const app = await openPage(options);
  opened.push(app);
  await app.page.setViewportSize(VIEW);
  return app;
}

const shot = (app, name) => app.page.screenshot({ path: path.join(SHOTS, name + '.png') });
const text = (app, sel) => app.page.$eval(sel, (el) => el.textContent);
const focused = (app) => app.page.evaluate(() => { const el = document.querySelector('.is-focused'); return el && el.getAttribute('data-focus-id'); });

async function signIn(app, { host, username = 'user', password = 'pass' }) {
  const p = app.page;
  await p.fill('#field-host', host);
  await p.fill('#field-username', username);
  await p.fill('#field-password', password);
  await p.click('[data-focus-id="connect"]');
}

/** What the fake panel holds, counted independently of the page: channels less radio, films, series, stations. */
function expectedCounts() {
  const d = makePanelData();
  const radioCats = new Set(d.categories.live.filter((c) => /\bradio\b|\bfm\b/i.test(c.category_name)).map((c) => String(c.category_id)));
  const radio = d.streams.live.filter((s) => radioCats.has(String(s.category_id))).length;
  return { tv: d.streams.live.length - radio, radio, films: d.streams.movie.length, series: d.streams.series.length };
}

async function freePort() {
  const f = await startFakeProvider();
  const port = f.port;
  await f.close();
  return port;
}

test('first start shows sign-in alone; connecting lands on home with the counts', async () => {
  const fake = await startFakeProvider();
  try {
    const app = await open();
    const p = app.page;
    await p.waitForSelector('.sheet.signin');
    assert.equal(await p.$eval('.app', (el) => el.hasAttribute('data-bare')), true, 'no sidebar or header on the first run');
    assert.equal(await p.$('[data-focus-id="cancel"]'), null, 'nothing to cancel back to');
    assert.ok(await p.$('[data-focus-id="try-demo"]'));
    await signIn(app, { host: `127.0.0.1:${fake.port}/`, password: 'pass ' });
    await p.waitForSelector('[data-view="home"] .dnow-stats');
    const want = expectedCounts();
    const counts = await p.$$eval('.dnow-stat', (els) => Object.fromEntries(els.map((e) => [e.dataset.section, e.querySelector('.dnow-stat-count').textContent])));
    assert.deepEqual(counts, { live: `${want.tv} channels`, movie: `${want.films} films`, series: `${want.series} series` });
    assert.equal(await text(app, '#toast'), 'Playlist connected');
    const saved = await p.evaluate(() => JSON.parse(localStorage.getItem('zarvin.settings.v1')));
    const prof = saved.profiles[0];
    assert.equal(prof.host, `http://127.0.0.1:${fake.port}`);
    assert.equal(prof.name, '127.0.0.1');
    assert.equal(prof.username, 'user');
    assert.equal(await p.$eval('.app', (el) => el.hasAttribute('data-bare')), false);
    assert.match(await text(app, '.dhead-chip .chip-line'), /^Ends /);
    assert.deepEqual(app.errors, []);
    await shot(app, 'signin-desktop-home');
  } finally { await fake.close(); }
});

test('TV layout: connecting lands on the launcher; arrows, OK and Back move through it', async () => {
  const fake = await startFakeProvider();
  try {
    const app = await open({ storage: { 'zarvin.layout': 'tv' } });
    const p = app.page;
    await p.waitForSelector('.sheet.signin');
    await shot(app, 'signin-tv-form');
    await signIn(app, { host: `http://127.0.0.1:${fake.port}` });
    await p.waitForSelector('[data-view="launcher"] .home9-tile');
    const want = expectedCounts();
    const tiles = await p.$$eval('.home9-tile', (els) => els.map((e) => [e.dataset.section, e.querySelector('.l9-count').textContent]));
    assert.deepEqual(tiles, [['live', `${want.tv} channels`], ['movie', `${want.films} films`], ['series', `${want.series} series`], ['radio', `${want.radio} stations`]]);
    assert.equal(await p.$eval('.l9-tiles', (el) => el.dataset.count), '4');
    await shot(app, 'signin-tv-launcher');

    assert.equal(await focused(app), 'launch-live');
    const steps = [
      ['ArrowRight', 'launch-movie'],
      ['ArrowRight', 'launch-series'],
      ['ArrowDown', null], // somewhere in the action row
      ['ArrowUp', 'launch-series'],
    ];
    for (const [key, want2] of steps) {
      await p.keyboard.press(key);
      const now = await focused(app);
      if (want2) assert.equal(now, want2, key);
      else assert.match(now, /^launch-(refresh|playlists|search|language|fullscreen|settings|exit)$/);
    }
    await p.keyboard.press('Enter');
    await p.waitForSelector('[data-view="browse"] .coming');
    assert.equal(await p.$eval('.side-item[data-nav="series"]', (el) => el.hasAttribute('data-current')), true);
    assert.equal(await text(app, '.tvh-pill'), 'Series');
    await p.keyboard.press('ArrowLeft'); // into the sidebar, which opens while it holds focus
    assert.match(await focused(app), /^nav-/);
    assert.equal(await p.$eval('.sidebar', (el) => el.hasAttribute('data-open')), true);
    await p.keyboard.press('Escape');
    await p.waitForSelector('[data-view="launcher"]');
    await p.keyboard.press('Escape'); // at the root Back does nothing and never closes the program
    assert.equal(app.host.commands.some((c) => c.cmd === 'app.exit'), false);
    assert.ok(await p.$('[data-view="launcher"]'));
  } finally { await fake.close(); }
});

test('a refused login shows the provider\'s message and keeps the form', async () => {
  const fake = await startFakeProvider();
  try {
    const app = await open();
    const p = app.page;
    await p.waitForSelector('.sheet.signin');
    await signIn(app, { host: `http://127.0.0.1:${fake.port}`, password: 'wrong' });
    await p.waitForSelector('.notice:not([hidden])');
    assert.equal(await text(app, '.notice'), 'Your provider did not accept that username and password. Check them and try again.');
    assert.equal(await text(app, '[data-focus-id="connect"]'), 'Connect');
    assert.equal(await p.inputValue('#field-username'), 'user');
    await shot(app, 'signin-refused');
    await p.waitForTimeout(600); // a second press of the same button within 500 ms counts as one
    await p.click('[data-focus-id="connect"]');
    for (let waited = 0; fake.requests.filter((r) => r.route === 'signin').length < 2; waited += 50) {
      assert.ok(waited < 10000, 'Connect again signs in again');
      await p.waitForTimeout(50);
    }
    await p.waitForFunction(() => document.querySelector('[data-focus-id="connect"]').textContent === 'Connect' && !document.querySelector('.notice').hidden);
    const saved = await p.evaluate(() => JSON.parse(localStorage.getItem('zarvin.settings.v1')).profiles);
    assert.equal(saved.length, 1, 'trying again from the same form keeps one profile');

    await p.fill('#field-host', 'panel.example.net');
    await p.fill('#field-username', '');
    await p.waitForTimeout(600); // a second press of the same button within 500 ms counts as one
    await p.click('[data-focus-id="connect"]');
    assert.equal(await text(app, '.notice'), 'Enter the username your provider gave you.');
    assert.equal(await p.inputValue('#field-host'), 'http://panel.example.net', 'the tidied address is shown');
  } finally { await fake.close(); }
});

test('unreachable provider: the saved copy with a toast, else the offline view whose Try again works', async () => {
  const fake = await startFakeProvider();
  const port = fake.port;
  const app = await open();
  const p = app.page;
  try {
    await p.waitForSelector('.sheet.signin');
    await signIn(app, { host: `http://127.0.0.1:${port}` });
    await p.waitForSelector('[data-view="home"] .dnow-stats');
    // Wait for the saved copy, then make it older than the 12 hours a copy is used unasked.
    await p.waitForFunction(() => new Promise((resolve) => {
      const req = indexedDB.open('zarvin', 1);
      req.onsuccess = () => {
        const tx = req.result.transaction('catalogue', 'readwrite');
        const store = tx.objectStore('catalogue');
        const cur = store.openCursor();
        let aged = false;
        cur.onsuccess = () => {
          const c = cur.result;
          if (!c) return;
          if (!String(c.key).endsWith(':guide')) { c.update({ ...c.value, cachedAt: Date.now() - 13 * 3600e3 }); aged = true; }
          c.continue();
        };
        tx.oncomplete = () => { req.result.close(); resolve(aged); };
        tx.onerror = () => resolve(false);
      };
      req.onerror = () => resolve(false);
    }), null, { timeout: 10000 });
  } finally { await fake.close(); }

  await p.reload();
  await p.waitForSelector('[data-view="home"] .dnow-stats');
  await p.waitForFunction(() => document.querySelector('#toast').hasAttribute('data-show'));
  assert.equal(await text(app, '#toast'), 'Could not reach your provider. Showing the list saved last time.');
  const want = expectedCounts();
  assert.equal(await text(app, '.dnow-stat[data-section="live"] .dnow-stat-count'), `${want.tv} channels`);
  await shot(app, 'unreachable-saved-copy');

  // Another device with the same login and nothing saved: the offline view.
  const settings = await p.evaluate(() => localStorage.getItem('zarvin.settings.v1'));
  const other = await open({ storage: { 'zarvin.settings.v1': settings } });
  const q = other.page;
  await q.waitForSelector('.offline');
  assert.equal(await q.$eval('.offline h1', (el) => el.textContent), 'Cannot reach your provider');
  assert.match(await q.$eval('.offline-detail', (el) => el.textContent), /reach/i);
  assert.equal(await focused(other), 'offline-retry');
  await shot(other, 'unreachable-offline');
  const back = await startFakeProvider({ port });
  try {
    await q.keyboard.press('Enter');
    await q.waitForSelector('[data-view="home"] .dnow-stats');
    assert.equal(await q.$('.offline'), null);
  } finally { await back.close(); }
});

test('switching layout in storage and restarting gives the other layout', async () => {
  const fake = await startFakeProvider();
  try {
    const app = await open();
    const p = app.page;
    await p.waitForSelector('.sheet.signin');
    await signIn(app, { host: `http://127.0.0.1:${fake.port}` });
    await p.waitForSelector('[data-view="home"]');
    assert.equal(await p.$eval('html', (el) => el.dataset.layout), 'desktop');
    await p.evaluate(() => localStorage.setItem('zarvin.layout', 'tv'));
    await p.reload();
    await p.waitForSelector('[data-view="launcher"] .home9-tile');
    assert.equal(await p.$eval('html', (el) => el.dataset.layout), 'tv');
    assert.equal(await p.$('.dhead'), null);
    await p.evaluate(() => localStorage.setItem('zarvin.layout', 'desktop'));
    await p.reload();
    await p.waitForSelector('[data-view="home"] .dnow');
    assert.ok(await p.$('.dhead'));
  } finally { await fake.close(); }
});

test('the demo opens without a provider; a section the provider did not send is reported', async () => {
  const app = await open({ storage: { 'zarvin.layout': 'tv' } });
  const p = app.page;
  await p.waitForSelector('.sheet.signin');
  await p.click('[data-focus-id="try-demo"]');
  await p.waitForSelector('[data-view="launcher"] .home9-tile');
  const tiles = await p.$$eval('.home9-tile', (els) => els.map((e) => [e.dataset.section, e.querySelector('.l9-count').textContent]));
  assert.deepEqual(tiles, [['live', '4 channels'], ['movie', '3 films'], ['series', 'No series']]);
  assert.equal(await p.$eval('.home9-tile[data-section="series"]', (el) => el.hasAttribute('data-empty')), true);
  assert.equal(await p.$eval('.l9-playlist strong', (el) => el.textContent), 'Zarvin demo');

  const fake = await startFakeProvider({ faults: { get_vod_streams: { status: 500 } } });
  try {
    const other = await open();
    const q = other.page;
    await q.waitForSelector('.sheet.signin');
    await signIn(other, { host: `http://127.0.0.1:${fake.port}` });
    await q.waitForSelector('[data-view="home"] .dnow');
    await q.waitForFunction(() => document.querySelector('#toast').textContent.startsWith('Your provider did not send'), null, { timeout: 8000 });
    assert.equal(await text(other, '#toast'), 'Your provider did not send the films list this time. Everything else is ready.');
  } finally { await fake.close(); }
});

test('Refresh on the launcher reloads from the provider and says so', async () => {
  const fake = await startFakeProvider();
  try {
    const settings = { profiles: [{ id: 'p1', kind: 'xtream', name: 'Den', host: fake.url, username: 'user', password: 'pass', url: '' }], activeProfileId: 'p1' };
    const app = await open({ storage: { 'zarvin.layout': 'tv', 'zarvin.settings.v1': settings } });
    const p = app.page;
    await p.waitForSelector('[data-view="launcher"] .home9-tile');
    const signIns = () => fake.requests.filter((r) => r.route === 'signin').length;
    const before = signIns();
    await p.click('[data-focus-id="launch-refresh"]');
    await p.waitForFunction(() => document.querySelector('#toast').textContent === 'Catalogue up to date', null, { timeout: 10000 });
    assert.equal(signIns(), before + 1);
    assert.ok(await p.$('[data-view="launcher"] .home9-tile'));
  } finally { await fake.close(); }
});

const HOSTILE = [
  '<img src=x onerror="window.__pwned=1">',
  '<script>window.__pwned=2</script>',
  'قناة الجزيرة HD',
  '🔥 FIRE TV 🔥 ',
  '"quoted" & \'amp\' </div>',
  '\u202Eevil\u202C NEWS',
];

/** A panel in the test itself whose every name tries to be markup. */
function hostilePanel(target) {
  const q = target.searchParams;
  const action = q.get('action') || '';
  const now = Math.floor(Date.now() / 1000);
  const json = (v) => ({ status: 200, headers: { 'content-type': 'application/json' }, body: JSON.stringify(v) });
  if (!action) {
    return json({ user_info: { auth: 1, username: 'u', status: 'Active', exp_date: String(now + 3 * 86400 + 3600), max_connections: '1', active_cons: '0' }, server_info: { url: target.hostname, port: '80' } });
  }
  if (action === 'get_live_categories') return json([{ category_id: '1', category_name: '<b>UK</b> | <img src=y onerror="window.__pwned=3">' }]);
  if (action === 'get_vod_categories') return json([{ category_id: '2', category_name: '<i>Films</i>' }]);
  if (action === 'get_series_categories') return json([]);
  if (action === 'get_live_streams') return json(HOSTILE.map((name, i) => ({ num: i + 1, name, stream_id: i + 1, category_id: '1', stream_icon: 'javascript:window.__pwned=4', added: String(now - i) })));
  if (action === 'get_vod_streams') return json([{ num: 1, name: '<svg onload="window.__pwned=5">', stream_id: 50, category_id: '2', added: String(now), rating: '7.5', stream_icon: '' }]);
  if (action === 'get_series') return json([]);
  return json([]);
}

for (const layout of ['desktop', 'tv']) {
  test(`names that hold markup, right-to-left text and emoji show as text (${layout})`, async () => {
    const app = await open({ storage: layout === 'tv' ? { 'zarvin.layout': 'tv' } : {}, proxy: hostilePanel });
    const p = app.page;
    await p.waitForSelector('.sheet.signin');
    await p.fill('#field-name', '<img src=z onerror="window.__pwned=6">');
    await signIn(app, { host: 'http://panel.test:8080', username: 'u', password: 'p' });
    await p.waitForSelector(layout === 'tv' ? '.home9-tile' : '.dnow');
    await p.waitForTimeout(300);
    const page = await p.evaluate(() => ({
      pwned: window.__pwned,
      handlers: document.querySelectorAll('[onerror],[onload]').length,
      scripts: [...document.querySelectorAll('#content script, .app script')].length,
      text: document.body.innerText,
    }));
    assert.equal(page.pwned, undefined);
    assert.equal(page.handlers, 0);
    assert.equal(page.scripts, 0);
    if (layout === 'desktop') {
      assert.ok(page.text.includes('<img src=x onerror="window.__pwned=1">'), 'a channel named as markup shows those characters');
      assert.ok(page.text.includes('<script>window.__pwned=2</script>'));
      assert.ok(page.text.includes('قناة الجزيرة'));
      assert.ok(page.text.includes('Fire TV'), 'the emoji decoration is dropped and the capitals tidied');
      assert.ok(page.text.includes('<svg onload="window.__pwned=5">'));
      assert.equal(await p.$eval('.dhead-chip .chip-name', (el) => el.textContent), '<img src=z onerror="window.__pwned=6">');
      assert.equal(await text(app, '.dhead-chip .chip-line'), '3 days left');
      assert.equal(await p.$eval('.dhead-chip', (el) => el.dataset.state), 'warn');
      assert.equal(await p.$eval('.dside-item[data-nav="radio"]', (el) => el.hidden), true, 'no radio categories, no Radio entry');
    } else {
      assert.ok(page.text.includes('<img src=z onerror="window.__pwned=6">'), 'the playlist name shows as typed');
    }
    assert.deepEqual(app.errors, []);
    await shot(app, `hostile-names-${layout}`);
  });
}
