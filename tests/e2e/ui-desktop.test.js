// The desktop frame and the layers in the real browser: sidebar widths, the header search box and
// its shortcuts, the playlist chip and its menu, full-screen window buttons, Back, and the
// drop-down list's type-ahead.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { openPage, shutdown } from './harness/index.js';
import { startFakeProvider } from '../fake/server.js';

const SHOTS = process.env.ZARVIN_SHOTS || fileURLToPath(new URL('../../build/shots/', import.meta.url));
mkdirSync(SHOTS, { recursive: true });

let fake;
const opened = [];
before(async () => { fake = await startFakeProvider(); });
after(async () => {
  for (const a of opened) await a.close().catch(() => {});
  await shutdown();
  await fake.close();
});

function settingsWithTwo() {
  return {
    profiles: [
      { id: 'p1', kind: 'xtream', name: 'Living room', host: fake.url, username: 'user', password: 'pass', url: '' },
      { id: 'p2', kind: 'm3u', name: 'Kitchen', host: '', username: '', password: '', url: fake.playlistUrl },
    ],
    activeProfileId: 'p1',
    continueWatching: {},
    parental: { pinHash: null, lockedSections: [] },
    playback: {},
  };
}

async function openHome(options = {}) {
  const app = await openPage({ storage: { 'zarvin.settings.v1': settingsWithTwo(), ...(options.storage || {}) } });
  opened.push(app);
  await app.page.setViewportSize({ width: 1440, height: 900 });
  await app.page.waitForSelector(options.ready || '[data-view="home"] .dnow');
  return app;
}

const focusedId = (p) => p.evaluate(() => { const el = document.querySelector('.is-focused'); return el && el.getAttribute('data-focus-id'); });

test('the sidebar is full, a rail with names, or icons alone by window width', async () => {
  const app = await openHome();
  const p = app.page;
  const cases = [[1600, true, true], [1200, false, true], [900, false, false]];
  for (const [width, word, labels] of cases) {
    await p.setViewportSize({ width, height: 900 });
    const got = await p.evaluate(() => ({
      word: getComputedStyle(document.querySelector('.dside-word')).display !== 'none',
      labels: getComputedStyle(document.querySelector('.dside-label')).display !== 'none',
      item: document.querySelector('.dside-item').title,
    }));
    assert.deepEqual([got.word, got.labels], [word, labels], `${width} px`);
    assert.equal(got.item, 'Home', 'each entry names itself in its tooltip');
  }
  await p.setViewportSize({ width: 1440, height: 900 });
});

test('header search: shortcuts, typing opens results without taking the keyboard, Esc clears then leaves', async () => {
  const app = await openHome();
  const p = app.page;
  const before = app.host.commands.length;
  await p.keyboard.press('Control+f');
  assert.equal(await p.evaluate(() => document.activeElement.className), 'dhead-input');
  assert.equal(app.host.commands.slice(before).some((c) => c.cmd === 'window.fullscreen'), false, 'Ctrl+F is not F');
  await p.keyboard.type('ocean');
  await p.waitForSelector('[data-view="search"]');
  assert.equal(await p.evaluate(() => document.activeElement.className), 'dhead-input');
  await p.keyboard.type(' planet');
  await p.waitForFunction(() => document.activeElement.value === 'ocean planet');
  assert.equal(await p.inputValue('.dhead-input'), 'ocean planet');
  await p.keyboard.press('Escape');
  assert.equal(await p.inputValue('.dhead-input'), '');
  assert.equal(await p.evaluate(() => document.activeElement.className), 'dhead-input');
  await p.keyboard.press('Escape');
  assert.notEqual(await p.evaluate(() => document.activeElement.className), 'dhead-input');
  await p.keyboard.press('Control+k');
  assert.equal(await p.evaluate(() => document.activeElement.className), 'dhead-input');
  await p.keyboard.press('Escape');

  // Alt+Enter toggles full screen and presses nothing.
  await p.click('.dside-item[data-nav="home"]');
  await p.waitForSelector('[data-focus-id="home-stat-movie"]');
  await p.evaluate(() => document.querySelector('[data-focus-id="home-stat-movie"]').focus());
  const n = app.host.commands.length;
  await p.keyboard.press('Alt+Enter');
  const fs = await app.host.waitForCommand('window.fullscreen', { after: n });
  assert.deepEqual(fs.args, { on: true });
  assert.ok(await p.$('[data-view="home"]'), 'the focused button was not pressed');
});

