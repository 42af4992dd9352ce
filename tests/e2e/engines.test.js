// The page's foundations must come out the same in WebKitGTK (the Linux
// build's engine) and Chromium (the engine of the Windows target): names,
// counts, dates, language names, storage and the idle-callback stand-in.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { openPage, shutdown, runInWebKit, BLANK_PATH } from './harness/index.js';
import * as naming from '../../web/js/core/naming.js';

after(shutdown);

const NAMES = [
  'UK: BBC One HD',
  '\u2074\u1D37 Sky Sports Main Event \u1D34\u1D30',
  'News \uA730\u029C\u1D05',
  '4K-NF - Stranger Things',
  'FR\u00B7 Cin\u00e9ma (1080p) (1995)',
  '\uFF35\uFF2B: \u0627\u0644\u062C\u0632\u064A\u0631\u0629 HD',
  'UEFA 10',
  '\u26BD\uFE0F Football \u2013 Live',
  '\u00C9lan   \u00A0vital',
  '',
];
const CATEGORIES = [
  '#### GENERAL HD/4K ####',
  'UK| SPORTS \u1D34\u1D30/\u1D3F\u1D2C\u1D42',
  'ASIA MOVIES (MULTI-SUBS)',
  'SPORTS \u2013 Live',
  '|UK| Movies',
  'UHD 3840P',
];

/** Runs in the page: the body of an async function, returning JSON text. */
const PROBE = `
  const load = (src) => new Promise((resolve, reject) => {
    const s = document.createElement('script');
    s.src = src;
    s.onload = resolve;
    s.onerror = () => reject(new Error('could not load ' + src));
    document.head.append(s);
  });
  delete window.requestIdleCallback;
  await load('/js/i18n/fr.js');
  await load('/js/compat.js');
  const naming = await import('/js/core/naming.js');
  const i18n = await import('/js/core/i18n.js');
  const tracks = await import('/js/core/tracks.js');
  const storage = await import('/js/core/storage.js');
  const out = {};
  out.streams = ${JSON.stringify(NAMES)}.map((name) => {
    const r = naming.normaliseStream({ name, stream_id: 1 }, 'movie');
    return [r.title, r.tag, r.quality, r.sort, r.year === undefined ? null : r.year];
  });
  out.categories = ${JSON.stringify(CATEGORIES)}.map((name) => {
    const r = naming.normaliseCategory({ category_name: name }, 'live');
    return [r.section, r.display, r.badges, r.label, r.sort];
  });
  const d = new Date(2026, 9, 31, 18, 5);
  out.i18n = [
    i18n.uiLanguage().code,
    i18n.countOf(0, 'channel'),
    i18n.countOf(2, 'channel'),
    i18n.countOf(1000000, 'film'),
    i18n.formatCount(40695),
    i18n.dateLocale(),
    d.toLocaleDateString(undefined, { day: 'numeric', month: 'long', year: 'numeric' }),
    d.toLocaleTimeString(undefined, { hour: '2-digit', minute: '2-digit' }),
    (1234.5).toLocaleString(),
    i18n.tr('Nothing to play.'),
  ];
  out.tracks = [
    tracks.languageName('ger'),
    tracks.languageName('English (SDH)'),
    tracks.languageName('xx'),
    tracks.languageName('No subtitles', 'Piste 2'),
    tracks.languageOptions().slice(0, 6).map((o) => o.label),
    tracks.channelsLabel(4),
    tracks.SUBTITLE_SIZES.map((s) => s.label),
  ];
  out.storage = [
    storage.settings.read().profiles.length,
    storage.settings.write({ profiles: [], activeProfileId: 'p1' }),
    storage.settings.update((r) => { r.watched = { 'movie:1': 5 }; }).watched['movie:1'],
    storage.settings.read().activeProfileId,
    await storage.cache.put('p1', { names: 2, streams: { live: [{ title: '\u00DCnl\u00FC \u4E2D' }] } }),
    (await storage.cache.get('p1')).streams.live[0].title,
    storage.isStale(await storage.cache.get('p1')),
    await storage.cache.drop('p1'),
    await storage.cache.get('p1'),
  ];
  out.idle = await new Promise((resolve) => {
    const cancelled = requestIdleCallback(() => resolve('cancelled ran'));
    cancelIdleCallback(cancelled);
    requestIdleCallback((deadline) => resolve([typeof deadline.timeRemaining(), deadline.didTimeout]));
  });
  return JSON.stringify(out);
`;

test('WebKitGTK and Chromium give the same names, texts, formats and storage results', async () => {
  const p = await openPage({ path: BLANK_PATH, host: false });
  const chromium = JSON.parse(await p.page.evaluate(`(async () => {${PROBE}})()`));
  await p.close();
  const webkit = JSON.parse(await runInWebKit(BLANK_PATH, PROBE));

  for (const key of Object.keys(chromium)) assert.deepEqual(webkit[key], chromium[key], key);

  // and both agree with the rules as the page tests pin them down
  assert.deepEqual(
    chromium.streams,
    NAMES.map((name) => {
      const r = naming.normaliseStream({ name, stream_id: 1 }, 'movie');
      return [r.title, r.tag, r.quality, r.sort, r.year === undefined ? null : r.year];
    }),
  );
  assert.equal(chromium.i18n[0], 'fr');
  assert.equal(chromium.i18n[5], 'fr-FR');
  assert.deepEqual(chromium.storage, [0, true, 5, 'p1', true, '\u00DCnl\u00FC \u4E2D', false, true, null]);
  assert.deepEqual(chromium.idle, ['number', false]);
});
