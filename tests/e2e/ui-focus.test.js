// Spatial focus against small fixtures laid out with fixed rectangles, in the real browser.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { openPage, shutdown, BLANK_PATH } from './harness/index.js';

let app;
before(async () => { app = await openPage({ path: BLANK_PATH, wait: false }); });
after(async () => { await app.close(); await shutdown(); });

const box = (id, x, y, w = 100, hgt = 60, extra = '') =>
  `<button data-focusable data-focus-id="${id}" ${extra} style="position:absolute;left:${x}px;top:${y}px;width:${w}px;height:${hgt}px">${id}</button>`;

/**
 * Lays out the fixture, focuses `start`, runs the steps (directions, or {reset}, {remove}, {revalidate}, {trap})
 * and answers the focus id after each step with whether the move succeeded.
 */
function run(html, start, steps) {
  return app.run('js/ui/focus.js', async (mod, arg) => {
    document.body.innerHTML = '<div id="root" style="position:relative;width:1600px;height:900px">' + arg.html + '</div>';
    const fm = new mod.FocusManager(document.getElementById('root'));
    const id = () => (fm.current ? fm.current.getAttribute('data-focus-id') : null);
    if (arg.start) fm.focus(document.querySelector(`[data-focus-id="${arg.start}"]`));
    const out = [];
    for (const s of arg.steps) {
      let ok = null;
      if (typeof s === 'string') ok = fm.move(s);
      else if (s.remove) { document.querySelector(`[data-focus-id="${s.remove}"]`).remove(); ok = fm.revalidate(null); }
      else if (s.trap !== undefined) { fm.setTrap(s.trap ? document.getElementById(s.trap) : null); }
      else if (s.reset) { fm.reset(null); }
      out.push([id(), ok]);
    }
    out.push(['rings', document.querySelectorAll('.is-focused').length, document.querySelectorAll('[tabindex="0"]').length]);
    return out;
  }, { html, start, steps });
}

test('rails: right stays on its own rail even when a lower tile is nearer', async () => {
  const html = `<div data-focus-group="railA">${box('a1', 0, 0)}${box('a2', 300, 0)}${box('a3', 600, 0)}</div>
    <div data-focus-group="railB">${box('b1', 110, 70)}${box('b2', 900, 200)}</div>`;
  const out = await run(html, 'a1', ['right', 'right', 'right', 'right']);
  assert.deepEqual(out.slice(0, 4), [['a2', true], ['a3', true], ['b2', true], ['b2', false]]);
  assert.deepEqual(out[4], ['rings', 1, 1]);
});

test('regions: down never leaks into the sidebar, left reaches it', async () => {
  const html = `<nav data-focus-region="nav">${box('nav-home', 0, 0, 80)}${box('nav-live', 0, 400, 80)}</nav>
    <main data-focus-region="main" data-focus-group="list">${box('row1', 200, 0, 400)}${box('row2', 200, 100, 400)}</main>`;
  const out = await run(html, 'row1', ['down', 'down', 'left', 'down']);
  assert.deepEqual(out.slice(0, 4), [['row2', true], ['row2', false], ['nav-home', true], ['nav-live', true]]);
});

test('groups remember where the viewer was; tabs open on the current one; nearest ignores memory', async () => {
  const rail = (g, y, n, extra = '') => `<div data-focus-group="${g}" ${extra}>` +
    Array.from({ length: n }, (_, i) => box(`${g}-${i}`, i * 150, y, 120, 60, i === 3 && g === 'tabs' ? 'data-current' : '')).join('') + '</div>';
  const html = rail('top', 0, 5) + rail('mid', 200, 5) + rail('tabs', 400, 5, 'data-focus-current') + rail('guide', 600, 5, 'data-focus-nearest');
  const out = await run(html, 'top-2', ['down', 'right', 'up', 'down', 'down', 'up', 'left', 'down', 'down']);
  const ids = out.slice(0, 9).map((o) => o[0]);
  assert.deepEqual(ids, ['mid-2', 'mid-3', 'top-2', 'mid-3', 'tabs-3', 'mid-3', 'mid-2', 'tabs-3', 'guide-3']);
});

test('explicit routes, hidden and disabled members, traps and revalidation', async () => {
  const html = `<div data-focus-group="head" data-focus-down="body">${box('h1', 0, 0)}${box('h2', 150, 0)}</div>
    <div data-focus-group="body">${box('x1', 1200, 300)}${box('x2', 1200, 400, 100, 60, 'hidden')}${box('x3', 1200, 500, 100, 60, 'data-disabled')}${box('x4', 1300, 600)}</div>
    <div id="dlg" data-focus-group="dlg">${box('d1', 500, 700)}${box('d2', 650, 700, 100, 60, 'data-focus-default')}</div>`;
  const out = await run(html, 'h1', ['down', 'down', { trap: 'dlg' }, 'left', 'up', { trap: null }, { remove: 'd1' }, 'right']);
  assert.deepEqual(out.slice(0, 2), [['x1', true], ['x4', true]]);
  assert.deepEqual(out.slice(2, 5).map((o) => o[0]), ['d2', 'd1', 'd1']);
  assert.equal(out[4][1], false, 'nothing outside the trap is reachable');
  assert.deepEqual(out[6], ['h1', true], 'removing the focused element focuses the first candidate');
  assert.equal(out[out.length - 1][1], 1);
});

test('focusing scrolls a rail so the tile is in view, dispatches focusenter and keeps one ring', async () => {
  const result = await app.run('js/ui/focus.js', async (mod) => {
    document.body.innerHTML = '<div id="root"><div data-rail-track data-focus-group="r" style="display:flex;gap:10px;width:500px;overflow-x:auto">' +
      Array.from({ length: 20 }, (_, i) => `<button data-focusable data-focus-id="t${i}" style="flex:none;width:100px;height:50px">t${i}</button>`).join('') + '</div></div>';
    const fm = new mod.FocusManager(document.getElementById('root'));
    const seen = [];
    document.getElementById('root').addEventListener('focusenter', (e) => seen.push(e.target.getAttribute('data-focus-id')));
    const track = document.querySelector('[data-rail-track]');
    fm.focus(document.querySelector('[data-focus-id="t0"]'));
    fm.focus(document.querySelector('[data-focus-id="t0"]'));
    for (let i = 0; i < 8; i++) fm.move('right');
    await new Promise((r) => setTimeout(r, 700));
    const tr = track.getBoundingClientRect();
    const el = fm.current.getBoundingClientRect();
    return { seen, scrolled: track.scrollLeft, inside: el.right <= tr.right && el.left >= tr.left, memory: fm.memory.get('r'), active: document.activeElement.getAttribute('data-focus-id') };
  });
  assert.deepEqual(result.seen, ['t0', 't1', 't2', 't3', 't4', 't5', 't6', 't7', 't8']);
  assert.ok(result.scrolled > 0, 'the rail scrolled');
  assert.equal(result.inside, true);
  assert.equal(result.memory, 't8');
  assert.equal(result.active, 't8');
});
