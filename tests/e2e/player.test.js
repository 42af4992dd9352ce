// The player adapter over the real message channel: commands reach the host
// as text, host events drive the adapter's state.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { openPage, shutdown, reply, BLANK_PATH } from './harness/index.js';

after(shutdown);

test('open, host events and controls travel over the channel', async () => {
  const p = await openPage({ path: BLANK_PATH });
  await p.run('js/platform/player.js', (m) => {
    const player = new m.MpvBackend();
    window.player = player;
    window.seen = [];
    for (const name of ['buffering', 'playing', 'paused', 'time', 'tracks', 'error', 'ended']) {
      player.on(name, (payload) => window.seen.push(payload === undefined ? [name] : [name, payload]));
    }
    window.opening = player.open('http://panel.test/live/u/p/1.ts', { isLive: true, title: 'BBC One' }).then(() => 'accepted');
  });
  const open = await p.host.waitForCommand('player.open');
  assert.deepEqual(open.args, { url: 'http://panel.test/live/u/p/1.ts', isLive: true, startAt: 0, title: 'BBC One' });
  assert.equal(typeof open.id, 'number');
  assert.equal(await p.page.evaluate(() => window.opening), 'accepted');

  await p.host.emit('player.loading', { live: true });
  await p.host.emit('player.state', { paused: true, buffering: false, cache: 0 });
  assert.equal(await p.page.evaluate(() => window.player.state), 'loading');
  await p.host.emit('player.started');
  await p.host.emit('player.time', { position: 4.25, duration: 0 });
  await p.host.emit('player.tracks', [
    { id: 1, type: 'audio', lang: 'eng', selected: true, channels: 2 },
    { id: 2, type: 'text', lang: 'fre', selected: true },
  ]);
  await p.host.emit('player.state', { paused: true, buffering: false, cache: 100 });
  const mid = await p.page.evaluate(() => {
    const player = window.player;
    player.selectTrack('text');
    player.volume = 0;
    player.seek(-3);
    player.setBounds({ left: 0, top: 0, width: 960, height: 540 });
    return { state: player.state, position: player.position, text: player.tracks().filter((t) => t.type === 'text').map((t) => t.selected) };
  });
  assert.deepEqual(mid, { state: 'paused', position: 0, text: [false] });
  await p.host.emit('player.error', { message: '' });

  const fired = p.host.commands.filter((c) => c.cmd && c.cmd !== 'player.open');
  assert.deepEqual(fired.map((c) => [c.id, c.cmd, c.args]), [
    [undefined, 'player.track', { type: 'text', id: -1 }],
    [undefined, 'player.volume', { volume: 0, mute: true }],
    [undefined, 'player.seek', { position: 0 }],
    [undefined, 'player.bounds', { left: 0, top: 0, width: 960, height: 540, dpr: 1 }],
  ]);
  assert.deepEqual(await p.page.evaluate(() => [window.seen, window.player.state]), [
    [
      ['buffering', true],
      ['buffering', true],
      ['buffering', false],
      ['playing'],
      ['time', { position: 4.25, duration: 0 }],
      ['tracks', [
        { index: 1, type: 'audio', language: 'eng', label: '', codec: '', channels: 2, selected: true, forced: false },
        { index: 2, type: 'text', language: 'fre', label: '', codec: '', channels: 0, selected: true, forced: false },
      ]],
      ['buffering', false],
      ['paused'],
      ['buffering', false],
      ['error', { message: 'Playback stopped.' }],
    ],
    'idle',
  ]);
  assert.deepEqual(p.errors, []);
  await p.close();
});

test('a refused item rejects open with the host\'s sentence', async () => {
  const p = await openPage({
    path: BLANK_PATH,
    hostReplies: { 'player.open': reply.error('The player could not start on this PC.') },
  });
  const out = await p.run('js/platform/player.js', async (m) => {
    const player = new m.MpvBackend();
    try {
      await player.open('http://panel.test/movie/u/p/2.mkv');
      return 'accepted';
    } catch (e) {
      return e.message;
    }
  });
  assert.equal(out, 'The player could not start on this PC.');
  await p.close();
});
