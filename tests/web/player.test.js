import { test, mock } from 'node:test';
import assert from 'node:assert/strict';
import { MpvBackend, Emitter, createPlayer } from '../../web/js/platform/player.js';

/** A host client that records commands and lets the test raise host events. */
function fakeClient() {
  const handlers = new Map();
  return {
    sent: [],
    calls: [],
    answer: () => Promise.resolve(),
    call(cmd, args) {
      this.calls.push([cmd, args]);
      return this.answer(cmd, args);
    },
    send(cmd, args) {
      this.sent.push(args === undefined ? [cmd] : [cmd, args]);
    },
    on(event, fn) {
      handlers.set(event, fn);
      return () => handlers.delete(event);
    },
    raise(event, data) {
      handlers.get(event)?.(data);
    },
  };
}

/** A player with every page-side event it emits recorded in order. */
function recorded() {
  const client = fakeClient();
  const player = new MpvBackend(client);
  const events = [];
  for (const name of ['buffering', 'playing', 'paused', 'state', 'cache', 'time', 'tracks', 'video', 'volume', 'prop', 'retrying', 'ended', 'error']) {
    player.on(name, (payload) => events.push(payload === undefined ? [name] : [name, payload]));
  }
  return { client, player, events };
}

test('host events drive the state and are re-emitted under page names', async () => {
  const cases = [
    {
      name: 'paused before the start stays loading',
      open: true,
      steps: [['player.loading', { live: false }], ['player.state', { paused: true, buffering: false, cache: 0 }]],
      state: 'loading',
      events: [['buffering', true], ['buffering', true], ['state', { paused: true, buffering: false }]],
    },
    {
      name: 'start, pause and resume',
      open: true,
      steps: [
        ['player.loading', { live: true }],
        ['player.started'],
        ['player.state', { paused: true, buffering: false }],
        ['player.state', { paused: false, buffering: true }],
      ],
      state: 'playing',
      events: [
        ['buffering', true],
        ['buffering', false],
        ['playing'],
        ['buffering', false],
        ['paused'],
        ['state', { paused: true, buffering: false }],
        ['buffering', true],
        ['playing'],
        ['state', { paused: false, buffering: true }],
      ],
    },
    {
      name: 'a state report that changes nothing emits no playing',
      steps: [['player.started'], ['player.state', { paused: false, buffering: false }]],
      state: 'playing',
      events: [['buffering', false], ['playing'], ['buffering', false], ['state', { paused: false, buffering: false }]],
    },
    {
      name: 'reconnect shows buffering, then plays again',
      steps: [['player.started'], ['player.retrying', { attempt: 1, max: 4 }], ['player.loading', {}], ['player.started']],
      state: 'playing',
      events: [
        ['buffering', false],
        ['playing'],
        ['buffering', true],
        ['retrying', { attempt: 1, max: 4 }],
        ['buffering', true],
        ['buffering', false],
        ['playing'],
      ],
    },
    {
      name: 'the end returns to idle',
      steps: [['player.started'], ['player.ended']],
      state: 'idle',
      events: [['buffering', false], ['playing'], ['ended']],
    },
    {
      name: 'an error with its sentence',
      steps: [['player.started'], ['player.error', { message: 'This channel is not available right now.', detail: 'x' }]],
      state: 'idle',
      events: [['buffering', false], ['playing'], ['buffering', false], ['error', { message: 'This channel is not available right now.' }]],
    },
    {
      name: 'an error without a sentence',
      steps: [['player.error', { message: '' }], ['player.error'], ['player.error', { message: 5 }]],
      state: 'idle',
      events: [
        ['buffering', false],
        ['error', { message: 'Playback stopped.' }],
        ['buffering', false],
        ['error', { message: 'Playback stopped.' }],
        ['buffering', false],
        ['error', { message: 'Playback stopped.' }],
      ],
    },
    {
      name: 'plain reports pass through',
      steps: [
        ['player.cache', { percent: 40 }],
        ['player.video', { width: 1920, height: 1080, displayWidth: 1920, displayHeight: 1080 }],
        ['player.prop', { name: 'seekable', value: true }],
        ['player.volume', { volume: 0.5, mute: true }],
      ],
      state: 'idle',
      events: [
        ['cache', 40],
        ['video', { width: 1920, height: 1080, displayWidth: 1920, displayHeight: 1080 }],
        ['prop', { name: 'seekable', value: true }],
        ['volume', { volume: 0.5, muted: true }],
      ],
    },
  ];
  for (const c of cases) {
    const { client, player, events } = recorded();
    if (c.open) player.open('http://prov/1.ts', { isLive: true });
    for (const [event, data] of c.steps) client.raise(event, data);
    assert.equal(player.state, c.state, c.name);
    assert.deepEqual(events, c.events, c.name);
  }
});

