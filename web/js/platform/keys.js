// Key presses to named actions: fixed keys, the viewer's bindings, and the
// one-shot capture the key-binding screen uses.
import { tr } from '../core/i18n.js';

/** At most this many keys per action. */
export const KEYS_PER_ACTION = 2;

const W = 'Watching';
const L = 'Live TV';
const A = 'Anywhere';

/**
 * Bindable actions in table order: id, group heading, label, default key codes.
 * Later actions win a key two actions claim.
 * @type {{id:string, group:string, label:string, keys:number[]}[]}
 */
export const KEY_ACTIONS = [
  { id: 'playpause', group: W, label: 'Pause or play', keys: [179, 80] },
  { id: 'rewind', group: W, label: 'Rewind', keys: [188] },
  { id: 'forward', group: W, label: 'Fast-forward', keys: [190] },
  { id: 'next', group: W, label: 'Next episode', keys: [78] },
  { id: 'stop', group: W, label: 'Stop and close the player', keys: [178] },
  { id: 'volumeup', group: W, label: 'Volume up', keys: [187, 107] },
  { id: 'volumedown', group: W, label: 'Volume down', keys: [189, 109] },
  { id: 'mute', group: W, label: 'Mute or unmute', keys: [77] },
  { id: 'audio', group: W, label: 'Next soundtrack (audio language)', keys: [65] },
  { id: 'subtitles', group: W, label: 'Subtitles: next language, then off', keys: [83] },
  { id: 'fullscreen', group: W, label: 'Full screen', keys: [70, 122] },
  { id: 'channelup', group: L, label: 'Next channel', keys: [33, 176] },
  { id: 'channeldown', group: L, label: 'Previous channel', keys: [34, 177] },
  { id: 'lastchannel', group: L, label: 'Back to the last channel watched', keys: [82] },
  { id: 'channellist', group: L, label: 'Channel list over the picture', keys: [76] },
  { id: 'guide', group: L, label: 'TV guide', keys: [71] },
  { id: 'info', group: L, label: 'What is on now and next', keys: [73] },
  { id: 'favourite', group: A, label: 'Add to Favourites, or take out', keys: [72] },
  { id: 'search', group: A, label: 'Search', keys: [191] },
  { id: 'home', group: A, label: 'Home screen', keys: [36] },
].map((a) => Object.freeze({ ...a, keys: Object.freeze(a.keys) }));

function fixedKeys() {
  const map = new Map([
    [37, 'left'], [38, 'up'], [39, 'right'], [40, 'down'],
    [13, 'enter'], [32, 'enter'], [27, 'back'], [8, 'back'],
  ]);
  for (let d = 0; d <= 9; d++) {
    map.set(48 + d, 'digit' + d);
    map.set(96 + d, 'digit' + d);
  }
  for (const [code, action] of [[179, 'playpause'], [178, 'stop'], [227, 'rewind'], [228, 'forward']]) {
    map.set(code, action);
  }
  return map;
}

const RESERVED = new Set([37, 38, 39, 40, 13, 32, 27, 8, 9, 46, 16, 17, 18, 20, 44, 91, 92, 93,
  144, 145, 173, 174, 175, 123]);

/**
 * Whether a key may never be bound to an action.
 * @param {number} code
 */
export function isReservedKey(code) {
  if (!code) return true;
  if ((code >= 48 && code <= 57) || (code >= 96 && code <= 105)) return true;
  return RESERVED.has(code);
}

/** @param {string} platform */
export function hasKeyboardControls(platform) {
  // Every desktop host (Windows, and Linux here) has a PC keyboard.
  return platform === 'windows' || platform === 'linux';
}

/**
 * Every action's keys: the viewer's list where one is stored (whole, unreserved,
 * at most two, in order), else a copy of the defaults.
 * @param {Record<string, unknown>|null|undefined} overrides
 * @returns {Record<string, number[]>}
 */
export function effectiveKeys(overrides) {
  const o = overrides && typeof overrides === 'object' ? overrides : {};
  const out = {};
  for (const a of KEY_ACTIONS) {
    const own = Object.prototype.hasOwnProperty.call(o, a.id) ? o[a.id] : undefined;
    if (Array.isArray(own)) {
      const keep = [];
      for (const k of own) {
        if (keep.length >= KEYS_PER_ACTION) break;
        if (typeof k === 'number' && Number.isInteger(k) && !isReservedKey(k) && !keep.includes(k)) keep.push(k);
      }
      out[a.id] = keep;
    } else {
      out[a.id] = [...a.keys];
    }
  }
  return out;
}

