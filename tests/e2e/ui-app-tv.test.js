// The real app in the TV layout: a viewer who picked it finds it again after a restart, and
// moves through the TV screens with arrows, OK and Back only. WebKitGTK under Xvfb, driven
// through WebDriver's key actions, against the fake provider on 127.0.0.1.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import { binary, launch, makeHome, startXvfb, grabScreen, waitFor } from './app/driver.js';
import { startFakeProvider } from '../fake/server.js';

const KEY = { left: '\uE012', up: '\uE013', right: '\uE014', down: '\uE015', enter: '\uE007', escape: '\uE00C' };
const HAVE = existsSync(binary) && existsSync('/usr/bin/Xvfb');

let x, home, app, fake;

before(async () => {
  if (!HAVE) return;
  fake = await startFakeProvider({ sizes: { live: 25, movie: 30, series: 9 } });
  x = await startXvfb();
  home = makeHome(x.display);
  // Xvfb has no GPU: composited layers never reach the screen there.
  home.env.WEBKIT_DISABLE_COMPOSITING_MODE = '1';
});

after(async () => {
  if (app) await app.end();
  x?.stop();
  home?.remove();
  if (fake) await fake.close();
});

/** What the viewer is on: the layout, the view, and the focused control. */
function where() {
  const el = document.activeElement;
  const content = document.querySelector('#content');
  return {
    layout: document.documentElement.dataset.layout,
    view: content ? content.getAttribute('data-view') : null,
    coming: (document.querySelector('[data-coming]') || {}).dataset?.coming || null,
    focus: el ? el.getAttribute('data-focus-id') : null,
    ring: el ? el.classList.contains('is-focused') : false,
    sidebarOpen: !!document.querySelector('.sidebar[data-open]'),
  };
}

async function settle(what, check) {
  let last = null;
  try {
    return await waitFor(what, async () => { last = await app.exec(where); return check(last) ? last : null; }, 10000, 100);
  } catch (err) {
    throw new Error(`${err.message}; last seen ${JSON.stringify(last)}`);
  }
}

