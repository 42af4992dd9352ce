import { test } from 'node:test';
import assert from 'node:assert/strict';
import { SearchIndex, words } from '../../web/js/core/search.js';

const item = (title, kind = 'live', sort = title.toUpperCase()) => ({ title, kind, sort });

const ITEMS = [
  item('Manchester United TV'),
  item('Man. Utd Classics', 'movie'),
  item('Spider-Man', 'movie'),
  item('The Matrix', 'movie'),
  item('Breathe', 'movie'),
  item('Inside the Castle', 'series'),
  item('Theatre Live'),
  item('قناة الأخبار'),
  item('中文 新闻'),
  item('Supercalifragilistic Show'),
];

function built(items = ITEMS) {
  const idx = new SearchIndex().build(items);
  idx.finish();
  return idx;
}

test('words: punctuation splits, any script counts', () => {
  assert.deepEqual(words('Man. Utd'), ['man', 'utd']);
  assert.deepEqual(words('Spider-Man'), ['spider', 'man']);
  assert.deepEqual(words('  ¡Hola!  Ça va?  '), ['hola', 'ça', 'va']);
  assert.deepEqual(words('...'), []);
});

test('queries', () => {
  const idx = built();
  const titles = (q, o) => idx.query(q, o).map((i) => i.title);
  const cases = [
    ['', {}, []],
    ['?!.', {}, []],
    ['man utd', {}, ['Man. Utd Classics']],
    ['man uni', {}, ['Manchester United TV']],
    ['uni man', {}, ['Manchester United TV']],
    ['man xyz', {}, []],
    ['the', {}, ['The Matrix', 'Theatre Live', 'Inside the Castle']],
    ['man', { kind: 'movie' }, ['Man. Utd Classics', 'Spider-Man']],
    ['man', { kind: 'movie', limit: 1 }, ['Man. Utd Classics']],
    ['الأخبار', {}, ['قناة الأخبار']],
    ['新闻', {}, ['中文 新闻']],
    ['supercalifragilisticexpialidocious', {}, ['Supercalifragilistic Show']],
    ['MATRIX', {}, ['The Matrix']],
  ];
  for (const [q, o, want] of cases) assert.deepEqual(titles(q, o), want, q);
});

test('a query before indexing has finished answers as one after', async () => {
  const many = [];
  for (let i = 0; i < 30000; i++) many.push(item(`Channel ${i} ${i % 2 ? 'Sport' : 'News'}`, i % 3 ? 'live' : 'movie'));
  const early = new SearchIndex().build(many);
  assert.equal(early.done < many.length, true);
  const first = early.query('sport chan', { limit: 50 });
  const late = new SearchIndex().build(many);
  while (!late.complete) await new Promise((r) => setTimeout(r, 5));
  assert.deepEqual(first, late.query('sport chan', { limit: 50 }));
  assert.equal(first.length, 50);
});

test('building again replaces the list, also while a slice is pending', async () => {
  const idx = new SearchIndex().build([item('Alpha')]);
  idx.build([item('Beta')]);
  assert.deepEqual(idx.query('alpha'), []);
  assert.deepEqual(idx.query('beta').map((i) => i.title), ['Beta']);
  await new Promise((r) => setTimeout(r, 40));
  assert.deepEqual(idx.query('b').map((i) => i.title), ['Beta']);
});

test('results stop at three times the limit in list order before ranking', () => {
  const items = [];
  for (let i = 0; i < 10; i++) items.push(item(`Zed ${i}`, 'live', `ZED ${i}`));
  items.push(item('Zed Best', 'movie', 'ZED BEST'));
  const idx = built(items);
  assert.equal(idx.query('zed', { limit: 3 }).some((i) => i.title === 'Zed Best'), false);
  assert.equal(idx.query('zed', { limit: 4 }).length, 4);
});
