// The one player object of the page. On the desktop host playback is mpv's:
// methods become player.* commands, and the host's player.* events update a
// cached state (so getters answer at once) and are re-emitted under page names.

import * as host from './host.js';
import { tr } from '../core/i18n.js';

/** Named events with handlers called in the order added; one failing handler does not stop the rest. */
export class Emitter {
  constructor() {
    /** @type {Map<string, Set<Function>>} */
    this._handlers = new Map();
  }

  /**
   * @param {string} event
   * @param {(payload: any) => void} handler
   * @returns {() => void} removes the handler again
   */
  on(event, handler) {
    let set = this._handlers.get(event);
    if (!set) {
      set = new Set();
      this._handlers.set(event, set);
    }
    set.add(handler);
    return () => set.delete(handler);
  }

  /**
   * @param {string} event
   * @param {unknown} [payload]
   */
  emit(event, payload) {
    const set = this._handlers.get(event);
    if (!set) return;
    for (const fn of [...set]) {
      try {
        fn(payload);
      } catch (err) {
        console.error(err);
      }
    }
  }
}

/** @param {unknown} v */
function num(v) {
  const n = Number(v);
  return Number.isFinite(n) ? n : 0;
}

/**
 * @typedef {object} TrackRecord
 * @property {number} index the host track's id
 * @property {'audio'|'text'} type
 * @property {string} language
 * @property {string} label
 * @property {string} codec
 * @property {number} channels
 * @property {boolean} selected
 * @property {boolean} forced
 */

/**
 * The player on the desktop host.
 */
export class MpvBackend extends Emitter {
  /**
   * @param {{call: Function, send: Function, on: Function}} [client] the host client
   */
  constructor(client = host) {
    super();
    this._client = client;
    /** @type {'idle'|'loading'|'playing'|'paused'} */
    this.state = 'idle';
    this._pos = 0;
    this._dur = 0;
    /** @type {any[]} */
    this._tracks = [];
    this._video = null;
    this._volume = 1;
    this._muted = false;
    this._started = false;
    this._live = false;
    this._listen();
  }

  get canPosition() {
    return true;
  }

  _listen() {
    const on = (event, fn) => this._client.on(event, fn);
    on('player.loading', () => {
      this._started = false;
      this.emit('buffering', true);
    });
    on('player.started', () => {
      this._started = true;
      this.state = 'playing';
      this.emit('buffering', false);
      this.emit('playing');
    });
    on('player.state', (data) => {
      const d = data && typeof data === 'object' ? data : {};
      const before = this.state;
      if (this._started) this.state = d.paused ? 'paused' : 'playing';
      this.emit('buffering', !!d.buffering || !this._started);
      if (this.state !== before) this.emit(this.state === 'paused' ? 'paused' : 'playing');
      this.emit('state', { paused: d.paused, buffering: d.buffering });
    });
    on('player.cache', (data) => this.emit('cache', data && data.percent));
    on('player.time', (data) => {
      const d = data && typeof data === 'object' ? data : {};
      this._pos = num(d.position);
      this._dur = num(d.duration);
      this.emit('time', { position: this._pos, duration: this._dur });
    });
    on('player.tracks', (data) => {
      this._tracks = Array.isArray(data) ? data : [];
      this.emit('tracks', this.tracks());
    });
    on('player.video', (data) => {
      this._video = data;
      this.emit('video', data);
    });
    on('player.volume', (data) => {
      const d = data && typeof data === 'object' ? data : {};
      this._volume = num(d.volume);
      this._muted = !!d.mute;
      this.emit('volume', { volume: this._volume, muted: this._muted });
    });
    on('player.prop', (data) => {
      const d = data && typeof data === 'object' ? data : {};
      this.emit('prop', { name: d.name, value: d.value });
    });
    on('player.retrying', (data) => {
      this.emit('buffering', true);
      this.emit('retrying', data);
    });
    on('player.ended', () => {
      this.state = 'idle';
      this.emit('ended');
    });
    on('player.error', (data) => {
      const message = data && typeof data === 'object' && typeof data.message === 'string' ? data.message : '';
      this.state = 'idle';
      this.emit('buffering', false);
      this.emit('error', { message: message || tr('Playback stopped.') });
    });
  }

