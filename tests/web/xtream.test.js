import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startFakeProvider } from '../fake/server.js';
import { XtreamClient, XtreamError, programmeFromRow, ratingOf, tmdbOf, decodeBase64Text, timeshiftStamp } from '../../web/js/core/xtream.js';

const REFUSED = 'Your provider did not accept that username and password. Check them and try again.';
const UNREADABLE = 'The server sent a reply we could not read.';
const TIMEOUT = 'The server took too long to answer.';
const NETWORK = 'Could not reach the server. Check the address and your connection.';

let fake;
before(async () => {
  fake = await startFakeProvider({ sizes: { live: 30, movie: 40, series: 6 } });
});
after(() => fake.close());

const client = (o = {}) => new XtreamClient({ host: fake.url, username: fake.username, password: fake.password, ...o }, { timeoutMs: o.timeoutMs });

async function failure(promise) {
  try {
    await promise;
  } catch (e) {
    assert.ok(e instanceof XtreamError, `expected XtreamError, got ${e}`);
    return { message: e.message, status: e.status, retryable: e.retryable };
  }
  assert.fail('expected a failure');
}

test('sign-in reads the account whatever types the panel sends', async () => {
  const acc = await client().signIn();
  assert.equal(acc.status, 'Active');
  assert.equal(typeof acc.expiresAt, 'number');
  assert.ok(acc.expiresAt > Date.now());
  assert.equal(acc.maxConnections, 2);
  assert.equal(acc.activeConnections, 0);
});

test('sign-in and request failures carry the viewer message, status and retry flag', async (t) => {
  const cases = [
    ['wrong password (200 with auth 0)', null, { password: 'nope' }, { message: REFUSED, status: null, retryable: false }],
    ['401', { status: 401 }, {}, { message: REFUSED, status: 401, retryable: false }],
    ['403', { status: 403 }, {}, { message: REFUSED, status: 403, retryable: false }],
    ['884 front end', { status: 884 }, {}, { message: 'The server returned an error (884).', status: 884, retryable: true }],
    ['500', { status: 500 }, {}, { message: 'The server returned an error (500).', status: 500, retryable: true }],
    ['404', { status: 404 }, {}, { message: 'The server returned an error (404).', status: 404, retryable: false }],
    ['auth 0 with 200', { login: 'auth0' }, {}, { message: REFUSED, status: null, retryable: false }],
    ['no user_info', { login: 'no-user-info' }, {}, { message: REFUSED, status: null, retryable: false }],
    ['empty body', { empty: true }, {}, { message: REFUSED, status: null, retryable: false }],
    ['expired account', { login: 'inactive' }, {}, { message: 'This account is not active (expired).', status: null, retryable: false }],
    ['HTML instead of JSON', { body: '<html>Maintenance</html>' }, {}, { message: UNREADABLE, status: 200, retryable: false }],
    ['stalled answer', { stall: true }, { timeoutMs: 300 }, { message: TIMEOUT, status: null, retryable: true }],
    ['dropped answer', { drop: true }, {}, { message: NETWORK, status: null, retryable: true }],
  ];
  for (const [what, fault, opts, want] of cases) {
    await t.test(what, async () => {
      fake.setFault('signin', fault);
      try {
        assert.deepEqual(await failure(client(opts).signIn()), want);
      } finally {
        fake.setFault('signin', null);
      }
    });
  }
  await t.test('nothing listening', async () => {
    const closed = await startFakeProvider();
    const url = closed.url;
    await closed.close();
    assert.deepEqual(await failure(new XtreamClient({ host: url, username: 'u', password: 'p' }).signIn()),
      { message: NETWORK, status: null, retryable: true });
  });
});

test('a slow body after a fast answer is not cut off by the timer', async () => {
  fake.setFault('get_live_categories', { bodyDelayMs: 2500 });
  try {
    const cats = await client({ timeoutMs: 1000 }).categories('live');
    assert.ok(cats.length > 0);
  } finally {
    fake.setFault('get_live_categories', null);
  }
});

