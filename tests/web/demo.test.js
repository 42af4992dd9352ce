import { test } from 'node:test';
import assert from 'node:assert/strict';
import { demoProfile, isDemo, demoPlaylist, demoArt, demoGuide, demoFilmInfo, DEMO_ID } from '../../web/js/core/demo.js';
import { parseM3U } from '../../web/js/core/m3u.js';
import { demoCatalogue } from '../../web/js/fixtures/index.js';

const H = 3600000;

test('the demo playlist reads as four channels and three films', () => {
  const { streams, categories } = parseM3U(demoPlaylist(), '');
  assert.deepEqual(streams.map((s) => [s.kind, s.number]), [
    ['live', 1], ['live', 2], ['live', 3], ['live', 4], ['movie', null], ['movie', null], ['movie', null],
  ]);
  assert.deepEqual(categories.map((c) => [c.section, c.leaf]), [['ZARVIN DEMO', 'Channels'], ['ZARVIN DEMO', 'Open films']]);
  assert.equal(new Set(streams.slice(0, 4).map((s) => s.epgChannelId)).size, 4);
  demoArt(streams);
  assert.ok(streams.every((s) => s.logo.startsWith('data:image/svg+xml;charset=utf-8,')));
  assert.ok(decodeURIComponent(streams[0].logo).includes('Live test signal'));
  const films = streams.filter((s) => s.kind === 'movie');
  assert.deepEqual(films.map((f) => f.year), [2008, 2010, 2012]);
  assert.ok(films[0].added > films[1].added && films[1].added > films[2].added);
  assert.deepEqual(demoArt([{ logo: 'zarvin-art:unknown' }, { logo: 'http://x' }]).map((s) => s.logo), [null, 'http://x']);
  assert.deepEqual(demoFilmInfo({ title: 'Nope' }), {});
  assert.equal(demoFilmInfo({ title: 'Tears of Steel' }).durationSecs, 734);
});

test('the demo profile', () => {
  assert.deepEqual(demoProfile(), { id: DEMO_ID, kind: 'm3u', name: 'Zarvin demo', url: 'zarvin:demo', demo: true });
  assert.deepEqual([isDemo(demoProfile()), isDemo({ id: DEMO_ID }), isDemo({ id: 'p1', demo: true }), isDemo({ id: 'p1' }), isDemo(null)],
    [true, true, true, false, false]);
});

test('the demo guide covers the present without gaps whenever it is opened', () => {
  const live = parseM3U(demoPlaylist(), '').streams.filter((s) => s.kind === 'live');
  const base = Date.UTC(2026, 5, 1, 10, 0, 0);
  for (const now of [base, base + 1, base + 29 * 60000, base + 30 * 60000, base + 59 * 60000 + 59999, base + 13.7 * H]) {
    const guide = demoGuide(live, now);
    assert.equal(guide.size, 4);
    for (const [id, progs] of guide) {
      assert.ok(progs.some((p) => p.start.getTime() <= now && now < p.end.getTime()), `${id} at ${now}`);
      for (let i = 1; i < progs.length; i++) assert.equal(progs[i].start.getTime(), progs[i - 1].end.getTime());
      assert.ok(progs.at(-1).end.getTime() - progs[0].start.getTime() >= 27 * H);
      assert.ok(progs.every((p) => [30, 60].includes((p.end - p.start) / 60000) && !p.hasArchive));
      assert.match(progs[0].description, /^[A-Z][^.]+ on the Zarvin demo\. (An hour|Half an hour) of [a-z ]+\.$/);
    }
  }
});

test('the sample catalogue answers what the screens ask without a network', async () => {
  const cat = demoCatalogue();
  assert.deepEqual([cat.streams.live.length, cat.streams.movie.length, cat.streams.series.length], [17, 12, 8]);
  assert.deepEqual(cat.sections('live').map((s) => s.name), ['SPORTS', 'UK', 'USA']);
  const badges = cat.categories.live.map((c) => [c.display, c.badges]);
  assert.deepEqual(badges, [['ENTERTAINMENT', ['HD']], ['KIDS', ['FHD']], ['FOOTBALL', ['RAW']], ['RACING', ['4K', 'HD']], ['NEWS', ['HD']]]);
  assert.equal(cat.account.maxConnections, 2);
  assert.ok(cat.account.expiresAt > Date.now() + 29 * 24 * H);
  await assert.rejects(cat.client.movieInfo('9100'));
  const show = await cat.client.seriesInfo('9200');
  assert.deepEqual(Object.values(show.seasons).map((s) => s.length), [6, 4]);
  const guide = await cat.client.fullEpg('9000');
  assert.equal(guide.length, 10);
  assert.ok(guide.every((p) => p.end - p.start === 45 * 60000));
  assert.ok(cat.search('football').length >= 3);
  assert.equal(await cat.load(), cat);
  assert.ok(cat.rails().length > 0);
  assert.ok(cat.hero());
});
