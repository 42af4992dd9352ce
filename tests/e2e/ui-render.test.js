// Tiles and rails in the real browser: what a tile shows in each layout, and the artwork queue
// that never loads more than six images at once.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import http from 'node:http';
import { openPage, shutdown, BLANK_PATH } from './harness/index.js';

let art;
const seen = [];
before(async () => {
  // An artwork server that takes every request and never answers.
  art = http.createServer((req) => { seen.push(req.url); });
  await new Promise((r) => art.listen(0, '127.0.0.1', r));
});
after(async () => { await shutdown(); art.closeAllConnections(); art.close(); });

function mount(app, layout, items, opts) {
  return app.run('js/ui/render.js', async (mod, arg) => {
    document.documentElement.setAttribute('data-layout', arg.layout);
    const host = document.createElement('div');
    host.style.width = '1400px';
    document.body.replaceChildren(host);
    host.appendChild(mod.rail({ id: 'r', title: 'Rail', items: arg.items, shape: arg.opts.shape, progressFor: (it) => it.p || 0, favouriteFor: (it) => !!it.fav }));
    return [...host.querySelectorAll('.tile')].map((t) => ({
      id: t.getAttribute('data-focus-id'),
      label: t.getAttribute('aria-label'),
      badges: [...t.querySelectorAll('.badge')].map((b) => b.textContent),
      heart: t.querySelector('.tile-heart').textContent,
      progress: !!t.querySelector('.tile-progress'),
      over: t.hasAttribute('data-over'),
      tag: t.querySelector('.tile-tag') ? t.querySelector('.tile-tag').textContent : null,
      count: host.querySelector('.rail-count') ? host.querySelector('.rail-count').textContent : null,
    }));
  }, { layout, items, opts });
}

test('what a tile shows, by layout', async () => {
  const app = await openPage({ path: BLANK_PATH, wait: false });
  try {
    const items = [
      { kind: 'live', id: '7', title: 'BEIN SPORTS 1', quality: 'HD', fav: true },
      { kind: 'movie', id: '8', title: '<b>THE LONG SHORE</b>', tag: 'NF', rating: 7.25, p: 0.5 },
      { kind: 'movie', id: '9', title: 'Done', p: 0.99 },
    ];
    const desk = await mount(app, 'desktop', items, { shape: 'poster' });
    assert.deepEqual(desk.map((t) => [t.id, t.label, t.badges, t.heart, t.progress, t.over]), [
      ['live:7', 'beIN Sports 1', ['HD'], '♥', false, false],
      ['movie:8', '<b>THE LONG SHORE</b>', ['7.3'], '♡', true, false],
      ['movie:9', 'Done', [], '♡', false, false],
    ]);
    const tv = await mount(app, 'tv', items, { shape: 'poster' });
    assert.deepEqual(tv.map((t) => [t.label, t.badges, t.over, t.tag]), [
      ['BEIN SPORTS 1', ['Live', 'HD'], false, null],
      ['<b>THE LONG SHORE</b>', ['7.3'], true, 'NF '],
      ['Done', [], true, null],
    ]);
    const many = Array.from({ length: 13 }, (_, i) => ({ kind: 'movie', id: String(i), title: 'T' + i }));
    assert.equal((await mount(app, 'desktop', many, {}))[0].count, '13');
    assert.equal((await mount(app, 'desktop', many.slice(0, 12), {}))[0].count, null);
  } finally { await app.close(); }
});

test('thirty tiles in view load at most six images at once; a stalled one frees its slot', async () => {
  const app = await openPage({ path: BLANK_PATH, wait: false });
  try {
    const base = `http://127.0.0.1:${art.address().port}/logo/`;
    const items = Array.from({ length: 30 }, (_, i) => ({ kind: 'live', id: String(i), title: 'Channel ' + i, logo: base + i + '.png' }));
    await app.run('js/ui/render.js', async (mod, arg) => {
      const host = document.createElement('div');
      host.style.cssText = 'display:flex;flex-wrap:wrap;width:1200px';
      document.body.replaceChildren(host);
      for (const it of arg.items) {
        const t = mod.tile(it, { shape: 'logo' });
        t.style.width = '100px';
        host.appendChild(t);
      }
    }, { items });
    const deadline = Date.now() + 5000;
    while (seen.length < 6 && Date.now() < deadline) await new Promise((r) => setTimeout(r, 50));
    await new Promise((r) => setTimeout(r, 800));
    assert.equal(seen.length, 6, 'six requests and no more while none has answered');
    assert.equal(await app.run('js/ui/render.js', (mod) => mod.artworkLoading()), 6);
    // A server that never answers gives each slot back after twelve seconds.
    const later = Date.now() + 16000;
    while (seen.length < 12 && Date.now() < later) await new Promise((r) => setTimeout(r, 200));
    assert.equal(seen.length, 12);
  } finally { await app.close(); }
});
