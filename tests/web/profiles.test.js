import { test, beforeEach } from 'node:test';
import assert from 'node:assert/strict';

/** Local storage as the web view offers it, with a switch that makes it refuse writes. */
class MemoryStorage {
  constructor() {
    this.data = new Map();
    this.refuse = false;
  }
  getItem(k) {
    return this.data.has(k) ? this.data.get(k) : null;
  }
  setItem(k, v) {
    if (this.refuse) throw new Error('QuotaExceededError');
    this.data.set(k, String(v));
  }
  removeItem(k) {
    this.data.delete(k);
  }
}
globalThis.localStorage = new MemoryStorage();

const P = await import('../../web/js/core/profiles.js');
const { settings } = await import('../../web/js/core/storage.js');

beforeEach(() => {
  globalThis.localStorage = new MemoryStorage();
});

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

test('saving, replacing and removing profiles', async () => {
  const a = P.saveProfile({ kind: 'm3u', name: 'A', url: 'http://a/list.m3u' });
  await sleep(2);
  const b = P.saveProfile({ kind: 'm3u', name: 'B', url: 'http://b/list.m3u' });
  assert.match(a, /^p[0-9a-z]+$/);
  assert.notEqual(a, b);
  assert.equal(P.activeProfile().id, b);
  P.saveProfile({ id: a, kind: 'm3u', name: 'A2', url: 'http://a/2.m3u', extra: 1 });
  assert.deepEqual(P.listProfiles().map((p) => [p.id, p.name, p.extra]), [[a, 'A2', 1], [b, 'B', undefined]]);
  assert.equal(P.activeProfile().id, a);
  P.removeProfile(a);
  assert.equal(P.activeProfile().id, b, 'removing the active one activates the first remaining');
  P.setActiveProfile(b);
  P.removeProfile(b);
  assert.equal(settings.read().activeProfileId, null);
  assert.deepEqual(P.listProfiles(), []);
});

test('without a host the password is stored as given and read back', async () => {
  const id = P.saveProfile({ kind: 'xtream', name: 'X', host: 'http://h', username: 'u', password: 's3cret', url: '' });
  assert.equal(P.activeProfile().password, 's3cret');
  await P.protectSavedPasswords();
  const stored = JSON.parse(localStorage.getItem('zarvin.settings.v1')).profiles.find((p) => p.id === id);
  assert.equal(stored.password, 's3cret');
  assert.equal((await P.revealProfile(stored)).password, 's3cret');
});

test('favourites', () => {
  const film = { kind: 'movie', id: '5' };
  assert.equal(P.isFavourite(film), false);
  assert.equal(P.toggleFavourite(film), true);
  assert.equal(P.toggleFavourite({ kind: 'live', id: '5' }), true);
  assert.equal(P.isFavourite(film), true);
  assert.deepEqual(P.favouriteKeys().map((f) => `${f.kind}:${f.id}`).sort(), ['live:5', 'movie:5']);
  assert.equal(P.toggleFavourite(film), false);
  assert.equal(P.isFavourite(film), false);
});

test('PIN and locks', async () => {
  assert.equal(await P.checkPin('9999'), true, 'any entry while no PIN is set');
  assert.equal(P.isLocked({ label: 'XXX | Adult', section: 'XXX' }), false, 'nothing locked without a PIN');
  await P.setPin('1234');
  assert.equal(P.hasPin(), true);
  assert.match(settings.read().parental.pinHash, /^[0-9a-f]{64}$/);
  assert.equal(JSON.stringify(settings.read()).includes('1234'), false);
  assert.deepEqual([await P.checkPin('1234'), await P.checkPin('4321')], [true, false]);
  assert.equal(P.toggleSectionLock('SPORTS'), true);
  const cases = [
    [{ label: 'SPORTS - All', section: 'SPORTS' }, true],
    [{ label: 'SPORTS', section: null }, true],
    [{ label: 'NEWS - All', section: 'NEWS' }, false],
    ['Movies 18+', true],
    [{ label: 'Kids', section: 'XXX' }, true],
  ];
  for (const [cat, want] of cases) assert.equal(P.isLocked(cat), want, JSON.stringify(cat));
  P.clearPin();
  await P.setPin('1111');
  assert.deepEqual(P.lockedSections(), [], 'clearing the PIN removes every lock');
  assert.equal(P.toggleSectionLock('A'), true);
  assert.equal(P.toggleSectionLock('A'), false);
});

test('adult names', () => {
  const cases = [
    ['XXX Movies', true], ['Adult', true], ['18+ Movies', true], ['Movies 18+', true], ['For Adults 18+', true], ['18+', true],
    ['Adults Only', false], ['Pornography', false], ['Erotica', false], ['2018+', false], ['Movies18+', false], ['', false],
    [null, false], ['PORN-HD', true], ['Séries Adulte', false],
  ];
  for (const [label, want] of cases) assert.equal(P.isAdultLabel(label), want, String(label));
});