test('the playlist chip opens the playlist menu; a click elsewhere closes it; choosing switches', async () => {
  const app = await openHome();
  const p = app.page;
  assert.equal(await p.$eval('.chip-name', (el) => el.textContent), 'Living room');
  assert.equal(await p.$eval('.dhead-chip', (el) => el.dataset.state), 'ok');
  assert.match(await p.$eval('.dhead-chip', (el) => el.title), /^Living room\nSubscription ends .+\nScreens: 0 of 2 in use\nClick to switch playlist$/);
  await p.click('.dhead-chip');
  await p.waitForSelector('.dmenu');
  const items = await p.$$eval('.dmenu-item', (els) => els.map((e) => [e.querySelector('.dmenu-label').textContent, e.getAttribute('aria-checked')]));
  assert.deepEqual(items, [['Living room', 'true'], ['Kitchen', 'false'], ['Add a playlist', null], ['Manage playlists', null]]);
  assert.equal(await p.$eval('.dhead-chip', (el) => el.getAttribute('aria-expanded')), 'true');
  await app.page.screenshot({ path: path.join(SHOTS, 'desktop-playlist-menu.png') });
  await p.mouse.click(700, 600);
  assert.equal(await p.$('.dmenu'), null);
  assert.equal(await p.$eval('.dhead-chip', (el) => el.getAttribute('aria-expanded')), 'false');

  await p.waitForTimeout(600);
  await p.click('.dhead-chip');
  await p.waitForSelector('.dmenu');
  await p.setViewportSize({ width: 1400, height: 880 });
  await p.waitForFunction(() => !document.querySelector('.dmenu'));
  await p.setViewportSize({ width: 1440, height: 900 });
  await p.waitForTimeout(600); // a second press of the same element within 500 ms counts as one

  await p.click('.dhead-chip');
  await p.waitForSelector('.dmenu');
  await p.click('.dmenu-item:has-text("Kitchen")');
  await p.waitForFunction(() => document.querySelector('.chip-name').textContent === 'Kitchen');
  await p.waitForSelector('[data-view="home"] .dnow');
  assert.equal(await p.evaluate(() => JSON.parse(localStorage.getItem('zarvin.settings.v1')).activeProfileId), 'p2');
});

test('full screen shows the window buttons; Esc leaves it; sections from the sidebar keep the root under them', async () => {
  const app = await openHome();
  const p = app.page;
  const visible = (sel) => p.$eval(sel, (el) => getComputedStyle(el).display !== 'none' && getComputedStyle(el).visibility !== 'hidden');
  assert.equal(await visible('[data-focus-id="head-min"]'), false);
  assert.equal(await visible('[data-focus-id="head-close"]'), false);
  await app.host.emit('window.fullscreen', { on: true });
  await p.waitForSelector('.dhead[data-fullscreen]');
  assert.equal(await visible('[data-focus-id="head-min"]'), true);
  assert.equal(await visible('[data-focus-id="head-close"]'), true);
  assert.equal(await p.$eval('[data-focus-id="head-fs"]', (el) => el.title), 'Leave full screen (F11)');
  await p.screenshot({ path: path.join(SHOTS, 'desktop-fullscreen.png') });
  let n = app.host.commands.length;
  await p.keyboard.press('Escape');
  assert.deepEqual((await app.host.waitForCommand('window.fullscreen', { after: n })).args, { on: false });
  await app.host.emit('window.fullscreen', { on: false });
  await p.waitForSelector('.dhead:not([data-fullscreen])');
  n = app.host.commands.length;
  await p.keyboard.press('Escape');
  await p.keyboard.press('Backspace');
  assert.equal(app.host.commands.slice(n).some((c) => c.cmd === 'window.fullscreen' || c.cmd === 'app.exit'), false, 'Back at the root does nothing');

  await p.click('.dside-item[data-nav="movie"]');
  await p.waitForSelector('[data-view="browse"]');
  assert.equal(await p.$eval('.dhead-title', (el) => el.textContent), 'Films');
  await p.click('.dside-item[data-nav="series"]');
  await p.waitForSelector('.coming[data-coming="series"]');
  assert.equal(await p.$eval('.dside-item[data-nav="series"]', (el) => el.hasAttribute('data-current')), true);
  await p.keyboard.press('Escape');
  await p.waitForSelector('[data-view="home"]');
  await p.keyboard.press('Escape');
  assert.ok(await p.$('[data-view="home"]'));
});

