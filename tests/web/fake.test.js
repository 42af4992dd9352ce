// The fake provider itself: what journeys and benchmarks rely on.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { gunzipSync } from 'node:zlib';
import { startFakeProvider } from '../fake/server.js';

let fake;
before(async () => {
  fake = await startFakeProvider({ sizes: { live: 12, movie: 20, series: 4 } });
});
after(() => fake.close());

test('films are served with byte ranges', async () => {
  const url = `${fake.url}/movie/${fake.username}/${fake.password}/100001.mp4`;
  const whole = await fetch(url);
  const size = Number(whole.headers.get('content-length'));
  const all = Buffer.from(await whole.arrayBuffer());
  assert.equal(all.length, size);
  assert.equal(all.subarray(4, 8).toString(), 'ftyp');
  const cases = [
    ['bytes=0-9', 206, `bytes 0-9/${size}`, all.subarray(0, 10)],
    ['bytes=100-', 206, `bytes 100-${size - 1}/${size}`, all.subarray(100)],
    ['bytes=-16', 206, `bytes ${size - 16}-${size - 1}/${size}`, all.subarray(size - 16)],
    [`bytes=${size - 5}-${size + 100}`, 206, `bytes ${size - 5}-${size - 1}/${size}`, all.subarray(size - 5)],
    [`bytes=${size}-`, 416, `bytes */${size}`, Buffer.alloc(0)],
  ];
  for (const [range, status, contentRange, body] of cases) {
    const res = await fetch(url, { headers: { range } });
    assert.equal(res.status, status, range);
    assert.equal(res.headers.get('content-range'), contentRange, range);
    assert.deepEqual(Buffer.from(await res.arrayBuffer()), body, range);
  }
  assert.equal((await fetch(`${fake.url}/movie/${fake.username}/wrong/100001.mp4`)).status, 401);
});

test('live channels stream MPEG-TS without end', async () => {
  const ctl = new AbortController();
  const res = await fetch(`${fake.url}/live/${fake.username}/${fake.password}/1.ts`, { signal: ctl.signal });
  assert.equal(res.headers.get('content-type'), 'video/mp2t');
  const reader = res.body.getReader();
  let got = Buffer.alloc(0);
  while (got.length < 188 * 20) got = Buffer.concat([got, Buffer.from((await reader.read()).value)]);
  ctl.abort();
  for (let i = 0; i < 20; i++) assert.equal(got[i * 188], 0x47, 'TS sync byte');
});

test('failures switch on per route, over HTTP too, and once', async () => {
  const api = `${fake.url}/player_api.php?username=${fake.username}&password=${fake.password}&action=get_live_streams`;
  await fetch(`${fake.url}/_fake/fault?name=get_live_streams&fault=${encodeURIComponent(JSON.stringify({ status: 884, once: true }))}`);
  assert.equal((await fetch(api)).status, 884);
  assert.equal((await fetch(api)).status, 200);
  fake.setFault('*', { status: 500 });
  assert.equal((await fetch(`${fake.url}/get.php?username=${fake.username}&password=${fake.password}`)).status, 500);
  await fetch(`${fake.url}/_fake/reset`);
  assert.equal((await fetch(api)).status, 200);
});

test('the guide comes plain or gzip with no compression header, and can be cut', async () => {
  const q = '?programmes=500&channels=5&now=1790000000000';
  const plain = await (await fetch(`${fake.url}/xmltv.php${q}`)).text();
  assert.equal((plain.match(/<programme /g) ?? []).length, 500);
  const res = await fetch(`${fake.url}/guide.xml.gz${q}`);
  assert.equal(res.headers.get('content-encoding'), null);
  assert.equal(gunzipSync(Buffer.from(await res.arrayBuffer())).toString(), plain);
  fake.setFault('guide', { truncate: true });
  try {
    const cut = Buffer.from(await (await fetch(`${fake.url}/guide.xml.gz${q}`)).arrayBuffer());
    assert.throws(() => gunzipSync(cut));
  } finally {
    fake.setFault('guide', null);
  }
});
