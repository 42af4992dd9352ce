// The fixed document every screen relies on, read as shipped (parsed without
// running its scripts).
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { openPage, shutdown, BLANK_PATH } from './harness/index.js';

after(shutdown);

test('index.html has the fixed structure, style sheets and script order', async () => {
  const p = await openPage({ path: BLANK_PATH, host: false });
  const doc = await p.page.evaluate(async () => {
    const text = await (await fetch('/index.html')).text();
    const d = new DOMParser().parseFromString(text, 'text/html');
    const one = (sel) => d.querySelectorAll(sel).length;
    return {
      root: [d.documentElement.lang, d.documentElement.dataset.layout],
      head: [
        d.querySelector('meta[charset]')?.getAttribute('charset'),
        d.querySelector('meta[name="viewport"]')?.content,
        d.title,
      ],
      styles: [...d.querySelectorAll('link[rel="stylesheet"]')].map((l) => l.getAttribute('href')),
      bodyOrder: [...d.body.children].map((e) => e.tagName.toLowerCase() + (e.id ? '#' + e.id : '') + (e.className ? '.' + e.className : '')),
      counts: Object.fromEntries(
        [
          'div.app > nav.sidebar[data-focus-group="nav"][data-focus-region="nav"]',
          'div.app > div.shell > header.topbar > .brand',
          'header.topbar > .topbar-end > span.clock',
          'div.shell > main.view#content[data-active][data-focus-region="main"]',
          'div.player#player > div#player-surface',
          '#player > .spinner > i',
          '#player > #player-panels.player-panels',
          '#player > #player-flash.player-flash[aria-live="polite"]',
          '#player > .player-overlay > .player-head > #player-title.player-title',
          '.player-head > #player-sub.player-sub',
          '.player-head > #player-stars.player-stars',
          '.player-head > #player-date.player-date',
          '.player-overlay > .player-state[aria-hidden]',
          '.player-overlay > .player-card > #player-badges.player-badges',
          '.player-card > #player-transport.player-transport > span.player-time#elapsed',
          '#player-transport > div.scrub#scrub > i',
          '#scrub > b',
          '#player-transport > span.player-time#remaining',
          '#player-transport > span.player-status#player-status',
          '.player-card > #player-bar.player-bar',
          '.player-card > .player-hint',
          'body > div.toast#toast',
        ].map((sel) => [sel, one(sel)]),
      ),
      stateMarks: d.querySelectorAll('.player-state > i').length,
      elapsed: d.querySelector('#elapsed').textContent,
      scrubWidth: d.querySelector('#scrub > i').style.width,
      hint: d.querySelector('.player-hint').textContent,
      classOnly: ['spinner', 'player-overlay', 'player-head', 'player-state', 'player-card', 'player-hint'].filter((c) => d.getElementById(c)),
      surfaceClass: d.getElementById('player-surface').className,
      playerInBody: d.getElementById('player').parentElement === d.body,
      scripts: [...d.querySelectorAll('script')].map((s) => (s.getAttribute('src') ? s.getAttribute('src') + (s.type ? ':' + s.type : '') : 'inline')),
    };
  });
  assert.deepEqual(doc.root, ['en', 'tv']);
  assert.deepEqual(doc.head, ['utf-8', 'width=device-width, initial-scale=1, viewport-fit=cover', 'Zarvin']);
  assert.deepEqual(doc.styles, [
    'css/tokens.css', 'css/app.css', 'css/views.css', 'css/tv.css', 'css/tv-v9.css', 'css/desktop.css', 'css/features.css',
  ]);
  assert.deepEqual(doc.bodyOrder.filter((e) => !e.startsWith('script')), ['div.app', 'div#player.player', 'div#toast.toast']);
  for (const [sel, n] of Object.entries(doc.counts)) assert.equal(n, 1, sel);
  assert.equal(doc.stateMarks, 2);
  assert.equal(doc.elapsed, '0:00');
  assert.equal(doc.scrubWidth, '0%');
  assert.equal(doc.hint, 'Back to close · OK to pause · Left and right to skip 20 seconds · Up and down for the controls');
  assert.deepEqual(doc.classOnly, []);
  assert.equal(doc.surfaceClass, '');
  assert.equal(doc.playerInBody, true);
  assert.deepEqual(doc.scripts, ['inline', 'js/compat.js', 'js/app.js:module']);
  await p.close();
});