  /**
   * Starts an item. Resolves once the host accepted it.
   * @param {string} url
   * @param {{isLive?: boolean, startAt?: number, title?: string}} [options]
   * @returns {Promise<void>}
   */
  async open(url, { isLive = false, startAt = 0, title = '' } = {}) {
    if (!url) throw new Error(tr('Nothing to play.'));
    this.state = 'loading';
    this._started = false;
    this._live = !!isLive;
    this._pos = num(startAt);
    this._dur = 0;
    this._tracks = [];
    this._video = null;
    await this._client.call('player.open', { url: String(url), isLive: !!isLive, startAt: num(startAt), title: String(title ?? '') });
  }

  play() {
    this._client.send('player.play');
  }

  pause() {
    this._client.send('player.pause');
  }

  toggle() {
    this._client.send('player.toggle');
  }

  /** @param {number} seconds */
  seek(seconds) {
    this._pos = Math.max(0, num(seconds));
    this._client.send('player.seek', { position: this._pos });
  }

  /** @param {number} delta seconds, negative to go back */
  seekBy(delta) {
    this._client.send('player.seek', { delta: num(delta) });
  }

  stop() {
    this.state = 'idle';
    this._started = false;
    this._client.send('player.stop');
  }

  get duration() {
    return this._dur;
  }

  get position() {
    return this._pos;
  }

  get live() {
    return this._live;
  }

  /** @returns {TrackRecord[]} audio and subtitle tracks in the host's order */
  tracks() {
    const out = [];
    for (const t of this._tracks) {
      if (!t || typeof t !== 'object' || (t.type !== 'audio' && t.type !== 'text')) continue;
      out.push({
        index: t.id,
        type: t.type,
        language: typeof t.lang === 'string' ? t.lang : '',
        label: typeof t.title === 'string' ? t.title : '',
        codec: typeof t.codec === 'string' ? t.codec : '',
        channels: num(t.channels),
        selected: !!t.selected,
        forced: !!t.forced,
      });
    }
    return out;
  }

  /**
   * Chooses a track; a missing index turns subtitles off.
   * @param {'audio'|'text'} type
   * @param {number} [index]
   */
  selectTrack(type, index) {
    const id = index === undefined || index === null ? -1 : index;
    this._client.send('player.track', { type, id });
    for (const t of this._tracks) {
      if (t && typeof t === 'object' && t.type === type) t.selected = t.id === id;
    }
  }

  /** @param {{left: number, top: number, width: number, height: number}} rect CSS pixels */
  setBounds(rect) {
    const r = rect || {};
    this._client.send('player.bounds', {
      left: num(r.left),
      top: num(r.top),
      width: num(r.width),
      height: num(r.height),
      dpr: num(globalThis.devicePixelRatio) || 1,
    });
  }

  fill() {
    this._client.send('player.fill');
  }

  hide() {
    this._client.send('player.hide');
  }

  /** @param {string} mode original, fit, stretch, 16:9 or 4:3 */
  setAspect(mode) {
    this._client.send('player.aspect', { mode });
  }

  /** @param {number} scale */
  setSubtitleScale(scale) {
    this._client.send('player.subScale', { scale: num(scale) });
  }

  /** @param {{decoder?: string, buffer?: string, audioLang?: string, subLang?: string}} [prefs] */
  configure(prefs) {
    const p = prefs || {};
    this._client.send('player.config', {
      decoder: p.decoder || 'gpu',
      buffer: p.buffer || 'standard',
      audioLang: p.audioLang || '',
      subLang: p.subLang || '',
    });
  }

  /** @returns {{width: number, height: number}|undefined} */
  get videoSize() {
    const v = this._video;
    return v && v.width ? { width: v.width, height: v.height } : undefined;
  }

  get volume() {
    return this._volume;
  }

  set volume(v) {
    const n = Number(v);
    this._volume = Number.isFinite(n) ? Math.min(1.5, Math.max(0, n)) : 0;
    this._muted = this._volume === 0;
    this._client.send('player.volume', { volume: this._volume, mute: this._muted });
  }

  get muted() {
    return this._muted;
  }

  set muted(m) {
    this._muted = !!m;
    this._client.send('player.volume', { mute: this._muted });
  }

  destroy() {
    this.stop();
  }
}

/**
 * Makes the page's one player. The surface element is unused on the desktop
 * host, whose picture is its own video window under the page.
 * @param {Element|null} surface
 * @param {{nativePlayer?: boolean}} caps
 * @returns {MpvBackend|null} null where no host can play
 */
export function createPlayer(surface, caps) {
  if (!caps || !caps.nativePlayer || !host.hasHost) return null;
  return new MpvBackend(host);
}