test('an empty body on a list is a failure, not an empty list', async () => {
  fake.setFault('get_vod_streams', { empty: true });
  try {
    assert.equal((await failure(client().streams('movie'))).message, UNREADABLE);
  } finally {
    fake.setFault('get_vod_streams', null);
  }
});

test('host address: slashes trimmed, port kept, scheme required', () => {
  const c = new XtreamClient({ host: 'http://panel.example:8080///', username: 'u', password: 'p' });
  assert.equal(c.host, 'http://panel.example:8080');
  assert.equal(c.apiUrl('get_vod_info', [['vod_id', 7]]), 'http://panel.example:8080/player_api.php?username=u&password=p&action=get_vod_info&vod_id=7');
  assert.equal(new XtreamClient({ host: 'HTTPS://x/', username: '', password: '' }).host, 'HTTPS://x');
  for (const host of ['panel.example:8080', '', 'ftp://x', ' ']) {
    assert.throws(() => new XtreamClient({ host, username: 'u', password: 'p' }),
      (e) => e instanceof XtreamError && e.message === 'Server address must start with http:// or https://', host);
  }
});

test('credentials with reserved characters are encoded in every request and address', async () => {
  const odd = await startFakeProvider({ username: 'a&b c', password: 'p/#?x' });
  try {
    const c = new XtreamClient({ host: odd.url, username: odd.username, password: odd.password });
    assert.equal((await c.signIn()).status, 'Active');
    assert.ok((await c.streams('live')).length > 0);
    const film = c.streamUrl({ kind: 'movie', id: '100001', containerExtension: 'mp4' });
    assert.equal(film, `${odd.url}/movie/a%26b%20c/p%2F%23%3Fx/100001.mp4`);
    const res = await fetch(film, { headers: { range: 'bytes=0-15' } });
    assert.equal(res.status, 206);
    await res.arrayBuffer();
    const ts = c.timeshiftUrl(5, new Date(2024, 2, 9, 21, 5), 0.4);
    assert.equal(ts, `${odd.url}/streaming/timeshift.php?username=a%26b%20c&password=p%2F%23%3Fx&stream=5&start=2024-03-09:21-05&duration=1`);
  } finally {
    await odd.close();
  }
});

test('playback addresses by kind', () => {
  const c = new XtreamClient({ host: 'http://h:1', username: 'u', password: 'p' });
  const cases = [
    [{ kind: 'live', id: '7', containerExtension: 'mkv' }, 'http://h:1/live/u/p/7.ts'],
    [{ kind: 'movie', id: '8', containerExtension: 'mkv' }, 'http://h:1/movie/u/p/8.mkv'],
    [{ kind: 'movie', id: '9', containerExtension: null }, 'http://h:1/movie/u/p/9.mp4'],
    [{ kind: 'series', id: '10' }, 'http://h:1/series/u/p/10.mp4'],
  ];
  for (const [item, url] of cases) assert.equal(c.streamUrl(item), url);
  assert.match(c.timeshiftUrl('3', Date.UTC(2024, 0, 1), 44.6), /&duration=45$/);
});

test('lists are normalised in the panel order, ids and categories as text', async () => {
  const c = client();
  const cats = await c.categories('live');
  assert.deepEqual(cats.map((x) => x.pos), cats.map((_, i) => i));
  assert.ok(cats.every((x) => typeof x.id === 'string' && x.kind === 'live'));
  const live = await c.streams('live');
  assert.equal(live.length, 30);
  assert.ok(live.every((s) => typeof s.id === 'string' && typeof s.categoryId === 'string'));
  assert.deepEqual(live.slice(0, 3).map((s) => s.id), ['1', '2', '3']);
  const some = await c.streams('movie', cats.length ? (await c.categories('movie'))[0].id : undefined);
  assert.ok(some.length > 0 && some.length < 40);
  assert.ok(fake.requests.some((r) => r.url.includes('action=get_vod_streams&category_id=')));
});