test('Live TV: flipping between List and Guide, then Back, leaves Live TV', async () => {
  const app = await openHome();
  const p = app.page;
  await p.click('.dside-item[data-nav="live"]');
  await p.waitForSelector('[data-view="live"]');
  for (const v of ['guide', 'list', 'guide']) {
    await p.click(`.dhead-tab[data-view="${v}"]`);
    await p.waitForSelector(`#content[data-view="${v === 'guide' ? 'guide' : 'live'}"]`);
    assert.equal(await p.$eval(`.dhead-tab[data-view="${v}"]`, (el) => el.getAttribute('aria-selected')), 'true');
  }
  assert.equal(await p.evaluate(() => JSON.parse(localStorage.getItem('zarvin.settings.v1')).liveView), 'guide');
  await p.keyboard.press('Escape');
  await p.waitForSelector('#content[data-view="home"]');
  await p.click('.dside-item[data-nav="live"]');
  await p.waitForSelector('#content[data-view="guide"]', { timeout: 3000 });
});

test('drop-down list: type-ahead, Esc closes and gives focus back', async () => {
  const app = await openHome({ storage: { 'zarvin.layout': 'tv' }, ready: '[data-view="launcher"] .home9-tile' });
  const p = app.page;
  await p.evaluate(() => document.querySelector('[data-focus-id="launch-language"]').focus());
  for (let i = 0; i < 8 && (await focusedId(p)) !== 'launch-language'; i++) await p.keyboard.press(i < 1 ? 'ArrowDown' : 'ArrowRight');
  assert.equal(await focusedId(p), 'launch-language');
  await p.keyboard.press('Enter');
  await p.waitForSelector('.dd.dd-language');
  const label = () => p.evaluate(() => document.querySelector('.dd-item.is-focused').dataset.label);
  assert.equal(await label(), 'English', 'the current language is where the list opens');
  assert.equal(await p.$eval('[data-focus-id="launch-language"]', (el) => el.getAttribute('aria-expanded')), 'true');
  await p.keyboard.type('s');
  assert.equal(await label(), 'Svenska');
  await p.keyboard.type('h');
  assert.equal(await label(), 'Shqip');
  await p.keyboard.press('ArrowUp');
  assert.notEqual(await label(), 'Shqip');
  await p.screenshot({ path: path.join(SHOTS, 'tv-language-list.png') });
  await p.keyboard.press('Escape');
  assert.equal(await p.$('.dd'), null);
  assert.equal(await focusedId(p), 'launch-language');
  assert.equal(await p.$eval('[data-focus-id="launch-language"]', (el) => el.getAttribute('aria-expanded')), 'false');
  assert.equal(await p.evaluate(() => localStorage.getItem('zarvin.lang')), null, 'closing chose nothing');
});

