import { test, mock } from 'node:test';
import assert from 'node:assert/strict';

const HOST = new URL('../../web/js/platform/host.js', import.meta.url);
let loads = 0;

/** A channel shaped like the one the desktop shells inject. */
function fakeChannel() {
  const listeners = [];
  return {
    posted: [],
    failNext: false,
    postMessage(text) {
      if (this.failNext) {
        this.failNext = false;
        throw new Error('channel closed');
      }
      this.posted.push(text);
    },
    addEventListener(type, fn) {
      if (type === 'message') listeners.push(fn);
    },
    deliver(data) {
      for (const fn of listeners) fn({ data });
    },
  };
}

/** A fresh host client as a page with (or without) the host would load it. */
async function loadHost({ info = { platform: 'linux', proxy: 'http://127.0.0.1:9/t/proxy' }, channel = fakeChannel() } = {}) {
  globalThis.ZarvinHost = info;
  globalThis.chrome = channel ? { webview: channel } : undefined;
  try {
    const client = await import(`${HOST.href}?load=${++loads}`);
    return { client, channel };
  } finally {
    delete globalThis.ZarvinHost;
    delete globalThis.chrome;
  }
}

const reply = (id, fields) => JSON.stringify({ type: 'reply', id, ...fields });

test('overlapping calls are numbered and settled by their own replies', async () => {
  const { client, channel } = await loadHost();
  const first = client.call('app.info');
  const second = client.call('player.open', { url: 'http://a/b?x=1&y=2' });
  assert.deepEqual(channel.posted.map((t) => JSON.parse(t)), [
    { id: 1, cmd: 'app.info' },
    { id: 2, cmd: 'player.open', args: { url: 'http://a/b?x=1&y=2' } },
  ]);
  assert.equal(channel.posted[0].includes('args'), false);
  channel.deliver(reply(2, { ok: true, result: 'second' }));
  channel.deliver(reply(1, { ok: true, result: { version: '1.7.0' } }));
  assert.equal(await second, 'second');
  assert.deepEqual(await first, { version: '1.7.0' });
});

test('a failed reply rejects with its error, or a general sentence when it has none', async () => {
  const { client, channel } = await loadHost();
  const cases = [
    [{ ok: false, error: 'unknown command "x"' }, 'unknown command "x"'],
    [{ ok: false, error: '' }, 'The app could not do that.'],
    [{ ok: false }, 'The app could not do that.'],
    [{ ok: false, error: 42 }, 'The app could not do that.'],
    [{ ok: 'yes', result: 1 }, 'The app could not do that.'],
  ];
  for (const [fields, message] of cases) {
    const pending = client.call('x');
    const { id } = JSON.parse(channel.posted.at(-1));
    channel.deliver(reply(id, fields));
    await assert.rejects(pending, { message }, JSON.stringify(fields));
  }
});

test('unreadable messages are ignored and the call still completes', async () => {
  const { client, channel } = await loadHost();
  const pending = client.call('app.info');
  const junk = [
    'not json',
    '{"type":"reply","id":1',
    '42',
    'null',
    '"reply"',
    '[]',
    reply(999, { ok: true }),
    JSON.stringify({ type: 'other', id: 1, ok: true }),
    JSON.stringify({ type: 'event' }),
    undefined,
    null,
    7,
  ];
  for (const data of junk) assert.doesNotThrow(() => channel.deliver(data), String(data));
  // a structured message (what a host posting objects would deliver) is read as well
  channel.deliver({ type: 'reply', id: 1, ok: true, result: 'done' });
  assert.equal(await pending, 'done');
});

test('a call without an answer fails after 30 seconds and a late reply does nothing', async (t) => {
  t.mock.timers.enable({ apis: ['setTimeout'] });
  const { client, channel } = await loadHost();
  let outcome = null;
  const pending = client.call('app.info').then(
    (v) => (outcome = { ok: v }),
    (e) => (outcome = { error: e.message }),
  );
  t.mock.timers.tick(29999);
  await Promise.resolve();
  assert.equal(outcome, null);
  t.mock.timers.tick(1);
  await pending;
  assert.deepEqual(outcome, { error: 'The app did not answer.' });
  assert.doesNotThrow(() => channel.deliver(reply(1, { ok: true, result: 'late' })));
  assert.deepEqual(outcome, { error: 'The app did not answer.' });
});

test('a channel that refuses the message fails the call at once', async () => {
  const { client, channel } = await loadHost();
  channel.failNext = true;
  await assert.rejects(client.call('app.info'), { message: 'channel closed' });
  const cyclic = {};
  cyclic.self = cyclic;
  await assert.rejects(client.call('app.info', cyclic), TypeError);
});

test('send posts no id, so nothing ever answers it', async () => {
  const { client, channel } = await loadHost();
  client.send('player.play');
  client.send('player.seek', { position: 10 });
  client.send('player.volume', { mute: undefined });
  assert.deepEqual(channel.posted, [
    '{"cmd":"player.play"}',
    '{"cmd":"player.seek","args":{"position":10}}',
    '{"cmd":"player.volume","args":{}}',
  ]);
  channel.failNext = true;
  const error = mock.method(console, 'error', () => {});
  assert.doesNotThrow(() => client.send('player.stop'));
  error.mock.restore();
});

test('events reach their listeners in order; one failing listener does not stop the rest', async () => {
  const { client, channel } = await loadHost();
  const seen = [];
  client.on('player.time', (d) => seen.push(['a', d]));
  client.on('player.time', () => {
    throw new Error('listener bug');
  });
  const removeC = client.on('player.time', (d) => seen.push(['c', d]));
  client.on('player.ended', (d) => seen.push(['ended', d]));
  const error = mock.method(console, 'error', () => {});
  channel.deliver(JSON.stringify({ type: 'event', event: 'player.time', data: { position: 1 } }));
  removeC();
  channel.deliver(JSON.stringify({ type: 'event', event: 'player.time', data: { position: 2 } }));
  channel.deliver(JSON.stringify({ type: 'event', event: 'player.ended' }));
  channel.deliver(JSON.stringify({ type: 'event', event: 'nobody.listens', data: 1 }));
  error.mock.restore();
  assert.deepEqual(seen, [
    ['a', { position: 1 }],
    ['c', { position: 1 }],
    ['a', { position: 2 }],
    ['ended', undefined],
  ]);
  assert.equal(error.mock.callCount(), 2);
});

test('without the host nothing is sent and calls fail at once', async () => {
  const cases = [
    { info: null, channel: fakeChannel() },
    { info: { platform: 'linux' }, channel: null },
    { info: 'linux', channel: fakeChannel() },
  ];
  for (const setup of cases) {
    const { client, channel } = await loadHost(setup);
    assert.equal(client.hasHost, false);
    await assert.rejects(client.call('app.info'), { message: 'Not running in the desktop app.' });
    client.send('player.play');
    if (channel) assert.deepEqual(channel.posted, []);
    assert.equal(client.installFetchProxy(), false);
  }
});
