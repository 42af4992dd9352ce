import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  tidyName, smartCase, markLabel, tidyMarks, initials, withSection, tidyCategory, distinguishingMarks,
  setTidyNames, itemName, setNamesLayout,
} from '../../web/js/ui/names.js';

test('tidy names: symbols, capitals, marks and right-to-left tails', () => {
  setTidyNames(true);
  const cases = [
    ['🌐 RELAX 3840P', { main: 'Relax', alt: '', marks: ['UHD'], rtl: false }],
    ['BEIN SPORTS 8K & HD', { main: 'beIN Sports', marks: ['8K', 'HD'] }],
    ['SKY SPORTS ULTRA HD', { main: 'Sky Sports Ultra HD', marks: [] }],
    ['MOVIES FULL HD', { main: 'Movies Full HD', marks: [] }],
    ['Sky Sports', { main: 'Sky Sports', marks: [] }],
    ['BBC ONE', { main: 'BBC One' }],
    ['UHD CHANNELS HD', { main: 'UHD Channels', marks: ['HD'] }],
    ['(FHD) TNT SPORTS 1', { main: 'TNT Sports 1', marks: ['FHD'] }],
    ['NATURE DOLBY VISION', { main: 'Nature', marks: ['Dolby Vision'] }],
    ['CINEMA HEVC FHD', { main: 'Cinema', marks: ['FHD', 'HEVC'] }],
    ['MBC 1 HD ام بي سي', { main: 'MBC 1', alt: 'ام بي سي', marks: ['HD'], rtl: false }],
    ['الجزيرة', { main: 'الجزيرة', alt: '', rtl: true }],
    ['★ ☼ ◉', { main: '★ ☼ ◉' }],
    ['AL JAZEERA ENGLISH |', { main: 'Al Jazeera English' }],
    ['\u202Eevil\u202C NEWS', { main: 'evil NEWS' }],
  ];
  for (const [raw, want] of cases) {
    const got = tidyName(raw);
    for (const [k, v] of Object.entries(want)) assert.deepEqual(got[k], v, `${raw}: ${k}`);
  }
});

test('tidying off shows the provider text trimmed', () => {
  setTidyNames(false);
  try {
    assert.deepEqual(tidyName('  BEIN SPORTS 8K  '), { main: 'BEIN SPORTS 8K', alt: '', marks: [], rtl: false });
    assert.equal(tidyName('قناة').rtl, true);
  } finally { setTidyNames(true); }
});

test('ordinary case keeps brands, acronyms and mixed case', () => {
  const cases = [
    ['THE LONG SHORE', 'The Long Shore'],
    ['BBC', 'BBC'], ['CNN HD', 'CNN HD'], ['1001', '1001'],
    ['WORLD\'S BEST', 'World\'s Best'], ['O\'NEIL', 'O\'Neil'], ['ST.HELENS NEWS', 'St.Helens News'],
    ['SCI-FI CLASSICS', 'Sci-Fi Classics'], ['BEIN-SPORTS NEWS', 'beIN-Sports News'],
    ['ROCKY IV RETURNS', 'Rocky IV Returns'], ['GAME OF THRONES', 'Game of Thrones'],
    ['OSN MOVIES PLUS', 'OSN Movies Plus'], ['24/7 COMEDY', '24/7 Comedy'],
    ['Sky Sports NEWS', 'Sky Sports NEWS'],
  ];
  for (const [raw, want] of cases) assert.equal(smartCase(raw), want, raw);
});

test('marks', () => {
  const cases = [['[4K]', 'UHD'], ['hdr10+', 'HDR'], ['60FPS', '60 fps'], ['multi-subs', 'Multi-sub'], ['ppv', 'PPV'], ['H.265', 'HEVC'], ['HDTV', null], ['', null]];
  for (const [w, want] of cases) assert.equal(markLabel(w), want, w);
  assert.deepEqual(tidyMarks(['VIP', 'HD', 'HEVC', '8K', 'HD']), ['8K', 'HD', 'HEVC', 'VIP']);
});

test('initials and section names', () => {
  assert.deepEqual(['Relax Morocco', 'beIN Sports 1', 'Sky', 'The One', '24 7'].map(initials), ['RM', 'BS', 'SK', 'ON', '24']);
  const nb = '\u00A0|\u00A0';
  const cases = [
    [{ section: '01', display: 'News' }, 'News'],
    [{ section: 'UK', display: 'News' }, 'UK' + nb + 'News'],
    [{ section: 'UK', display: 'UK News' }, 'UK News'],
    [{ section: null, label: 'Kids' }, 'Kids'],
  ];
  for (const [cat, want] of cases) assert.equal(withSection(cat), want);
});

test('category names and the marks that tell them apart', () => {
  assert.deepEqual(tidyCategory({ leaf: 'UHD 3840P', display: 'UHD 3840P' }), { main: 'UHD 3840P', alt: '', rtl: false, marks: [] });
  assert.deepEqual(tidyCategory({ display: 'Sports', label: 'Sports', badges: ['FHD'] }).marks, ['FHD']);
  const rows = ['UHD', 'HD', 'HEVC', 'RAW', 'SD'].map((m) => ({ tidy: { main: 'beIN Sports', marks: ['8K', m] } }));
  rows.push({ tidy: { main: 'Kids', marks: ['HD', 'SD', 'VIP'] } });
  const shown = distinguishingMarks(rows).map((r) => r.shownMarks);
  assert.deepEqual(shown, [['UHD'], ['HD'], ['HEVC'], ['RAW'], ['SD'], ['HD', 'SD']]);
});

test('item names follow the layout', () => {
  const ch = { kind: 'live', title: 'BEIN SPORTS 1 HD' };
  const film = { kind: 'movie', title: 'THE LONG SHORE (2019)' };
  setNamesLayout('desktop');
  assert.equal(itemName(ch), 'beIN Sports 1');
  assert.equal(itemName(film), 'The Long Shore (2019)');
  setNamesLayout('tv');
  assert.equal(itemName(ch), 'BEIN SPORTS 1 HD');
  setNamesLayout(null);
});