/**
 * The key-code-to-action map for the platform and the viewer's bindings.
 * @param {string} platform
 * @param {Record<string, unknown>|null|undefined} overrides
 * @returns {Map<number, string>}
 */
export function buildKeyMap(platform, overrides) {
  const map = fixedKeys();
  // A media key the viewer took off its action stops meaning it.
  for (const a of KEY_ACTIONS) {
    for (const k of a.keys) if (map.get(k) === a.id) map.delete(k);
  }
  const eff = effectiveKeys(overrides);
  for (const a of KEY_ACTIONS) for (const k of eff[a.id]) map.set(k, a.id);
  return map;
}

let keyNames = {};

/** Replace the table of printed marks of punctuation keys. */
export function setKeyNames(names) {
  keyNames = names && typeof names === 'object' && !Array.isArray(names) ? { ...names } : {};
}

/**
 * What a key press prints, upper-cased, when it is one visible character.
 * @param {KeyboardEvent} event
 */
export function printedName(event) {
  const k = event && typeof event.key === 'string' ? event.key : '';
  if ([...k].length !== 1 || k.trim() === '') return '';
  return k.toUpperCase();
}

const NAMED = {
  8: 'Backspace', 9: 'Tab', 13: 'Enter', 19: 'Pause', 27: 'Esc', 32: 'Space', 33: 'Page Up',
  34: 'Page Down', 35: 'End', 36: 'Home', 37: 'Left', 38: 'Up', 39: 'Right', 40: 'Down',
  45: 'Insert', 46: 'Delete', 106: 'Num *', 107: 'Num +', 109: 'Num -', 110: 'Num .',
  111: 'Num /', 166: 'Browser back', 167: 'Browser forward', 172: 'Browser home',
  176: 'Media next', 177: 'Media previous', 178: 'Media stop', 179: 'Media play/pause',
  186: '; :', 187: '= +', 188: ', <', 189: '- _', 190: '. >', 191: '/ ?', 192: '`', 223: '`',
  219: '[', 220: '\\', 226: '\\', 221: ']', 222: "'",
};

/**
 * A key's name as printed on the keyboard.
 * @param {number} code
 */
export function keyLabel(code) {
  if (code >= 65 && code <= 90) return String.fromCharCode(code);
  if (Object.prototype.hasOwnProperty.call(keyNames, code) && keyNames[code]) return String(keyNames[code]);
  if (code >= 48 && code <= 57) return String(code - 48);
  if (code >= 96 && code <= 105) return 'Num ' + (code - 96);
  if (code >= 112 && code <= 135) return 'F' + (code - 111);
  if (NAMED[code]) return NAMED[code];
  return tr('Key {code}', { code });
}

let active = null; // { platform, map }
let capture = null;

/** Rebuild the active map from new bindings; applies from the next press. */
export function applyKeyOverrides(overrides) {
  if (active) active.map = buildKeyMap(active.platform, overrides);
}

/**
 * Hand the next key press to onKey instead of the page.
 * @param {(e: KeyboardEvent) => void} onKey
 * @returns {() => void} cancels the capture if it is still this one
 */
export function captureNextKey(onKey) {
  const mine = { onKey };
  capture = mine;
  return () => { if (capture === mine) capture = null; };
}

export function capturing() { return capture !== null; }
export function cancelKeyCapture() { capture = null; }

const LONE_MODIFIERS = new Set([16, 17, 18, 91, 92, 93]);

/**
 * Install the one key listener; every mapped key goes to onAction.
 * @param {string} platform
 * @param {(action: string, e: KeyboardEvent) => unknown} onAction
 * @param {Record<string, unknown>} [overrides]
 * @returns {() => void} removes the listener
 */
export function listen(platform, onAction, overrides) {
  active = { platform, map: buildKeyMap(platform, overrides) };
  const mine = active;
  const onKey = (e) => {
    const code = e.keyCode || e.which || 0;
    if (capture) {
      if (e.repeat || LONE_MODIFIERS.has(code)) { e.preventDefault(); return; }
      const c = capture;
      capture = null;
      e.preventDefault();
      e.stopPropagation();
      e.stopImmediatePropagation();
      c.onKey(e);
      return;
    }
    const action = mine.map.get(code);
    if (!action) return;
    if (onAction(action, e) !== false) {
      e.preventDefault();
      e.stopPropagation();
    }
  };
  window.addEventListener('keydown', onKey, true);
  return () => {
    window.removeEventListener('keydown', onKey, true);
    if (active === mine) active = null;
  };
}
