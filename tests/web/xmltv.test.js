import { test } from 'node:test';
import assert from 'node:assert/strict';
import { gzipSync } from 'node:zlib';
import { readXmltv, parseXmltvTime, matchName, guideUrlFromM3U } from '../../web/js/core/xmltv.js';

const NOW = Date.UTC(2026, 8, 28, 12, 0, 0);
const H = 3600000;

/** XMLTV time in UTC with an explicit +0000. */
function t(ms) {
  const d = new Date(ms);
  const p = (x) => String(x).padStart(2, '0');
  return `${d.getUTCFullYear()}${p(d.getUTCMonth() + 1)}${p(d.getUTCDate())}${p(d.getUTCHours())}${p(d.getUTCMinutes())}${p(d.getUTCSeconds())} +0000`;
}

function guide(channels, programmes) {
  return `<?xml version="1.0"?>\n<tv>\n${channels}\n${programmes}\n</tv>\n`;
}

const prog = (ch, start, stop, title = 'T', extra = '') =>
  `<programme start="${t(start)}"${stop === null ? '' : ` stop="${t(stop)}"`} channel="${ch}"><title>${title}</title>${extra}</programme>`;

const CHANNEL = [{ id: 'm0', title: 'BBC One', epgChannelId: 'bbc1.uk' }];

function bytesResponse(bytes, splits) {
  const cuts = [0, ...splits, bytes.length];
  return new Response(new ReadableStream({
    start(ctl) {
      for (let i = 0; i + 1 < cuts.length; i++) ctl.enqueue(bytes.subarray(cuts[i], cuts[i + 1]));
      ctl.close();
    },
  }));
}

const titles = (map, id) => (map.get(id) ?? []).map((p) => p.title);

test('XMLTV times honour their offsets', () => {
  const cases = [
    ['20260928190000 +0100', Date.UTC(2026, 8, 28, 18)],
    ['20260928190000', Date.UTC(2026, 8, 28, 19)],
    ['202609281900 +0100', Date.UTC(2026, 8, 28, 18)],
    ['20260928190000 -0500', Date.UTC(2026, 8, 29, 0)],
    ['  20260928190000+0530 ', Date.UTC(2026, 8, 28, 13, 30)],
    ['20260101003000 +0100', Date.UTC(2025, 11, 31, 23, 30)],
    ['20010829000500 BST', Date.UTC(2001, 7, 28, 23, 5)],
    ['20010829000500 UTC', Date.UTC(2001, 7, 29, 0, 5)],
    ['20010829000500 XYZ', NaN],
    ['2026-09-28 19:00', NaN],
    ['', NaN],
    ['20260928', NaN],
  ];
  for (const [raw, want] of cases) assert.deepEqual(parseXmltvTime(raw), want, raw);
});

test('the window keeps recent and near programmes only', async () => {
  const xml = guide('', [
    prog('bbc1.uk', NOW - 4 * H - H, NOW - 4 * H, 'Ended 4h ago'),
    prog('bbc1.uk', NOW - 3 * H, NOW - 2 * H, 'Ended 2h ago'),
    prog('bbc1.uk', NOW, NOW + H, 'Now'),
    prog('bbc1.uk', NOW + 37 * H, NOW + 38 * H, 'In 37h'),
  ].join('\n'));
  const map = await readXmltv(xml, CHANNEL, { now: NOW });
  assert.deepEqual(titles(map, 'm0'), ['Ended 2h ago', 'Now']);
  const p = map.get('m0')[1];
  assert.deepEqual([p.id, p.start.getTime(), p.end.getTime(), p.hasArchive], [`m0:${NOW}`, NOW, NOW + H, false]);
});

test('ends, duplicates and order', async () => {
  const xml = guide('', [
    prog('bbc1.uk', NOW + 2 * H, null, 'Last, no stop'),
    prog('bbc1.uk', NOW, null, 'First, no stop'),
    prog('bbc1.uk', NOW + H, NOW + 2 * H, 'Second'),
    prog('bbc1.uk', NOW + H, NOW + 2 * H, 'Duplicate start'),
  ].join('\n'));
  const list = (await readXmltv(xml, CHANNEL, { now: NOW })).get('m0');
  assert.deepEqual(list.map((p) => [p.title, p.start.getTime() - NOW, p.end.getTime() - NOW]), [
    ['First, no stop', 0, H],
    ['Second', H, 2 * H],
    ['Last, no stop', 2 * H, 3 * H],
  ]);
});