test('details: film info sent as an empty list, series episodes as a map or a list', async () => {
  const c = client();
  const film = await c.movieInfo('100007'); // the panel sends info: []
  assert.deepEqual(film, { plot: '', cast: '', director: '', genre: '', releaseDate: '', durationSecs: 0, rating: null,
    backdrop: null, cover: null, trailer: null, tmdb: null });
  const full = await c.movieInfo('100002'); // duration sent as text
  assert.equal(full.durationSecs, 5401);
  assert.equal(full.tmdb, '1001');
  assert.match(full.backdrop, /backdrop/);

  const keyed = await c.seriesInfo('500001'); // map keyed by season, with specials
  const listed = await c.seriesInfo('500002'); // list of season lists
  assert.deepEqual(Object.keys(keyed.seasons), ['0', '1']);
  assert.deepEqual(Object.keys(listed.seasons), ['1', '2']);
  const ep = listed.seasons['1'][1];
  assert.deepEqual(Object.keys(ep), ['id', 'episode', 'title', 'plot', 'durationSecs', 'still', 'containerExtension']);
  assert.equal(ep.episode, 2);
  assert.equal(typeof ep.id, 'string');
});

test('guide rows become programme records', () => {
  const b64 = (s) => Buffer.from(s).toString('base64');
  const cases = [
    ['timestamp wins over text', { id: 5, title: b64('News'), start: '2024-03-09 21:00:00', start_timestamp: '1710018000', stop_timestamp: 1710019800 },
      { id: '5', title: 'News', start: 1710018000000, end: 1710019800000 }],
    ['text read as local time', { title: b64('Late'), start: '2024-03-09 21:00:00', end: '2024-03-09 21:30:00' },
      { id: '', title: 'Late', start: new Date(2024, 2, 9, 21).getTime(), end: new Date(2024, 2, 9, 21, 30).getTime() }],
    ['no start at all', { title: b64('X') }, { id: '', title: 'X', start: null, end: null }],
    ['title not Base64 shown as sent', { title: 'Plain title!', start_timestamp: 1 }, { id: '', title: 'Plain title!', start: 1000, end: null }],
    ['bytes not UTF-8 shown as sent', { title: '/w==', start_timestamp: 1 }, { id: '', title: '/w==', start: 1000, end: null }],
    ['UTF-8 decoded', { title: b64('Ünïcode 日本'), start_timestamp: 1 }, { id: '', title: 'Ünïcode 日本', start: 1000, end: null }],
  ];
  for (const [what, row, want] of cases) {
    const p = programmeFromRow(row);
    assert.deepEqual({ id: p.id, title: p.title, start: p.start?.getTime() ?? null, end: p.end?.getTime() ?? null }, want, what);
  }
  assert.equal(programmeFromRow({ has_archive: '1' }).hasArchive, true);
  assert.equal(programmeFromRow({ has_archive: 0 }).hasArchive, false);
  assert.equal(decodeBase64Text(null), '');
});

test('full guide from the panel drops rows without a start; short guide asks for its limit', async () => {
  const c = client();
  const full = await c.fullEpg('3');
  assert.ok(full.length > 20);
  assert.ok(full.every((p) => p.start instanceof Date));
  assert.match(full.find((p) => /Live:/.test(p.title)).title, /Ünïcode/);
  const short = await c.epg('3', 2);
  assert.equal(short.length, 2);
  assert.ok(fake.requests.at(-1).url.endsWith('action=get_short_epg&stream_id=3&limit=2'));
});

test('ratings, TMDB ids and catch-up stamps', () => {
  const ratings = [[7.25, 7.3], ['6.04', 6], [10, null], [0, null], [7125, null], ['', null], [null, null], ['abc', null], [9.99, 10]];
  for (const [v, want] of ratings) assert.equal(ratingOf(v), want, String(v));
  const ids = [[' 603 ', '603'], ['0', null], [0, null], ['tt0133093', null], [12, '12'], ['', null]];
  for (const [v, want] of ids) assert.equal(tmdbOf(v), want, String(v));
  assert.equal(timeshiftStamp(new Date(2024, 2, 9, 7, 5)), '2024-03-09:07-05');
});