test('dialog layer: arrows stay inside, a drag out does not close it, a press beside it or Esc does', async () => {
  const app = await openHome();
  const p = app.page;
  const openOne = () => app.run('js/app.js', async (ctl) => {
    const { dialogPanel, dlgButton } = await import('/js/ui/dialog.js');
    const panel = dialogPanel({ title: 'Remove this playlist?', glyph: 'trash', sub: '<b>Kitchen</b>' });
    panel.body.textContent = 'Its saved list goes too.';
    panel.foot.append(dlgButton('Keep', { id: 'dlg-keep' }), dlgButton('Remove', { id: 'dlg-remove', primary: true }));
    window.__closed = 0;
    ctl.openDialog(panel, { onClose: () => { window.__closed++; } });
  });
  const before = await focusedId(p);
  await openOne();
  await p.waitForSelector('.dlg-layer[data-open]');
  assert.equal(await focusedId(p), 'dlg-keep');
  assert.equal(await p.$eval('.dlg-sub', (el) => el.textContent), '<b>Kitchen</b>');
  await p.keyboard.press('ArrowRight');
  assert.equal(await focusedId(p), 'dlg-remove');
  await p.keyboard.press('ArrowLeft');
  await p.keyboard.press('ArrowUp');
  assert.equal(await focusedId(p), 'dlg-keep', 'nothing outside the dialog is reachable');
  await p.screenshot({ path: path.join(SHOTS, 'desktop-dialog.png') });

  const panelBox = await p.$eval('.dlg', (el) => { const r = el.getBoundingClientRect(); return { x: r.left + 20, y: r.top + 20 }; });
  await p.mouse.move(panelBox.x, panelBox.y);
  await p.mouse.down();
  await p.mouse.move(10, 10);
  await p.mouse.up();
  assert.ok(await p.$('.dlg-layer'), 'a drag that merely ends beside the panel keeps it');
  await p.mouse.click(10, 10);
  assert.equal(await p.$('.dlg-layer'), null);
  assert.equal(await p.evaluate(() => window.__closed), 1);

  await openOne();
  await p.waitForSelector('.dlg-layer');
  await p.keyboard.press('Escape');
  assert.equal(await p.$('.dlg-layer'), null);
  assert.ok(await p.$('[data-view="home"]'), 'Esc closed the dialog and went nowhere');
  assert.equal(await focusedId(p), before, 'focus is back where it was');
});

test('category panel: own lists first, marks that tell rows apart, filtering hides rows and the rule', async () => {
  const app = await openHome();
  const p = app.page;
  const out = await app.run('js/ui/desktop/catlist.js', async (mod) => {
    const cat = (id, leaf, extra = {}) => ({ id, kind: 'live', section: 'SPORTS', leaf, label: 'SPORTS | ' + leaf, display: leaf, badges: [], ...extra });
    const groups = [
      { id: '__fav', label: 'Favourites', count: 3 },
      { id: '__all', label: 'All channels', count: 120 },
      ...['8K UHD', '8K HD', '8K HEVC'].map((m, i) => ({ id: String(10 + i), label: 'BEIN SPORTS ' + m, cat: cat(String(10 + i), 'BEIN SPORTS ' + m), count: 5 + i })),
      { id: '20', label: 'NEWS', cat: cat('20', 'NEWS'), count: 8, locked: true },
      { id: '21', label: 'قنوات رياضية', cat: cat('21', 'قنوات رياضية'), count: 2 },
    ];
    const picked = [];
    const panel = mod.categoryPanel({ title: 'Categories', groups, currentId: '11', unit: (n) => n + ' channels', onSelect: (g) => picked.push(g.id), focusPrefix: 'live' });
    const content = document.querySelector('#content');
    content.replaceChildren(panel.el);
    panel.el.style.height = '100%';
    const rows = () => [...panel.pane.querySelectorAll('.cat-row')].filter((r) => !r.hidden).map((r) => r.getAttribute('data-focus-id'));
    const all = [...panel.pane.querySelectorAll('.cat-row')].map((r) => ({
      id: r.getAttribute('data-focus-id'),
      name: r.querySelector('.cat-name').textContent,
      marks: [...r.querySelectorAll('.cat-mark')].map((m) => m.textContent),
      current: r.hasAttribute('data-current'),
      pseudo: r.hasAttribute('data-pseudo'),
      lock: !!r.querySelector('.cat-lock'),
    }));
    const input = panel.el.querySelector('.cat-filter');
    input.value = ' Sport ';
    input.dispatchEvent(new Event('input'));
    await new Promise((r) => setTimeout(r, 250));
    const filtered = rows();
    const ruleHidden = panel.pane.querySelector('.cat-rule').hidden;
    panel.row('12').dispatchEvent(new CustomEvent('activate', { bubbles: true }));
    panel.setCurrent('12');
    return { all, filtered, ruleHidden, picked, current: panel.pane.querySelector('[data-current]').getAttribute('data-focus-id'), head: panel.el.querySelector('.cat-head').textContent };
  });
  assert.deepEqual(out.all.map((r) => r.id), ['live-__fav', 'live-__all', 'live-10', 'live-11', 'live-12', 'live-20', 'live-21']);
  assert.deepEqual(out.all.slice(2, 5).map((r) => [r.name, r.marks]), [['beIN Sports', ['UHD']], ['beIN Sports', ['HD']], ['beIN Sports', ['HEVC']]]);
  assert.equal(out.all[3].current, true);
  assert.equal(out.all[0].pseudo, true);
  assert.equal(out.all[5].lock, true);
  assert.equal(out.head, 'Categories5');
  assert.deepEqual(out.filtered, ['live-10', 'live-11', 'live-12']);
  assert.equal(out.ruleHidden, true);
  assert.deepEqual(out.picked, ['12']);
  assert.equal(out.current, 'live-12');
  await p.screenshot({ path: path.join(SHOTS, 'desktop-category-panel.png') });
});

