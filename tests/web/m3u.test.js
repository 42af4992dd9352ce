import { test } from 'node:test';
import assert from 'node:assert/strict';
import { parseM3U, extensionOf } from '../../web/js/core/m3u.js';

const one = (text, base = '') => parseM3U(text, base).streams;

test('entries: classification, groups, numbers and addresses', () => {
  const cases = [
    {
      what: 'header not on the first line is still found',
      text: '\n# comment\n#EXTM3U\n#EXTINF:-1,A\nhttp://h/1.ts\n',
      check: (r) => assert.equal(r.streams[0].title, 'A'),
    },
    {
      what: 'byte-order mark and CRLF line ends',
      text: '\uFEFF#EXTM3U\r\n#EXTINF:-1 group-title="News",A\r\nhttp://h/1.ts\r\n',
      check: (r) => assert.deepEqual([r.streams[0].url, r.streams[0].categoryId], ['http://h/1.ts', 'm3u:news']),
    },
    {
      what: 'address before any #EXTINF is ignored; of two #EXTINF in a row only the second counts',
      text: '#EXTM3U\nhttp://h/0.ts\n#EXTINF:-1,First\n#EXTINF:-1,Second\nhttp://h/1.ts\n',
      check: (r) => assert.deepEqual(r.streams.map((s) => [s.id, s.title]), [['m0', 'Second']]),
    },
    {
      what: '#EXTGRP: with text sets the group, empty keeps group-title, #EXTVLCOPT skipped',
      text: '#EXTM3U\n#EXTINF:-1 group-title="Kids",A\n#EXTGRP:Sport\n#EXTVLCOPT:http-user-agent=x\nhttp://h/1.ts\n' +
        '#EXTINF:-1 group-title="Kids",B\n#EXTGRP:   \nhttp://h/2.ts\n',
      check: (r) => assert.deepEqual(r.streams.map((s) => s.categoryId), ['m3u:sport', 'm3u:kids']),
    },
    {
      what: 'missing group goes to Uncategorised; groups differing in case share one category',
      text: '#EXTM3U\n#EXTINF:-1,A\nhttp://h/1.ts\n#EXTINF:-1 group-title="NEWS",B\nhttp://h/2.ts\n#EXTINF:-1 group-title="news",C\nhttp://h/3.ts\n',
      check: (r) => {
        assert.deepEqual(r.streams.map((s) => s.categoryId), ['m3u:uncategorised', 'm3u:news', 'm3u:news']);
        assert.deepEqual(r.categories.map((c) => [c.id, c.label, c.pos]), [['m3u:news', 'NEWS', 1], ['m3u:uncategorised', 'Uncategorised', 0]]);
      },
    },
    {
      what: 'a group first seen live stays live; its films are still films',
      text: '#EXTM3U\n#EXTINF:-1 group-title="Mix",Chan\nhttp://h/1.ts\n#EXTINF:-1 group-title="Mix",Film\nhttp://h/2.mp4\n',
      check: (r) => {
        assert.deepEqual(r.streams.map((s) => s.kind), ['live', 'movie']);
        assert.equal(r.categories[0].kind, 'live');
      },
    },
    {
      what: 'relative address resolved against the playlist address; absolute ones untouched',
      base: 'http://prov.example:8080/lists/all.m3u?token=1',
      text: '#EXTM3U\n#EXTINF:-1,A\nstream/5.ts\n#EXTINF:-1,B\nrtmp://other/live\n',
      check: (r) => assert.deepEqual(r.streams.map((s) => s.url), ['http://prov.example:8080/lists/stream/5.ts', 'rtmp://other/live']),
    },
    {
      what: 'duration -1 with .mkv is a film; duration 0 with .m3u8 is live; positive duration is on demand',
      text: '#EXTM3U\n#EXTINF:-1,A\nhttp://h/a.mkv\n#EXTINF:0,B\nhttp://h/b/index.m3u8\n#EXTINF:5400,C\nhttp://h/c\n',
      check: (r) => assert.deepEqual(r.streams.map((s) => s.kind), ['movie', 'live', 'movie']),
    },
    {
      what: 'series: word anywhere in group or name, not bounded by words; S01E03 marks',
      text: '#EXTM3U\n#EXTINF:-1 group-title="Seasonal Picks",A\nhttp://h/a.mp4\n#EXTINF:-1 group-title="Films",Show s1 e2\nhttp://h/b.mp4\n' +
        '#EXTINF:-1 group-title="Films",Plain Film\nhttp://h/c.mp4\n#EXTINF:-1 group-title="Series",Live Series Channel\nhttp://h/d.ts\n',
      check: (r) => assert.deepEqual(r.streams.map((s) => s.kind), ['series', 'series', 'movie', 'live']),
    },
    {
      what: 'tvg-chno only when all digits; tvg-id and tvg-logo kept; quality lifted from the name',
      text: '#EXTM3U\n#EXTINF:-1 tvg-chno="101" tvg-id="bbc1.uk" tvg-logo="http://l/1.png",BBC One HD\nhttp://h/1.ts\n#EXTINF:-1 tvg-chno="10a",X\nhttp://h/2.ts\n',
      check: (r) => {
        const [a, b] = r.streams;
        assert.deepEqual([a.number, a.epgChannelId, a.logo, a.title, a.quality], [101, 'bbc1.uk', 'http://l/1.png', 'BBC One', 'HD']);
        assert.equal(b.number, null);
      },
    },
    {
      what: 'a comma inside a quoted value does not cut the attributes',
      text: '#EXTM3U\n#EXTINF:-1 tvg-logo="http://img/x.jpg?w=300,h=450" group-title="Films, New",Heat\nhttp://h/1.mp4\n',
      check: (r) => {
        assert.deepEqual([r.streams[0].title, r.streams[0].logo], ['Heat', 'http://img/x.jpg?w=300,h=450']);
        assert.equal(r.categories[0].label, 'Films, New');
      },
    },
    {
      what: 'an unclosed quote falls back on the first comma',
      text: '#EXTM3U\n#EXTINF:-1 tvg-name="Broken,Name\nhttp://h/1.ts\n',
      check: (r) => assert.equal(r.streams[0].title, 'Name'),
    },
    {
      what: 'a line broken inside a quoted value goes on on the next line',
      text: '#EXTM3U\n#EXTINF:-1 tvg-id="rai1" tvg-name="Rai 1\n" tvg-logo="http://l/r.png" group-title="RAI",Rai 1\nhttp://h/1.ts\n' +
        '#EXTINF:-1 group-title="Italia\n",Cielo\nstream/2.ts\n#EXTINF:-1,6" Vinyl\nstream/3.ts\n',
      base: 'http://h/',
      check: (r) => assert.deepEqual(r.streams.map((s) => [s.title, s.categoryId, s.logo, s.url]), [
        ['Rai 1', 'm3u:rai', 'http://l/r.png', 'http://h/1.ts'],
        ['Cielo', 'm3u:italia', null, 'http://h/stream/2.ts'],
        ['6" Vinyl', 'm3u:uncategorised', null, 'http://h/stream/3.ts'],
      ]),
    },
    {
      what: 'attributes without spaces, single quotes, unquoted values, names in any case',
      text: "#EXTM3U\n#EXTINF:-1 tvg-id=\"a\"TVG-LOGO='http://l/2.png' group-title=Sport,X\nhttp://h/1.ts\n",
      check: (r) => assert.deepEqual([r.streams[0].epgChannelId, r.streams[0].logo, r.streams[0].categoryId], ['a', 'http://l/2.png', 'm3u:sport']),
    },
    {
      what: 'tvg-name used when nothing follows the comma; a line of the wrong form gives an empty name',
      text: '#EXTM3U\n#EXTINF:-1 tvg-name="From Attr",\nhttp://h/1.ts\n#EXTINF:no comma here\nhttp://h/2.ts\n',
      check: (r) => assert.deepEqual(r.streams.map((s) => s.title), ['From Attr', '']),
    },
    {
      what: 'the guide address is the first of the header list',
      text: '#EXTM3U x-tvg-url="http://g/one.xml.gz, http://g/two.xml"\n#EXTINF:-1,A\nhttp://h/1.ts\n',
      check: (r) => assert.equal(r.guideUrl, 'http://g/one.xml.gz'),
    },
  ];
  for (const c of cases) {
    const r = parseM3U(c.text, c.base ?? '');
    try {
      c.check(r);
    } catch (e) {
      e.message = `${c.what}: ${e.message}`;
      throw e;
    }
  }
});

