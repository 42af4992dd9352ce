import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  clean,
  stripSourceTag,
  extractQuality,
  splitCategory,
  sortKey,
  compareNames,
  splitCategoryBadges,
  normaliseStream,
  normaliseCategory,
} from '../../web/js/core/naming.js';

test('clean folds decorations, dashes and white space', () => {
  const cases = [
    [undefined, ''],
    [null, ''],
    ['', ''],
    [123, '123'],
    ['  BBC\t One \n', 'BBC One'],
    ['Sky Sports \u1D41\u1D34\u1D30', 'Sky Sports UHD'], // superscript U, H, D
    ['\u2074\u1D37 Cinema', '4K Cinema'], // superscript 4 and K
    ['News \uA730\u029C\u1D05', 'News FHD'], // small capitals survive NFKC
    ['\u0280\u1D00\u1D21 feed', 'RAW feed'],
    ['SPORTS \u2013 Live', 'SPORTS - Live'], // en dash
    ['A\u2014B\u2015C\u2011D', 'A-B-C-D'],
    ['A\u00A0\u3000\u2028B', 'A B'],
    ['\uFEFF BBC', 'BBC'],
    ['\u26BD\uFE0F Football', '\u26BD Football'], // variation selector dropped
    ['Film\u02C8', 'Film'], // spacing modifier without a compatibility form
    ['\uFF35\uFF2B: News', 'UK: News'], // full-width letters
    ['\u0642\u0646\u0627\u0629 \u0627\u0644\u062C\u0632\u064A\u0631\u0629', '\u0642\u0646\u0627\u0629 \u0627\u0644\u062C\u0632\u064A\u0631\u0629'],
    ['<img src=x onerror=alert(1)>', '<img src=x onerror=alert(1)>'],
  ];
  for (const [input, want] of cases) assert.equal(clean(input), want, JSON.stringify(input));
});

test('stripSourceTag takes a tag off the front and never leaves an empty title', () => {
  const cases = [
    ['UK: BBC One', 'UK', 'BBC One'],
    ['4K-NF - Stranger Things', '4K-NF', 'Stranger Things'],
    ['CNN - International', 'CNN', 'International'],
    ['DE+SKY | Cinema', 'DE+SKY', 'Cinema'],
    ['FR\u00B7 Films', 'FR', 'Films'],
    ['UK : BBC', 'UK', 'BBC'],
    ['XXX | Adult', 'XXX', 'Adult'],
    ['## UK: News ##', 'UK', 'News'],
    ['UK:BBC', null, 'UK:BBC'], // no space after the separator
    ['uk: bbc', null, 'uk: bbc'], // tags are capitals
    ['ABCDE: Film', null, 'ABCDE: Film'], // five characters is not a tag
    ['US+ | HBO', null, 'US+ | HBO'],
    ['BBC One', null, 'BBC One'],
    ['- Intro', null, 'Intro'],
    ['UK: - ', 'UK', 'UK: -'],
    ['####', null, '####'],
    ['', null, ''],
  ];
  for (const [input, tag, title] of cases) {
    assert.deepEqual(stripSourceTag(input), { tag, title }, input);
  }
});

test('extractQuality takes the first mark of each group and the best group names the quality', () => {
  const cases = [
    ['BBC One HD', 'BBC One', 'HD'],
    ['HD HD', 'HD', 'HD'],
    ['BBC ONE FHD 1080p', 'BBC ONE 1080p', 'FHD'],
    ['HD', '', 'HD'],
    ['4K Sky Sports Main Event HD', 'Sky Sports Main Event', 'UHD'],
    ['Movie HD/4K', 'Movie', 'UHD'],
    ['Film (1080p)', 'Film', 'FHD'],
    ['Film [ 720P ]', 'Film', 'HD'],
    ['Channel 720p + SD', 'Channel', 'HD'],
    ['News SD, HD', 'News', 'HD'],
    ['HD / Sport', 'Sport', 'HD'],
    ['Kanal 2160', 'Kanal', 'UHD'],
    ['Cartoons 480p', 'Cartoons', 'SD'],
    ['BBC 4 / CBEEBIES', 'BBC 4 / CBEEBIES', null],
    ['HDTV News', 'HDTV News', null],
    ['Sky HD | Sport', 'Sky | Sport', 'HD'],
    ['Rock & Roll', 'Rock & Roll', null],
    ['', '', null],
  ];
  for (const [input, title, quality] of cases) {
    assert.deepEqual(extractQuality(input), { title, quality }, input);
  }
});

test('splitCategory splits at the first usable separator', () => {
  const cases = [
    ['UK | Sports', 'UK', 'Sports', 'UK | Sports'],
    ['UK| SPORTS', 'UK', 'SPORTS', 'UK| SPORTS'],
    ['SPORTS \u2013 Live', 'SPORTS', 'Live', 'SPORTS - Live'],
    ['|UK| Movies', '|UK', 'Movies', '|UK| Movies'],
    ['| UK | Movies', '| UK', 'Movies', '| UK | Movies'],
    ['EN - Kids - Cartoons', 'EN', 'Kids - Cartoons', 'EN - Kids - Cartoons'],
    ['FR: Films', null, 'FR: Films', 'FR: Films'],
    ['- Movies', null, '- Movies', '- Movies'],
    ['Sport| ', null, 'Sport|', 'Sport|'],
    ['  ', null, '', ''],
    [undefined, null, '', ''],
  ];
  for (const [input, section, leaf, label] of cases) {
    assert.deepEqual(splitCategory(input), { section, leaf, label }, String(input));
  }
});

