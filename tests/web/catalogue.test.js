import { test, before, after, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import { gzipSync } from 'node:zlib';
import { startFakeProvider } from '../fake/server.js';
import { Catalogue, NAMING_VERSION } from '../../web/js/core/catalogue.js';
import { demoProfile } from '../../web/js/core/demo.js';

const H = 3600000;

/** The catalogue cache as rows of one JSON text, like the page's IndexedDB store. */
class MemoryCache {
  constructor() {
    this.rows = new Map();
    this.refuse = false;
  }
  async get(key) {
    const row = this.rows.get(key);
    if (!row) return null;
    const payload = JSON.parse(row.json);
    payload.cachedAt = row.cachedAt;
    return payload;
  }
  async put(key, payload) {
    if (this.refuse) return false;
    this.rows.set(key, { json: JSON.stringify(payload), cachedAt: Date.now() });
    return true;
  }
  async drop(key) {
    return this.rows.delete(key);
  }
  age(key, ms) {
    this.rows.get(key).cachedAt = Date.now() - ms;
  }
  edit(key, fn) {
    const row = this.rows.get(key);
    const p = JSON.parse(row.json);
    fn(p);
    row.json = JSON.stringify(p);
  }
}

let fake;
let store;
before(async () => {
  fake = await startFakeProvider({ sizes: { live: 30, movie: 40, series: 8 } });
});
after(() => fake.close());
beforeEach(() => {
  fake.clearFaults();
  fake.requests.length = 0;
  store = new MemoryCache();
});

const xtreamProfile = (o = {}) => ({ id: 'px', kind: 'xtream', name: 'P', host: fake.url, username: fake.username, password: fake.password, url: '', ...o });
const m3uProfile = (o = {}) => ({ id: 'pm', kind: 'm3u', name: 'M', url: fake.playlistUrl, host: '', username: '', password: '', ...o });

async function load(profile, opts = {}, xtream = {}) {
  const stages = [];
  const cat = new Catalogue(profile, { cache: store, xtream });
  await cat.load((stage, detail) => stages.push([stage, detail]), opts);
  return { cat, stages, names: stages.map(([s]) => s) };
}

const sorted = (list) => list.every((x, i) => i === 0 || list[i - 1].sort <= x.sort);

test('a cold Xtream load reports its stages, sorts its lists and saves them', async () => {
  const { cat, stages, names } = await load(xtreamProfile());
  assert.deepEqual(names, ['signin', 'categories', 'live', 'ready', 'complete']);
  assert.deepEqual(stages[3][1], { live: 30 });
  assert.deepEqual(stages[4][1], { live: 30, movie: 40, series: 8 });
  assert.equal(cat.ready, true);
  assert.equal(cat.loadingVod, false);
  assert.deepEqual(cat.missing, []);
  assert.equal(cat.account.status, 'Active');
  for (const k of ['live', 'movie', 'series']) {
    assert.ok(sorted(cat.streams[k]), `${k} by sort key`);
    assert.deepEqual(cat.categories[k].map((c) => c.pos), cat.categories[k].map((_, i) => i), `${k} categories by position`);
  }
  assert.equal(await cat.saving, true);
  const saved = await store.get('px');
  assert.equal(saved.names, NAMING_VERSION);
  assert.equal(saved.streams.movie.length, 40);
  assert.equal('guideUrl' in saved, false);
  assert.equal(cat.search('morning').length > 0, true);
});

test('live channels are ready while a slow film list is still on its way', async () => {
  fake.setFault('get_vod_streams', { delayMs: 800 });
  const seen = {};
  const cat = new Catalogue(xtreamProfile(), { cache: store });
  await cat.load((stage) => {
    seen[stage] = { ready: cat.ready, loadingVod: cat.loadingVod, live: cat.streams.live.length, movie: cat.streams.movie.length };
  });
  assert.deepEqual(seen.ready, { ready: true, loadingVod: true, live: 30, movie: 0 });
  assert.deepEqual(seen.complete, { ready: true, loadingVod: false, live: 30, movie: 40 });
  await cat.saving;
});

test('which copy is used depends on its age and naming version', async () => {
  await (await load(xtreamProfile())).cat.saving;
  const cases = [
    ['2 hours old, current names: no fetch', 2 * H, NAMING_VERSION, ['cache'], false],
    ['2 hours old, older names: used and refreshed', 2 * H, 1, ['cache'], true],
    ['2 hours old, no version: used and refreshed', 2 * H, undefined, ['cache'], true],
    ['5 hours old: used and refreshed', 5 * H, NAMING_VERSION, ['cache'], true],
    ['13 hours old: the provider is asked first', 13 * H, NAMING_VERSION, ['signin', 'categories', 'live', 'ready', 'complete'], true],
  ];
  for (const [what, age, version, stagesWanted, fetches] of cases) {
    store.edit('px', (p) => {
      p.names = version;
    });
    store.age('px', age);
    fake.requests.length = 0;
    const { cat, names } = await load(xtreamProfile());
    assert.deepEqual(names.slice(0, stagesWanted.length), stagesWanted, what);
    assert.equal(cat.ready, true, what);
    // a refresh shows up as requests at the panel; none may come when none is due
    for (let waited = 0; waited < (fetches ? 5000 : 300) && !fake.requests.length; waited += 25) await new Promise((r) => setTimeout(r, 25));
    assert.equal(fake.requests.length > 0, fetches, what);
    // let the refresh finish and save before the next case edits the saved row
    for (let waited = 0; fetches && !cat.saving && waited < 10000; waited += 25) await new Promise((r) => setTimeout(r, 25));
    await cat.saving;
  }
});

test('films or series failing fall back on the saved lists and are named missing', async () => {
  await (await load(xtreamProfile())).cat.saving;
  const cases = [
    ['film list times out', { get_vod_streams: { stall: true } }, ['films'], 40, 8],
    ['series list 500', { get_series: { status: 500 } }, ['series'], 40, 8],
    ['film categories 884', { get_vod_categories: { status: 884 } }, ['films'], 40, 8],
    ['film list dropped, series HTML', { get_vod_streams: { drop: true }, get_series: { body: '<html/>' } }, ['films', 'series'], 40, 8],
  ];
  for (const [what, faults, missing, films, series] of cases) {
    for (const [name, spec] of Object.entries(faults)) fake.setFault(name, spec);
    const { cat, names } = await load(xtreamProfile(), { force: true }, { timeoutMs: 1500 });
    fake.clearFaults();
    assert.deepEqual(names.at(-1), 'complete', what);
    assert.deepEqual(cat.missing, missing, what);
    assert.deepEqual([cat.streams.live.length, cat.streams.movie.length, cat.streams.series.length], [30, films, series], what);
    await cat.saving;
  }
  store.rows.clear();
  fake.setFault('get_vod_streams', { status: 500 });
  const { cat } = await load(xtreamProfile());
  assert.deepEqual([cat.missing, cat.streams.movie.length, cat.streams.live.length], [['films'], 0, 30], 'nothing saved: an empty film list');
});

test('a failed sign-in or live list fails the load; a saved copy of any age can still be used', async () => {
  await (await load(xtreamProfile())).cat.saving;
  store.age('px', 48 * H);
  const cases = [
    ['wrong password', xtreamProfile({ password: 'wrong' }), null, 'Your provider did not accept that username and password. Check them and try again.'],
    ['live list 500', xtreamProfile(), ['get_live_streams', { status: 500 }], 'The server returned an error (500).'],
    ['panel answers with an empty body', xtreamProfile(), ['signin', { empty: true }], 'Your provider did not accept that username and password. Check them and try again.'],
  ];
  for (const [what, profile, fault, message] of cases) {
    if (fault) fake.setFault(...fault);
    const cat = new Catalogue(profile, { cache: store });
    await assert.rejects(cat.load(), { message }, what);
    fake.clearFaults();
    assert.equal(await cat.useSavedCopy(), true, what);
    assert.equal(cat.ready, true);
    assert.equal(cat.streams.live.length, 30);
  }
  assert.equal(await new Catalogue(xtreamProfile({ id: 'nothing' }), { cache: store }).useSavedCopy(), false);
  assert.throws(() => new Catalogue(xtreamProfile({ host: 'panel.example' })), { name: 'XtreamError' });
});

test('a corrupt saved row is not used and is replaced by a good one', async () => {
  store.rows.set('px', { json: JSON.stringify({ streams: { live: 'oops' } }), cachedAt: Date.now() });
  const { cat, names } = await load(xtreamProfile());
  assert.equal(names[0], 'signin');
  await cat.saving;
  assert.equal((await store.get('px')).streams.live.length, 30);
});

test('a playlist loads by kind, saves its guide address and loads its guide', async () => {
  const { cat, names, stages } = await load(m3uProfile());
  assert.deepEqual(names, ['signin', 'complete']);
  assert.deepEqual(stages[1][1], { live: 30, movie: 40, series: 0 });
  assert.ok(cat.categories.live.every((c) => c.kind === 'live'));
  assert.ok(cat.categories.movie.every((c) => c.kind === 'movie'));
  assert.deepEqual(cat.account, { status: 'Active', expiresAt: null, maxConnections: 1 });
  assert.match(cat.guideUrl, /xmltv\.php/);
  const guide = await cat.guideReady;
  assert.ok(guide.size > 0);
  const ch = cat.streams.live.find((s) => s.epgChannelId);
  const progs = await cat.guideFor(ch.id);
  assert.ok(progs.length > 0);
  const now = Date.now();
  assert.ok(progs.some((p) => p.start.getTime() <= now && now < p.end.getTime()), 'something on now');
  assert.ok((await cat.client.epg(ch.id, 3)).length === 3);
  assert.equal(cat.client.streamUrl(ch), ch.url);
  assert.equal(cat.client.timeshiftUrl(), '');
  await cat.saving;
  assert.equal((await store.get('pm')).guideUrl, cat.guideUrl);
  assert.equal((await store.get('pm:guide')).url, cat.guideUrl);
  assert.deepEqual(await cat.guideFor('nope'), []);
});

test('playlist failures carry the viewer message', async () => {
  const cases = [
    [{ status: 403 }, 'Your provider blocked that request (403). The Xtream login usually still works.'],
    [{ status: 884 }, 'Your provider blocked that request (884). The Xtream login usually still works.'],
    [{ status: 500 }, 'The playlist link returned an error (500).'],
    [{ body: '<!DOCTYPE html><html><body>Please log in</body></html>' }, 'That does not look like an M3U playlist.'],
    [{ body: '{"user_info":{"auth":0}}', type: 'application/json' }, 'That does not look like an M3U playlist.'],
    [{ body: '#EXTM3U\n' }, 'That playlist had no entries in it.'],
  ];
  for (const [fault, message] of cases) {
    fake.setFault('playlist', fault);
    await assert.rejects(new Catalogue(m3uProfile(), { cache: store }).load(), { message }, JSON.stringify(fault));
  }
  fake.clearFaults();
  const gone = await startFakeProvider();
  const url = gone.playlistUrl;
  await gone.close();
  await assert.rejects(new Catalogue(m3uProfile({ url }), { cache: store }).load(),
    { message: 'Could not reach that playlist link. Check the address and your connection.' });
  assert.equal(store.rows.size, 0, 'nothing saved for a failed playlist');
});

test('a guide that fails keeps the saved copy, less what ended 3 hours ago', async () => {
  const now = Date.now();
  const epgUrl = `${fake.url}/guide.xml.gz`;
  store.rows.set('pm:guide', {
    json: JSON.stringify({ url: epgUrl, channels: [['m1', [[now - 5 * H, now - 4 * H, 'Old', ''], [now - H, now + H, 'Kept', 'd']]], ['m2', [[now - 9 * H, now - 8 * H, 'Gone', '']]]] }),
    cachedAt: now - 48 * H,
  });
  const cases = [
    ['truncated gzip', { truncate: true }],
    ['500', { status: 500 }],
    ['dropped', { drop: true }],
    ['an HTML page served as the guide', { body: '<!DOCTYPE html><html><body>Not found</body></html>' }],
  ];
  for (const [what, fault] of cases) {
    fake.setFault('guide', fault);
    const { cat } = await load(m3uProfile({ epgUrl }));
    const guide = await cat.guideReady;
    assert.deepEqual([...guide.keys()], ['m1'], what);
    assert.deepEqual(guide.get('m1').map((p) => [p.title, p.id, p.hasArchive]), [['Kept', `m1:${now - H}`, false]], what);
    assert.equal(JSON.parse(store.rows.get('pm:guide').json).channels.length, 2, `${what}: the saved guide is left as it was`);
  }
  fake.clearFaults();
  store.rows.delete('pm:guide');
  fake.setFault('guide', { status: 404 });
  const { cat } = await load(m3uProfile({ epgUrl }));
  assert.equal(await cat.guideReady, null);
  assert.deepEqual(await cat.guideFor('m1'), []);
});

test('a fresh saved guide from the same address is used without a download', async () => {
  const first = await load(m3uProfile());
  await first.cat.guideReady;
  await first.cat.saving;
  fake.requests.length = 0;
  const again = await load(m3uProfile());
  const guide = await again.cat.guideReady;
  assert.ok(guide.size > 0);
  assert.deepEqual(fake.requests.map((r) => r.route), [], 'neither playlist nor guide fetched');
  const forced = again.cat.loadGuide({ force: true });
  assert.ok((await forced).size > 0);
  assert.deepEqual(fake.requests.map((r) => r.route), ['guide']);
});

test('the demo loads without the network, is never read back, and its guide covers the present', async () => {
  const { cat, names } = await load(demoProfile());
  assert.deepEqual(names, ['signin', 'complete']);
  assert.equal(cat.isDemo, true);
  assert.equal(cat.streams.live.length, 4);
  assert.equal(cat.streams.movie.length, 3);
  assert.equal(cat.streams.series.length, 0);
  assert.ok(cat.streams.live.every((s) => s.logo.startsWith('data:image/svg+xml')));
  assert.equal(store.rows.size, 0);
  const now = Date.now();
  for (const ch of cat.streams.live) {
    const progs = await cat.guideFor(ch.id);
    assert.ok(progs.some((p) => p.start.getTime() <= now && now < p.end.getTime()), `${ch.title} has something on now`);
    for (let i = 1; i < progs.length; i++) assert.equal(progs[i].start.getTime(), progs[i - 1].end.getTime(), 'no gaps');
    assert.ok(progs.at(-1).end.getTime() - progs[0].start.getTime() >= 27 * H);
    assert.ok(progs.every((p) => !p.hasArchive));
  }
  const sintel = cat.streams.movie.find((m) => m.title === 'Sintel');
  const info = await cat.client.movieInfo(sintel.id);
  assert.equal(info.director, 'Colin Levy');
  assert.match(info.plot, /Creative Commons Attribution 3\.0/);
  assert.equal(cat.client.timeshiftUrl(), '');
});

/** A catalogue with lists set by hand, for the lookups. */
function handMade({ live = [], movie = [], series = [], liveCats = [], movieCats = [], seriesCats = [] }) {
  const cat = new Catalogue(m3uProfile(), { cache: store });
  cat.categories = { live: liveCats, movie: movieCats, series: seriesCats };
  cat.streams = { live, movie, series };
  cat.index.build(cat.all);
  return cat;
}

const cat = (id, label, section = null) => ({ id, label, section, display: label, sort: label.toUpperCase() });
const it = (kind, id, categoryId, extra = {}) => ({ kind, id, categoryId, title: `${kind} ${id}`, sort: `${kind.toUpperCase()} ${id}`, ...extra });

test('radio, adult and section lookups', () => {
  const c = handMade({
    liveCats: [cat('1', 'Radio FM Hits'), cat('2', 'Radiohead Live'), cat('3', 'راديو'), cat('4', 'UK - News', 'UK'), cat('5', 'XXX - Night', 'XXX'), cat('6', 'UK - Sport', 'UK')],
    live: [it('live', 'a', '1'), it('live', 'b', '2'), it('live', 'c', '3'), it('live', 'd', '4'), it('live', 'e', '5'), it('live', 'f', '6')],
  });
  assert.deepEqual([...c.radioCategoryIds].sort(), ['1', '3']);
  assert.deepEqual(c.radioStations.map((i) => i.id), ['a', 'c']);
  assert.deepEqual(c.televisionChannels.map((i) => i.id), ['b', 'd', 'e', 'f']);
  assert.deepEqual([...c.adultCategoryIds('live')], ['5']);
  assert.deepEqual(c.sections('live').map((s) => [s.name, s.categories.length]), [['Other', 3], ['UK', 2], ['XXX', 1]]);
  assert.equal(c.categoryById('live', 4).label, 'UK - News');
  assert.equal(c.categoryById('live', 'nope'), null);
  assert.deepEqual(c.inCategory('live', '6').map((i) => i.id), ['f']);
  assert.equal(c.byKey.get('live:e').id, 'e');
  assert.equal(c.byKey, c.byKey, 'built once per set of lists');
  assert.deepEqual(c.search('live').map((i) => i.id).sort(), ['a', 'b', 'c', 'd', 'f']);
  c.categories = { ...c.categories, live: [cat('9', 'Radio One')] };
  assert.deepEqual([...c.radioCategoryIds], ['9'], 'a replaced list is looked at again');
});

test('rails and the featured title leave adult categories out', () => {
  const c = handMade({
    movieCats: [cat('m1', 'Action'), cat('m2', 'XXX Films'), cat('m3', 'Drama')],
    movie: [
      it('movie', '1', 'm1', { added: 100, rating: 8, logo: 'l' }),
      it('movie', '2', 'm2', { added: 999, rating: 8.5, logo: 'l' }),
      it('movie', '3', 'm3', { added: 50, rating: 9.8, logo: 'l' }),
      it('movie', '4', 'm3', { added: 200, rating: 6.6, logo: 'l' }),
      it('movie', '5', 'm1', { rating: 7, logo: null }),
    ],
    seriesCats: [cat('s1', 'Adult Series'), cat('s2', 'Shows')],
    series: [it('series', 'x', 's1'), it('series', 'y', 's2')],
    liveCats: [cat('l1', 'UK - A', 'UK'), cat('l2', 'FR - A', 'FR'), cat('l3', 'XXX - A', 'XXX')],
    live: [it('live', 'u1', 'l1'), it('live', 'u2', 'l1'), it('live', 'f1', 'l2'), it('live', 'x1', 'l3'), it('live', 'x2', 'l3')],
  });
  const rails = c.rails({ continueWatching: [{ id: 'k' }], limit: 24 });
  assert.deepEqual(rails.map((r) => [r.id, r.items.map((i) => i.id)]), [
    ['continue', ['k']],
    ['new-films', ['4', '1', '3']],
    ['top-films', ['1']],
    ['series', ['y']],
    ['live-UK', ['u1', 'u2']],
  ]);
  assert.equal(c.hero().id, '4');
  assert.deepEqual(c.recentlyAdded('movie', 2).map((i) => i.id), ['4', '1']);
  assert.deepEqual(c.search('movie').map((i) => i.id).sort(), ['1', '3', '4', '5']);
});

test('a catalogue without dates or ratings builds rails from its biggest film categories', () => {
  const movie = [];
  const sizes = { a: 5, b: 1, c: 3, d: 2, e: 4, x: 9 };
  for (const [id, n] of Object.entries(sizes)) for (let i = 0; i < n; i++) movie.push(it('movie', `${id}${i}`, id));
  const c = handMade({ movieCats: [cat('a', 'A'), cat('b', 'B'), cat('c', 'C'), cat('d', 'D'), cat('e', 'E'), cat('x', 'Adult')], movie });
  assert.deepEqual(c.rails().map((r) => [r.id, r.title, r.items.length]), [
    ['movie-a', 'A', 5], ['movie-e', 'E', 4], ['movie-c', 'C', 3], ['movie-d', 'D', 2],
  ]);
  assert.equal(c.hero().id, 'a0');
  assert.equal(handMade({}).hero(), null);
});
