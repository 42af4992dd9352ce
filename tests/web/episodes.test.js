import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  seasonOrder, isSpecials, seasonEpisodes, orderedEpisodes, episodeTitle, episodeCode, episodeItem, nextEpisode,
  findEpisode, resumePoint,
} from '../../web/js/core/episodes.js';

const ep = (id, episode, title = '') => ({ id: String(id), episode, title, plot: '', durationSecs: 0, still: null, containerExtension: 'mkv' });
const SHOW = { id: '77', kind: 'series', title: 'Show Name', sort: 'SHOW NAME', logo: 'http://l/s.jpg', containerExtension: null };
const INFO = {
  seasons: {
    2: [ep(21, 2), ep(20, 1)],
    1: [ep(10, 1), ep(11, 2), ep(12, 3)],
    0: [ep(1, 1, 'Behind the scenes')],
  },
};

test('season and episode order', () => {
  assert.deepEqual(seasonOrder({ seasons: { 2: [ep(1, 1)], 1: [ep(2, 1)], 0: [ep(3, 1)], 10: [ep(4, 1)], Extras: [ep(5, 1)], 3: [] } }),
    ['1', '2', '10', 'Extras', '0']);
  assert.deepEqual(seasonOrder({}), []);
  assert.deepEqual(seasonEpisodes(INFO, '2').map((e) => e.id), ['20', '21']);
  assert.deepEqual(seasonEpisodes({ seasons: { 1: [ep(3, 3), ep(1, 0), ep(2, 1)] } }, '1').map((e) => e.id), ['3', '1', '2'],
    'one episode without a number keeps the provider order');
  assert.deepEqual(orderedEpisodes(INFO).map(([s, e]) => `${s}/${e.id}`), ['1/10', '1/11', '1/12', '2/20', '2/21', '0/1']);
  for (const [key, want] of [['0', true], [0, true], ['-1', true], ['1', false], ['Extras', false]]) assert.equal(isSpecials(key), want, String(key));
});

test('episode codes', () => {
  const cases = [[1, 3, 'S1 E3'], ['03', 7, 'S3 E7'], [3, 0, 'Season 3'], [0, 2, 'Special 2'], [0, 0, 'Special']];
  for (const [s, e, want] of cases) assert.equal(episodeCode(s, e), want);
});

test('episode names lose the show and the mark', () => {
  const show = { title: 'Show Name' };
  const cases = [
    ['Show Name - S01E03 - The Cartographer', 3, show, 'The Cartographer'],
    ['AMZ - Show Name - S01E03', 3, show, 'Episode 3'],
    ['Pilot - S01E01', 1, show, 'Pilot'],
    ['NF - Cyberpunk Edgerunners - Let You Down', 1, { title: 'NF - Cyberpunk: Edgerunners (2022) (JP)' }, 'Let You Down'],
    ['Show Name (2019)', 4, show, 'Episode 4'],
    ['', 5, show, 'Episode 5'],
    ['', 0, show, 'Episode'],
    ['Show Name 3x07 Episode 7', 7, show, 'Episode 7'],
    ['Show Name s01.e02 “The Quote”', 2, show, '“The Quote”'],
    ['The Long Goodbye', 2, show, 'The Long Goodbye'],
    ['GR - S02E01', 1, show, 'Episode 1'],
    ['Episode title', 9, { seriesTitle: 'Other', title: 'Other · S1 E1' }, 'Episode title'],
  ];
  for (const [title, n, s, want] of cases) assert.equal(episodeTitle({ title, episode: n }, s), want, title);
});

test('episode items carry their show and a hidden next', () => {
  const item = episodeItem(SHOW, INFO, '1', { ...ep(11, 2, 'Show Name - S01E02 - Arrival'), containerExtension: '' });
  assert.deepEqual(
    { kind: item.kind, id: item.id, seriesId: item.seriesId, seriesTitle: item.seriesTitle, season: item.season, episode: item.episode,
      episodeName: item.episodeName, title: item.title, subtitle: item.subtitle, logo: item.logo, ext: item.containerExtension },
    { kind: 'series', id: '11', seriesId: '77', seriesTitle: 'Show Name', season: 1, episode: 2, episodeName: 'Arrival',
      title: 'Show Name · S1 E2', subtitle: 'S1 E2 · Arrival', logo: 'http://l/s.jpg', ext: null },
  );
  assert.equal(Object.keys(item).includes('next'), false);
  assert.equal(JSON.stringify(item).includes('next'), false);
  assert.equal(item.next().id, '12');
  const unnamed = episodeItem(SHOW, INFO, '2', ep(20, 1));
  assert.deepEqual([unnamed.episodeName, unnamed.subtitle], ['', 'S2 E1']);
  const fromItem = episodeItem(item, INFO, '2', ep(20, 1));
  assert.deepEqual([fromItem.seriesId, fromItem.seriesTitle, fromItem.title], ['77', 'Show Name', 'Show Name · S2 E1']);
});

test('next episode crosses seasons but never into specials', () => {
  const cases = [
    ['1', '12', '20'],
    ['2', '20', '21'],
    ['2', '21', null],
    ['0', '1', null],
    ['1', 'missing', null],
  ];
  for (const [season, id, want] of cases) {
    assert.equal(nextEpisode(SHOW, INFO, season, { id })?.id ?? null, want, `${season}/${id}`);
  }
  assert.equal(findEpisode(SHOW, INFO, 21).subtitle, 'S2 E2');
  assert.equal(findEpisode(SHOW, INFO, '404'), null);
});

test('where to pick a show up', () => {
  const cases = [
    ['nothing watched', {}, 'start', '10'],
    ['part-watched wins when newest', { partial: { 'series:11': { progress: 0.4, position: 600, at: 50 } }, watched: { 'series:10': 40 } }, 'resume', '11'],
    ['finished newer than part-watched', { partial: { 'series:11': { progress: 0.4, at: 50 } }, watched: { 'series:11': 60 } }, 'next', '12'],
    ['last regular finished: again from the first', { watched: { 'series:21': 10 } }, 'again', '10'],
    ['tie keeps the earlier candidate', { partial: { 'series:12': { at: 5 } }, watched: { 'series:12': 5 } }, 'resume', '12'],
  ];
  for (const [what, records, mode, id] of cases) {
    const r = resumePoint(SHOW, INFO, records);
    assert.deepEqual([r.mode, r.item.id], [mode, id], what);
  }
  const r = resumePoint(SHOW, INFO, { partial: { 'series:11': { progress: 0.4, position: 600, at: 50 } } });
  assert.deepEqual([r.progress, r.position], [0.4, 600]);
  assert.equal(resumePoint(SHOW, { seasons: {} }, {}), null);
  assert.equal(resumePoint(SHOW, { seasons: { 0: [ep(5, 1)] } }, {}).item.id, '5', 'only specials: the very first');
});