test('categories: display keeps the section and order follows sort keys', () => {
  const r = parseM3U('#EXTM3U\n#EXTINF:-1 group-title="UK | News",A\nhttp://h/1.ts\n#EXTINF:-1 group-title="Arts",B\nhttp://h/2.ts\n');
  assert.deepEqual(r.categories.map((c) => [c.display, c.section, c.leaf, c.pos]), [['Arts', null, 'Arts', 1], ['UK · News', 'UK', 'News', 0]]);
  assert.equal('badges' in r.categories[0], false);
});

test('playlists that are not playlists fail with the viewer message', () => {
  const notM3U = 'That does not look like an M3U playlist.';
  const cases = [
    ['', notM3U],
    ['<!DOCTYPE html><html><body>Login</body></html>', notM3U],
    ['{"user_info":{"auth":0}}', notM3U],
    ['#EXTINF:-1,A\nhttp://h/1.ts\n', notM3U],
    ['#EXTM3U\n', 'That playlist had no entries in it.'],
    ['#EXTM3U\n#EXTINF:-1,Only info\n', 'That playlist had no entries in it.'],
  ];
  for (const [text, message] of cases) assert.throws(() => parseM3U(text, ''), { message }, JSON.stringify(text));
  assert.throws(() => parseM3U(undefined), { message: notM3U });
});

test('extension of an address', () => {
  const cases = [
    ['http://h/live/u/p/1.ts', 'ts'],
    ['http://h/x/index.m3u8', 'm3u8'],
    ['http://h/movie/name.MP4?token=a.b', 'mp4'],
    ['http://h/12345', null],
    ['http://h.example/path/file.tar.gz', 'gz'],
    ['http://h/a/b.c', null],
  ];
  for (const [url, ext] of cases) assert.equal(extensionOf(url), ext, url);
});

test('entries keep playlist order and ids across a large list', () => {
  let text = '#EXTM3U\n';
  for (let i = 0; i < 5000; i++) text += `#EXTINF:-1 group-title="G${i % 7}",Chan ${i}\nhttp://h/${i}.ts\n`;
  const r = parseM3U(text);
  assert.equal(r.streams.length, 5000);
  assert.equal(r.streams[4999].id, 'm4999');
  assert.equal(r.streams[4999].title, 'Chan 4999');
  assert.equal(r.categories.length, 7);
});