test('time, tracks, video and volume reports are cached for the getters', () => {
  const { client, player } = recorded();
  client.raise('player.time', { position: 12.5, duration: 3600 });
  assert.equal(player.position, 12.5);
  assert.equal(player.duration, 3600);
  client.raise('player.time', { position: 'soon', duration: null });
  assert.equal(player.position, 0);
  assert.equal(player.duration, 0);
  client.raise('player.video', { width: 1280, height: 720 });
  assert.deepEqual(player.videoSize, { width: 1280, height: 720 });
  client.raise('player.video', { width: 0, height: 0 });
  assert.equal(player.videoSize, undefined);
  client.raise('player.volume', { volume: 1.2, mute: false });
  assert.equal(player.volume, 1.2);
  assert.equal(player.muted, false);
  client.raise('player.tracks', {});
  assert.deepEqual(player.tracks(), []);
  client.raise('player.tracks', [
    { id: 1, type: 'video', codec: 'h264', selected: true },
    { id: 1, type: 'audio', lang: 'eng', title: 'Main', codec: 'aac', channels: 6, selected: true, default: true },
    { id: 2, type: 'audio', lang: 'ger', selected: false },
    { id: 1, type: 'text', lang: 'fre', selected: false, forced: true },
    null,
  ]);
  assert.deepEqual(player.tracks(), [
    { index: 1, type: 'audio', language: 'eng', label: 'Main', codec: 'aac', channels: 6, selected: true, forced: false },
    { index: 2, type: 'audio', language: 'ger', label: '', codec: '', channels: 0, selected: false, forced: false },
    { index: 1, type: 'text', language: 'fre', label: '', codec: '', channels: 0, selected: false, forced: true },
  ]);
});

test('methods send the matching host commands', () => {
  const cases = [
    [(p) => p.play(), ['player.play']],
    [(p) => p.pause(), ['player.pause']],
    [(p) => p.toggle(), ['player.toggle']],
    [(p) => p.seek(-3), ['player.seek', { position: 0 }]],
    [(p) => p.seek(75.5), ['player.seek', { position: 75.5 }]],
    [(p) => p.seekBy(-10), ['player.seek', { delta: -10 }]],
    [(p) => p.stop(), ['player.stop']],
    [(p) => p.destroy(), ['player.stop']],
    [(p) => p.selectTrack('audio', 2), ['player.track', { type: 'audio', id: 2 }]],
    [(p) => p.selectTrack('text'), ['player.track', { type: 'text', id: -1 }]],
    [(p) => p.setBounds({ left: 10, top: 20, width: 640, height: 360 }), ['player.bounds', { left: 10, top: 20, width: 640, height: 360, dpr: 1 }]],
    [(p) => p.fill(), ['player.fill']],
    [(p) => p.hide(), ['player.hide']],
    [(p) => p.setAspect('16:9'), ['player.aspect', { mode: '16:9' }]],
    [(p) => p.setSubtitleScale(1.3), ['player.subScale', { scale: 1.3 }]],
    [(p) => p.configure({ decoder: 'cpu', audioLang: 'de' }), ['player.config', { decoder: 'cpu', buffer: 'standard', audioLang: 'de', subLang: '' }]],
    [(p) => p.configure(), ['player.config', { decoder: 'gpu', buffer: 'standard', audioLang: '', subLang: '' }]],
    [(p) => (p.volume = 0), ['player.volume', { volume: 0, mute: true }]],
    [(p) => (p.volume = 2), ['player.volume', { volume: 1.5, mute: false }]],
    [(p) => (p.volume = -1), ['player.volume', { volume: 0, mute: true }]],
    [(p) => (p.volume = 'loud'), ['player.volume', { volume: 0, mute: true }]],
    [(p) => (p.muted = 1), ['player.volume', { mute: true }]],
  ];
  for (const [act, want] of cases) {
    const { client, player } = recorded();
    act(player);
    assert.deepEqual(client.sent, [want], act.toString());
  }
  const { player } = recorded();
  player.seek(-3);
  assert.equal(player.position, 0);
  player.volume = 0;
  assert.equal(player.muted, true);
  player.volume = 2;
  assert.equal(player.volume, 1.5);
  assert.equal(player.muted, false);
});