test('sortKey pads numbers, keeps numbered families and skips leading punctuation', () => {
  const cases = [
    ['UK: BBC One', 'UK: BBC ONE'],
    ['BBC One', 'BBC ONE'],
    ['UEFA 2', 'UEFA 000002'],
    ['uefa  10', 'UEFA 000010'],
    ['bt sport 1', 'BT SPORT 000001'],
    ['Sky Sports F1', 'SKY SPORTS F000001'],
    ['UEFA', 'UEFA '],
    ['#1 Hits', '000001 HITS'],
    ['"The" Film', 'THE" FILM'],
    ['Channel 1234567', 'CHANNEL 1234567'],
    ['\u00C9lan', 'LAN'],
    ['\u0642\u0646\u0627\u0629', ''],
    ['', ''],
  ];
  for (const [input, want] of cases) assert.equal(sortKey(input), want, input);
});

test('compareNames orders families by number and punctuation by the first letter', () => {
  const sorted = [
    '\u0642\u0646\u0627\u0629',
    '#1 Hits',
    'Alpha',
    'BBC 4 / CBEEBIES',
    'BBC 10',
    'UEFA 2',
    'UEFA 10',
    'UEFA Champions League',
    'Zeta',
    '!Zulu',
  ];
  const shuffled = [...sorted].reverse();
  shuffled.sort(compareNames);
  assert.deepEqual(shuffled, sorted);
  assert.equal(compareNames('bbc one', 'BBC ONE'), 0);
  assert.equal(compareNames('A', 'B'), -1);
  assert.equal(compareNames('B', 'A'), 1);
});

test('splitCategoryBadges lifts badges and keeps a name made only of badges', () => {
  const cases = [
    ['GENERAL HD/4K', 'GENERAL', ['HD', '4K']],
    ['ASIA MOVIES (MULTI-SUBS)', 'ASIA MOVIES', ['MULTI-SUBS']],
    ['UHD 3840P', 'UHD 3840P', []],
    ['SPORTS 60fps', 'SPORTS', ['60FPS']],
    ['SPORTS 50 FPS', 'SPORTS', ['50 FPS']],
    ['DOLBY ATMOS Movies', 'Movies', ['DOLBY ATMOS']],
    ['HD HD Sports', 'Sports', ['HD']],
    ['Hd Kids', 'Kids', ['HD']],
    ['MULTISUB Films', 'Films', ['MULTISUB']],
    ['Sports VIP -', 'Sports', ['VIP']],
    ['Boxing | PPV', 'Boxing', ['PPV']],
    ['PPV EVENT ONLY', 'PPV EVENT ONLY', []],
    ['VIP | RAW', 'VIP RAW', []],
    ['HEVCX Cinema', 'HEVCX Cinema', []],
    ['', '', []],
  ];
  for (const [input, title, badges] of cases) {
    assert.deepEqual(splitCategoryBadges(input), { title, badges }, input);
  }
});

test('normaliseCategory gives section, display and badges', () => {
  const cases = [
    ['#### GENERAL HD/4K ####', null, 'GENERAL', ['HD', '4K'], '#### GENERAL HD/4K ####'],
    ['UK| SPORTS \u1D34\u1D30/\u1D3F\u1D2C\u1D42', 'UK', 'SPORTS', ['HD', 'RAW'], 'UK| SPORTS HD/RAW'],
    ['FR: Films', null, 'Films', [], 'FR: Films'],
    ['ASIA MOVIES (MULTI-SUBS)', null, 'ASIA MOVIES', ['MULTI-SUBS'], 'ASIA MOVIES (MULTI-SUBS)'],
    ['UHD 3840P', null, 'UHD 3840P', [], 'UHD 3840P'],
    ['SPORTS \u2014 Live', 'SPORTS', 'Live', [], 'SPORTS - Live'],
    ['|UK| Movies', '|UK', 'Movies', [], '|UK| Movies'],
    ['EN - UK: News HD', 'EN', 'News', ['HD'], 'EN - UK: News HD'],
    ['', null, '', [], ''],
  ];
  for (const [name, section, display, badges, label] of cases) {
    const c = normaliseCategory({ category_id: 7, category_name: name }, 'live', 2);
    assert.deepEqual(
      { section: c.section, display: c.display, badges: c.badges, label: c.label },
      { section, display, badges, label },
      name,
    );
  }
  assert.deepEqual(normaliseCategory({ category_id: 12, category_name: 'UEFA 2' }, 'movie', 3), {
    id: '12',
    kind: 'movie',
    section: null,
    leaf: 'UEFA 2',
    label: 'UEFA 2',
    display: 'UEFA 2',
    badges: [],
    sort: 'UEFA 000002',
    pos: 3,
  });
  const bare = normaliseCategory({}, 'series');
  assert.equal(bare.id, '');
  assert.equal(bare.pos, null);
  assert.equal(normaliseCategory(null, 'live').display, '');
});