test('sections: hidden, pinned and ordered', () => {
  assert.equal(P.toggleSectionPinned('B'), true);
  assert.equal(P.toggleSectionPinned('A'), true);
  assert.equal(P.toggleSectionPinned('B'), false);
  assert.equal(P.toggleSectionPinned('B'), true);
  assert.deepEqual(P.pinnedSections(), ['A', 'B'], 'pinning again puts it last');
  assert.equal(P.toggleSectionHidden('H'), true);
  assert.equal(P.isSectionHidden('H'), true);
  const ordered = P.orderSections([
    { name: 'X', count: 5 }, { name: 'B', count: 1 }, { name: 'H', count: 99 }, { name: 'Y', count: 9 }, { name: 'Z', count: 5 }, { name: 'A', count: 2 },
  ]);
  assert.deepEqual(ordered.map((s) => s.name), ['A', 'B', 'Y', 'X', 'Z']);
});

test('category flags are per profile and kind; arrangement honours them', () => {
  P.saveProfile({ id: 'one', kind: 'm3u', url: 'x' });
  P.setCategoryFlag('movie', 5, 'pinned', true);
  P.setCategoryFlag('movie', '7', 'pinned', true);
  P.setCategoryFlag('movie', 5, 'pinned', true);
  P.setCategoryFlag('movie', 9, 'hidden', true);
  assert.deepEqual(P.categoryFlags('movie'), { hidden: ['9'], pinned: ['7', '5'] });
  assert.deepEqual(P.categoryFlags('live'), { hidden: [], pinned: [] });
  const cats = [
    { id: '1', display: 'Film 10' }, { id: '5', display: 'Pinned five' }, { id: '2', display: 'film 2' }, { id: '9', display: 'Hidden' },
    { id: '7', display: 'Pinned seven' }, { id: '3', label: 'Émile' },
  ];
  assert.deepEqual(P.arrangeCategories('movie', cats).map((c) => c.id), ['7', '5', '1', '2', '3']);
  P.setSortChoice('categories', 'az');
  assert.deepEqual(P.arrangeCategories('movie', cats).map((c) => c.id), ['7', '5', '3', '2', '1']);
  P.setSortChoice('categories', 'za');
  assert.deepEqual(P.arrangeCategories('movie', cats).map((c) => c.id), ['7', '5', '1', '2', '3']);
  P.saveProfile({ id: 'two', kind: 'm3u', url: 'y' });
  assert.deepEqual(P.categoryFlags('movie'), { hidden: [], pinned: [] }, 'another profile has its own flags');
  P.setActiveProfile('one');
  P.clearCategoryFlag('movie', 'pinned');
  assert.deepEqual(P.categoryFlags('movie'), { hidden: ['9'], pinned: [] });
  settings.update((r) => {
    r.catPrefs.one.movie.hidden = 'not a list';
    return r;
  });
  assert.deepEqual(P.categoryFlags('movie').hidden, []);
});

test('sort choices and item order', () => {
  P.setSortChoice('live', 'rating');
  assert.equal(P.sortChoice('live'), 'default', 'a choice of another group counts as default');
  P.setSortChoice('vod', 'year');
  assert.equal(P.sortChoice('vod'), 'year');
  assert.equal(P.sortLabel('vod'), 'Newest year');
  assert.equal(P.sortLabel('vod', 'nope'), '');
  const items = [
    { title: 'b', sort: 'B', added: 2, rating: 7, year: 2001 },
    { title: 'a', sort: 'A', rating: 7, year: 2001 },
    { title: 'c', sort: 'C', added: 3, rating: 8.5 },
  ];
  assert.equal(P.sortItems(items, 'default'), items);
  assert.equal(P.sortItems(items, 'unknown'), items);
  const order = (choice) => P.sortItems(items, choice).map((i) => i.title).join('');
  assert.deepEqual(['az', 'za', 'added', 'rating', 'year'].map(order), ['abc', 'cba', 'cba', 'cab', 'abc']);
  assert.deepEqual(P.sortItems([], 'az'), []);
});

test('history counts and clearing', () => {
  settings.update((r) => ({
    ...r,
    continueWatching: {
      'series:901': { kind: 'series', id: '901', seriesId: '50', at: 1 },
      'movie:7': { kind: 'movie', id: '7', at: 2 },
    },
    watched: { 'movie:7': 5, 'movie:8': 6, 'live:3': 1 },
    recentLive: { 'live:3': { id: '3', kind: 'live', at: 1 }, 'live:4': { id: '4', kind: 'live', at: 2 } },
    recentVod: { 'series:50': { kind: 'series', id: '901', seriesId: '50', at: 3 }, 'trailer:x': { kind: 'trailer', id: 'x' } },
  }));
  assert.deepEqual(P.historyCounts(), { movie: 2, series: 1, live: 2 });
  P.clearHistory('movie');
  assert.deepEqual(P.historyCounts(), { movie: 0, series: 1, live: 2 });
  assert.deepEqual(Object.keys(settings.read().watched), ['live:3']);
  P.clearHistory(null);
  assert.deepEqual(P.historyCounts(), { movie: 0, series: 0, live: 0 });
});

test('a refused write is reported as done and leaves the old record', () => {
  P.saveProfile({ id: 'keep', kind: 'm3u', url: 'x' });
  localStorage.refuse = true;
  assert.equal(P.toggleFavourite({ kind: 'movie', id: '1' }), true);
  localStorage.refuse = false;
  assert.equal(P.isFavourite({ kind: 'movie', id: '1' }), false);
  assert.equal(P.activeProfile().id, 'keep');
});