test('choosing a track marks it at once, before the host confirms', () => {
  const { client, player } = recorded();
  client.raise('player.tracks', [
    { id: 1, type: 'text', selected: true },
    { id: 2, type: 'text', selected: false },
    { id: 1, type: 'audio', selected: true },
  ]);
  player.selectTrack('text', 2);
  assert.deepEqual(player.tracks().map((t) => [t.type, t.index, t.selected]), [
    ['text', 1, false],
    ['text', 2, true],
    ['audio', 1, true],
  ]);
  player.selectTrack('text');
  assert.deepEqual(player.tracks().map((t) => t.selected), [false, false, true]);
});

test('open resets the item state and waits for the host', async () => {
  const { client, player } = recorded();
  client.raise('player.time', { position: 50, duration: 100 });
  client.raise('player.tracks', [{ id: 1, type: 'audio', selected: true }]);
  client.raise('player.started');
  const opening = player.open('http://prov/live/1.ts', { isLive: true, startAt: 30, title: 'BBC One' });
  assert.equal(player.state, 'loading');
  assert.equal(player.position, 30);
  assert.equal(player.duration, 0);
  assert.equal(player.live, true);
  assert.deepEqual(player.tracks(), []);
  await opening;
  assert.deepEqual(client.calls, [['player.open', { url: 'http://prov/live/1.ts', isLive: true, startAt: 30, title: 'BBC One' }]]);
  // "player.state" after open but before "player.started" keeps loading
  client.raise('player.state', { paused: false, buffering: true });
  assert.equal(player.state, 'loading');

  await player.open('http://prov/movie/2.mkv');
  assert.deepEqual(client.calls[1], ['player.open', { url: 'http://prov/movie/2.mkv', isLive: false, startAt: 0, title: '' }]);

  client.answer = () => Promise.reject(new Error('The player could not start on this PC.'));
  await assert.rejects(player.open('http://prov/3.ts'), { message: 'The player could not start on this PC.' });
  await assert.rejects(player.open(''), { message: 'Nothing to play.' });
  assert.equal(client.calls.length, 3);
});

test('a handler that throws does not stop the others', () => {
  const emitter = new Emitter();
  const seen = [];
  emitter.on('x', (v) => seen.push(['a', v]));
  emitter.on('x', () => {
    throw new Error('bug');
  });
  const off = emitter.on('x', (v) => seen.push(['c', v]));
  const error = mock.method(console, 'error', () => {});
  emitter.emit('x', 1);
  off();
  emitter.emit('x', 2);
  emitter.emit('nobody');
  error.mock.restore();
  assert.deepEqual(seen, [['a', 1], ['c', 1], ['a', 2]]);
});

test('no player is made where no host can play', () => {
  assert.equal(createPlayer(null, { nativePlayer: false }), null);
  assert.equal(createPlayer(null, { nativePlayer: true }), null); // no host in this process
  assert.equal(createPlayer(null, undefined), null);
});