test('normaliseStream builds the whole live record', () => {
  const rec = normaliseStream(
    {
      num: 1,
      name: 'UK: BBC One HD',
      stream_id: 101,
      stream_icon: 'http://img.example/bbc.png',
      category_id: 5,
      tv_archive: 1,
      tv_archive_duration: '7',
      epg_channel_id: 'bbc1.uk',
      added: '1700000000',
    },
    'live',
  );
  assert.deepEqual(rec, {
    id: '101',
    kind: 'live',
    number: 1,
    title: 'BBC One',
    tag: 'UK',
    quality: 'HD',
    logo: 'http://img.example/bbc.png',
    categoryId: '5',
    added: 1700000000000,
    rating: null,
    containerExtension: null,
    archive: true,
    archiveDays: 7,
    epgChannelId: 'bbc1.uk',
    sort: 'BBC ONE',
  });
  assert.equal('year' in normaliseStream({ name: 'Heat (1995)' }, 'live'), false);
});

test('normaliseStream field rules', () => {
  const cases = [
    // [row, kind, field, expected]
    [{ stream_id: 0, num: 9 }, 'live', 'id', '0'],
    [{ series_id: 9, num: 4 }, 'series', 'id', '9'],
    [{ num: 4 }, 'live', 'id', '4'],
    [{ stream_id: '', num: 4 }, 'live', 'id', '4'],
    [{}, 'live', 'id', ''],
    [{ num: 'abc' }, 'live', 'number', null],
    [{ title: 'Only a title' }, 'movie', 'title', 'Only a title'],
    [{ name: 'HD' }, 'live', 'title', 'HD'],
    [{ name: 'HD' }, 'live', 'quality', 'HD'],
    [{ name: '4K-NF - Stranger Things' }, 'series', 'tag', '4K-NF'],
    [{ name: '4K-NF - Stranger Things' }, 'series', 'quality', null],
    [{ name: '4K-NF - Stranger Things' }, 'series', 'title', 'Stranger Things'],
    [{ name: '\u2074\u1D37 Sky Sports Main Event \u1D34\u1D30' }, 'live', 'title', 'Sky Sports Main Event'],
    [{ name: '\u2074\u1D37 Sky Sports Main Event \u1D34\u1D30' }, 'live', 'quality', 'UHD'],
    [{ name: '' }, 'live', 'sort', ''],
    [{ stream_icon: '', cover: 'c.jpg' }, 'movie', 'logo', 'c.jpg'],
    [{ cover_big: 'big.jpg' }, 'series', 'logo', 'big.jpg'],
    [{}, 'live', 'logo', null],
    [{ added: '' }, 'movie', 'added', null],
    [{ tv_archive: '1' }, 'live', 'archive', true],
    [{ tv_archive: 0 }, 'live', 'archive', false],
    [{}, 'live', 'archiveDays', 0],
    [{ container_extension: 'mkv' }, 'movie', 'containerExtension', 'mkv'],
    [{ epg_channel_id: '' }, 'live', 'epgChannelId', null],
    [{ rating: 0, rating_5based: 4.2 }, 'movie', 'rating', 8.4],
    [{ rating: '', rating_5based: 5 }, 'movie', 'rating', null],
    [{ rating: '7.46' }, 'movie', 'rating', 7.5],
    [{ rating: 10 }, 'movie', 'rating', null],
    [{ rating: 7125 }, 'movie', 'rating', null],
    [{ rating: 'n/a' }, 'movie', 'rating', null],
    [{ name: 'Heat (1995)', year: '' }, 'movie', 'year', 1995],
    [{ name: 'X', releaseDate: '2019-05-01' }, 'movie', 'year', 2019],
    [{ name: 'X', release_date: ' 2001-02-03' }, 'series', 'year', 2001],
    [{ name: 'X (2001)', year: '1899' }, 'movie', 'year', 2001],
    [{ name: 'X (1850) (2010)' }, 'movie', 'year', 2010],
    [{ tmdb: '603' }, 'movie', 'tmdb', '603'],
    [{ tmdb: '', tmdb_id: 603 }, 'movie', 'tmdb', '603'],
  ];
  for (const [row, kind, field, want] of cases) {
    assert.deepEqual(normaliseStream(row, kind)[field], want, `${JSON.stringify(row)} ${field}`);
  }
  const absent = [
    [{ name: 'Y (1850)' }, 'movie', 'year'],
    [{ name: 'Heat (1995)' }, 'live', 'year'],
    [{ tmdb: 'tt0133093' }, 'movie', 'tmdb'],
    [{ tmdb: 603 }, 'live', 'tmdb'],
  ];
  for (const [row, kind, field] of absent) {
    assert.equal(field in normaliseStream(row, kind), false, `${JSON.stringify(row)} ${field}`);
  }
  assert.equal(normaliseStream(null, 'live').id, '');
});