test('channels are matched by guide id, then by name', async () => {
  const channels = [
    { id: 'a', title: 'Anything', epgChannelId: 'BBC1.UK' },
    { id: 'b', title: 'BBC One', epgChannelId: null },
    { id: 'c', title: 'BBC One Backup', epgChannelId: '' },
    { id: 'd', title: 'Other', epgChannelId: 'bbc1.uk' },
    { id: 'e', title: 'ITV', epgChannelId: 'itv.broken' },
    { id: 'f', title: 'قناة', epgChannelId: null },
  ];
  const xml = guide(
    '<channel id="bbc1.uk"><display-name>BBC One HD</display-name></channel>\n' +
    '<channel id="itv1.uk"><display-name lang="en">ITV 1</display-name><display-name>ITV</display-name></channel>\n' +
    '<channel id="ar"><display-name>قناة</display-name></channel>',
    [prog('bbc1.uk', NOW, NOW + H, 'News'), prog('itv1.uk', NOW, NOW + H, 'Quiz'), prog('ar', NOW, NOW + H, 'X'),
      prog('unknown', NOW, NOW + H, 'Nobody')].join('\n'),
  );
  const map = await readXmltv(xml, channels, { now: NOW });
  assert.deepEqual(Object.fromEntries([...map].map(([k, v]) => [k, v.map((p) => p.title)])), {
    a: ['News'], b: ['News'], c: ['News'], d: ['News'], e: ['Quiz'],
  });
});

test('match names drop quality marks and punctuation', () => {
  const cases = [['BBC One HD', 'bbcone'], ['bbc-one (backup)', 'bbcone'], ['Sky Sports 1080p', 'skysports'], ['HDTV', 'hdtv'], ['قناة', '']];
  for (const [name, want] of cases) assert.equal(matchName(name), want, name);
});

test('titles and descriptions are decoded and cut', async () => {
  const long = 'x'.repeat(398) + ' ' + 'y'.repeat(600);
  const xml = guide('', [
    prog('bbc1.uk', NOW, NOW + H, 'Tom &amp; Jerry &#233;&#xE9; &AMP; &nbsp;'),
    prog('bbc1.uk', NOW + H, NOW + 2 * H, '<![CDATA[Fish & <Chips>]]>', `<desc>${long}</desc>`),
    prog('bbc1.uk', NOW + 2 * H, NOW + 3 * H, '   '),
    `<programme start="${t(NOW + 3 * H)}" channel="bbc1.uk"><TITLE lang="en">Upper</TITLE></programme>`,
    `<programme start="not a time" channel="bbc1.uk"><title>Bad start</title></programme>`,
  ].join('\n'));
  const list = (await readXmltv(xml, CHANNEL, { now: NOW })).get('m0');
  assert.deepEqual(list.map((p) => p.title), ['Tom & Jerry éé & &nbsp;', 'Fish & <Chips>', 'Untitled programme', 'Upper']);
  assert.equal(list[1].description.length, 399);
  assert.equal(list[1].description, 'x'.repeat(398) + '…');
  assert.equal(list[0].description, '');
});

test('a guide read from a stream gives the same answer however it is cut, plain or gzip', async () => {
  const xml = guide('<channel id="bbc1.uk"><display-name>BBC One</display-name></channel>',
    [prog('bbc1.uk', NOW, NOW + H, 'Café ☕ 日本'), prog('bbc1.uk', NOW + H, NOW + 2 * H, 'Two')].join('\n'));
  const want = await readXmltv(xml, CHANNEL, { now: NOW });
  const plain = new TextEncoder().encode(xml);
  const zipped = gzipSync(plain);
  const mb = xml.indexOf('☕');
  const cutInChar = new TextEncoder().encode(xml.slice(0, mb)).length + 1;
  const cases = [
    ['plain, whole', plain, []],
    ['plain, cut inside a tag and inside a character', plain, [30, 95, cutInChar, cutInChar + 1]],
    ['plain, one byte at a time', plain, Array.from({ length: plain.length - 1 }, (_, i) => i + 1)],
    ['gzip, no header, first chunk one byte', zipped, [1, 7, 50]],
  ];
  for (const [what, bytes, splits] of cases) {
    const got = await readXmltv(bytesResponse(bytes, splits), CHANNEL, { now: NOW, yieldMs: 0 });
    assert.deepEqual(got, want, what);
  }
  const whole = await readXmltv(new Response(zipped), CHANNEL, { now: NOW });
  assert.deepEqual(whole, want, 'gzip from a plain response');
});