test('while the catalogue loads the root says so, and a viewer who moved on stays where they are', async () => {
  fake.setFault('get_live_streams', { delayMs: 1200, once: true });
  fake.setFault('get_vod_streams', { delayMs: 2500, once: true });
  try {
    const app = await openPage({ storage: { 'zarvin.settings.v1': settingsWithTwo(), 'zarvin.layout': 'tv' } });
    opened.push(app);
    const p = app.page;
    await p.setViewportSize({ width: 1440, height: 900 });
    await p.waitForSelector('.l9-wait');
    assert.equal(await p.$('.home9-tile'), null, 'no buttons while waiting');
    await p.screenshot({ path: path.join(SHOTS, 'tv-launcher-loading.png') });
    await p.waitForSelector('.home9-tile');
    await p.keyboard.press('Enter'); // Live TV, the default focus
    await p.waitForSelector('#content[data-view="live"]');
    // Films and series arrive meanwhile; the slow film list answers 2.5 s after it was asked.
    while (!fake.requests.some((r) => r.route === 'get_vod_streams')) await p.waitForTimeout(100);
    await p.waitForTimeout(2800);
    assert.equal(await p.$eval('#content', (el) => el.dataset.view), 'live');
  } finally { fake.clearFaults(); }
});

test('Add a playlist opens sign-in inside the frame, with Cancel going back', async () => {
  const app = await openHome();
  const p = app.page;
  await p.click('.dhead-chip');
  await p.click('.dmenu-item:has-text("Add a playlist")');
  await p.waitForSelector('.sheet.signin');
  assert.equal(await p.$eval('.app', (el) => el.hasAttribute('data-bare')), false);
  assert.equal(await p.$eval('.dhead-title', (el) => el.textContent), 'Playlists');
  assert.equal(await p.$('[data-focus-id="try-demo"]') !== null, true, 'no demo saved yet, so it is offered');
  await p.screenshot({ path: path.join(SHOTS, 'desktop-add-playlist.png') });
  await p.click('#field-username');
  await p.keyboard.type('annaa');
  await p.keyboard.press('Backspace');
  assert.equal(await p.inputValue('#field-username'), 'anna', 'Backspace in a box deletes a character');
  assert.ok(await p.$('.sheet.signin'), 'and never navigates back');
  await p.keyboard.press('Enter');
  assert.equal(await p.evaluate(() => document.activeElement.id), 'field-password', 'Enter moves to the next box');
  await p.click('[data-focus-id="cancel"]');
  await p.waitForSelector('#content[data-view="home"]');
});