test('the TV layout chosen in storage survives a restart, and arrows, OK and Back walk its screens', { skip: !HAVE && `needs ${binary} and Xvfb`, timeout: 120000 }, async () => {
  app = await launch(home);
  await settle('the sign-in screen', (w) => w.view === 'signin');
  assert.equal((await app.exec(where)).layout, 'desktop', 'a first start is laid out for the desktop');

  // The account goes in through the page's own profile store, the way the form saves it.
  await app.run(async (profile) => {
    const m = await import('./js/core/profiles.js');
    m.saveProfile(profile);
  }, { kind: 'xtream', name: 'Fake panel', host: fake.url, username: fake.username, password: fake.password });
  // The host seals the password before it is stored; wait for that, then start the page again.
  await waitFor('the sealed password', () => app.exec(() => {
    const r = JSON.parse(localStorage.getItem('zarvin.settings.v1') || '{}');
    return (r.profiles || []).some((p) => p.passwordProtected);
  }));
  await app.exec(() => { setTimeout(() => location.reload(), 0); });
  await settle('the desktop home', (w) => w.layout === 'desktop' && w.view === 'home');
  await waitFor('the catalogue', () => fake.requests.some((r) => r.route === 'get_series'), 20000);
  const stored = await app.exec(() => JSON.parse(localStorage.getItem('zarvin.settings.v1')).profiles);
  assert.deepEqual(stored.map((p) => p.password), [''], 'the password is not stored in clear');

  await app.exec(() => localStorage.setItem('zarvin.layout', 'tv'));
  assert.equal((await app.exec(where)).layout, 'desktop', 'the layout changes at the next start, not mid-session');
  await app.end();
  app = null;

  // Same home: the saved account, its catalogue and the layout choice are all still there.
  app = await launch(home);
  await settle('the TV launcher', (w) => w.layout === 'tv' && w.view === 'launcher');
  const tiles = await waitFor('the launcher tiles', () => app.exec(() => {
    const row = [...document.querySelectorAll('.home9-tile')];
    return row.length ? row.map((b) => ({ id: b.dataset.section, count: b.querySelector('.l9-count').textContent })) : null;
  }), 20000);
  const n = (id) => Number((tiles.find((t) => t.id === id)?.count.match(/\d[\d,.\s]*/) || ['NaN'])[0].replace(/\D/g, ''));
  assert.deepEqual(tiles.map((t) => t.id), ['live', 'movie', 'series', 'radio']);
  assert.equal(n('live') + n('radio'), fake.data.streams.live.length, 'every channel is a TV channel or a station');
  assert.ok(n('radio') > 0 && n('live') > 0);
  assert.equal(n('movie'), fake.data.streams.movie.length);
  assert.equal(n('series'), fake.data.streams.series.length);
  const playlist = await app.exec(() => document.querySelector('.l9-playlist strong')?.textContent);
  assert.equal(playlist, 'Fake panel');

  // Keys only from here: the launcher opens on Live TV.
  await settle('focus on Live TV', (w) => w.focus === 'launch-live' && w.ring);
  await app.keys(KEY.right);
  await settle('focus on Films', (w) => w.focus === 'launch-movie' && w.ring);
  await app.keys(KEY.right, KEY.right);
  await settle('focus on Radio', (w) => w.focus === 'launch-radio');
  await app.keys(KEY.left, KEY.left);
  await settle('back on Films', (w) => w.focus === 'launch-movie');

  // OK opens the section; Back returns to the launcher.
  await app.keys(KEY.enter);
  const films = await settle('the Films screen', (w) => w.view === 'browse' && w.coming === 'movie');
  assert.equal(films.layout, 'tv');
  assert.ok(films.focus, 'focus lands inside the new screen');
  assert.equal(await app.exec(() => !!document.activeElement.closest('#content')), true);
  await app.keys(KEY.escape);
  await settle('the launcher again', (w) => w.view === 'launcher' && /^launch-/.test(w.focus || ''));

  // Down leaves the tiles for the action bar; OK on Settings, then Back.
  await app.keys(KEY.down);
  const bar = await settle('the action bar', (w) => /^launch-/.test(w.focus || '') && !/^launch-(live|movie|series|radio)$/.test(w.focus));
  assert.ok(bar.ring);
  let guard = 0;
  while ((await app.exec(where)).focus !== 'launch-settings' && guard++ < 8) await app.keys(KEY.right);
  await settle('focus on Settings', (w) => w.focus === 'launch-settings');
  await app.keys(KEY.enter);
  await settle('the Settings screen', (w) => w.view === 'settings');
  await app.keys(KEY.escape);
  await settle('the launcher after Settings', (w) => w.view === 'launcher');

  // In a section the rail sits at the left edge and opens only while it holds focus.
  await app.keys(KEY.right, KEY.enter);
  await settle('the Films screen again', (w) => w.view === 'browse' && w.coming === 'movie' && w.focus === 'coming-back');
  await app.keys(KEY.left);
  await settle('the open rail', (w) => /^nav-/.test(w.focus || '') && w.sidebarOpen);
  await app.keys(KEY.right);
  await settle('the page, rail closed', (w) => w.focus && !/^nav-/.test(w.focus) && !w.sidebarOpen);
  await app.keys(KEY.left);
  await settle('the rail again', (w) => /^nav-/.test(w.focus || '') && w.sidebarOpen);
  // Up and Down walk the rail to Live TV, whichever item it opened on.
  const order = ['nav-home', 'nav-search', 'nav-live', 'nav-movie', 'nav-series', 'nav-radio', 'nav-settings'];
  for (guard = 0; guard < 10; guard++) {
    const at = order.indexOf((await app.exec(where)).focus);
    if (at === 2) break;
    await app.keys(at < 2 ? KEY.down : KEY.up);
  }
  await settle('Live TV in the rail', (w) => w.focus === 'nav-live' && w.sidebarOpen);
  await app.keys(KEY.enter);
  const live = await settle('the Live TV screen', (w) => w.view === 'live' && w.coming === 'live');
  assert.equal(live.sidebarOpen, false, 'the rail closes once focus is back in the page');
  await app.keys(KEY.escape);
  await settle('the launcher after Live TV', (w) => w.view === 'launcher' && w.focus === 'launch-live');

  // Back at the root stays at the root: the TV layout has nowhere further back to go.
  await app.keys(KEY.escape);
  await settle('still the launcher', (w) => w.view === 'launcher');
  assert.equal(app.alive(), true);

  grabScreen(x.display, 'app-tv-launcher');
  assert.doesNotMatch(home.log(), /page\[error\]/, 'no page errors reached the log');
});