test('broken input: truncated gzip fails, other text yields no guide', async () => {
  const xml = guide('', prog('bbc1.uk', NOW, NOW + H, 'A'));
  const zipped = gzipSync(Buffer.from(xml.repeat(50)));
  await assert.rejects(readXmltv(new Response(zipped.subarray(0, zipped.length >> 1)), CHANNEL, { now: NOW }));
  const empties = [
    '<!DOCTYPE html><html><body>Not found</body></html>',
    '{"error":"no guide"}',
    '',
    '<tv><programme start="x" channel="bbc1.uk"><title>Unterminated',
    guide('', `<programme start="${t(NOW)}" channel="bbc1.uk"/>`),
  ];
  for (const text of empties) assert.equal((await readXmltv(text, CHANNEL, { now: NOW })).size, 0, text);
});

test('guide address from a playlist header', () => {
  const cases = [
    ['#EXTM3U url-tvg="http://g/a.xml"\n', 'http://g/a.xml'],
    ["#EXTM3U x-tvg-url = 'http://g/b.xml.gz' \n", 'http://g/b.xml.gz'],
    ['#EXTM3U tvg-url="http://g/c.xml, http://g/d.xml"\n', 'http://g/c.xml'],
    ['#EXTM3U URL-TVG="http://g/e.xml"\n', 'http://g/e.xml'],
    ['#EXTM3U url-tvg=http://g/unquoted.xml\n', ''],
    ['\uFEFF#EXTM3U x-tvg-url="http://g/bom.xml"\n', 'http://g/bom.xml'],
    ['#EXTINF:-1 url-tvg="http://g/no.xml",A\n#EXTM3U\n', ''],
    ['no header at all', ''],
  ];
  for (const [text, want] of cases) assert.equal(guideUrlFromM3U(text), want, text);
});

test('a guide declared in Latin-1 is read in the encoding its bytes really use', async () => {
  const body = (decl) => `<?xml version="1.0" encoding="${decl}"?>\n<tv>${prog('bbc1.uk', NOW, NOW + H, 'Télé à la carte')}</tv>`;
  const latin1 = Buffer.from(body('ISO-8859-1'), 'latin1');
  const cases = [
    ['Latin-1 bytes, Latin-1 declared', latin1],
    ['UTF-8 bytes, Latin-1 declared', Buffer.from(body('ISO-8859-1'), 'utf8')],
    ['UTF-8 bytes, UTF-8 declared', Buffer.from(body('UTF-8'), 'utf8')],
    ['Latin-1 bytes gzipped', gzipSync(latin1)],
  ];
  for (const [what, bytes] of cases) {
    const got = await readXmltv(new Response(bytes), CHANNEL, { now: NOW });
    assert.deepEqual(titles(got, 'm0'), ['Télé à la carte'], what);
  }
});

test('reading hands the thread back between chunks', async () => {
  const progs = [];
  for (let k = 0; k < 300; k++) progs.push(prog('bbc1.uk', NOW + k * 60000, NOW + (k + 1) * 60000, `P${k}`));
  const bytes = new TextEncoder().encode(guide('', progs.join('\n')));
  const splits = [];
  for (let at = 64; at < bytes.length; at += 64) splits.push(at);
  const read = async (yieldMs) => {
    let turns = 0;
    const timer = setInterval(() => turns++, 0);
    try {
      const map = await readXmltv(bytesResponse(bytes, splits), CHANNEL, { now: NOW, yieldMs });
      return { turns, count: map.get('m0').length };
    } finally {
      clearInterval(timer);
    }
  };
  const eager = await read(0);
  assert.equal(eager.count, 300);
  assert.ok(eager.turns > 0, 'timers ran while the guide was read');
  const patient = await read(60000);
  assert.equal(patient.turns, 0, 'no pause before the clock says so');
});
