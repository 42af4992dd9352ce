import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  KEY_ACTIONS, buildKeyMap, effectiveKeys, isReservedKey, keyLabel, setKeyNames, printedName,
  listen, captureNextKey, capturing, cancelKeyCapture, applyKeyOverrides,
} from '../../web/js/platform/keys.js';

test('key map: fixed keys, defaults and the viewer\'s bindings', () => {
  const cases = [
    { name: 'defaults', overrides: undefined, expect: { 37: 'left', 13: 'enter', 32: 'enter', 27: 'back', 8: 'back', 48: 'digit0', 105: 'digit9', 80: 'playpause', 179: 'playpause', 122: 'fullscreen', 36: 'home', 227: 'rewind', 228: 'forward' } },
    { name: 'P moved to next, play/pause emptied: the media key loses its meaning', overrides: { next: [80], playpause: [] }, expect: { 80: 'next', 179: undefined, 78: undefined } },
    { name: 'stop emptied: Media stop means nothing', overrides: { stop: [] }, expect: { 178: undefined } },
    { name: 'reserved keys in a binding are ignored', overrides: { mute: [13, 50, 77] }, expect: { 13: 'enter', 50: 'digit2', 77: 'mute' } },
    { name: 'three keys keep the first two', overrides: { mute: [75, 74, 77] }, expect: { 75: 'mute', 74: 'mute', 77: undefined } },
    { name: 'the later action in table order wins a shared key', overrides: { playpause: [72], favourite: [72] }, expect: { 72: 'favourite' } },
    { name: 'a binding that is not a list keeps the defaults', overrides: { mute: 'M' }, expect: { 77: 'mute' } },
    { name: 'fractional and text codes are dropped', overrides: { mute: [77.5, '75', 74] }, expect: { 74: 'mute', 75: undefined } },
  ];
  for (const c of cases) {
    const map = buildKeyMap('windows', c.overrides);
    for (const [code, action] of Object.entries(c.expect)) {
      assert.equal(map.get(Number(code)), action, `${c.name}: key ${code}`);
    }
  }
});

test('effective keys copy the defaults rather than sharing them', () => {
  const eff = effectiveKeys(null);
  eff.playpause.push(1);
  assert.deepEqual(effectiveKeys(null).playpause, [179, 80]);
  assert.equal(Object.keys(eff).length, KEY_ACTIONS.length);
});

test('reserved keys', () => {
  for (const code of [0, undefined, 9, 13, 16, 27, 32, 46, 48, 57, 96, 105, 123, 173, 175]) assert.equal(isReservedKey(code), true, String(code));
  for (const code of [65, 80, 122, 191, 33]) assert.equal(isReservedKey(code), false, String(code));
});

test('key labels', () => {
  setKeyNames({ 191: '-', 186: 'Ö' });
  const cases = [[65, 'A'], [48, '0'], [97, 'Num 1'], [112, 'F1'], [135, 'F24'], [33, 'Page Up'], [179, 'Media play/pause'], [187, '= +'], [191, '-'], [186, 'Ö'], [220, '\\'], [222, "'"], [250, 'Key 250']];
  for (const [code, label] of cases) assert.equal(keyLabel(code), label, String(code));
  setKeyNames('not a record');
  assert.equal(keyLabel(191), '/ ?');
  assert.equal(printedName({ key: 'k' }), 'K');
  assert.equal(printedName({ key: ' ' }), '');
  assert.equal(printedName({ key: 'Shift' }), '');
});

function fakeWindow() {
  const target = new EventTarget();
  globalThis.window = target;
  return (keyCode, extra = {}) => {
    const e = new Event('keydown', { cancelable: true });
    Object.assign(e, { keyCode, key: extra.key || '', repeat: !!extra.repeat });
    target.dispatchEvent(e);
    return e;
  };
}

test('listener: actions, untouched keys, and a false answer lets the key through', () => {
  const press = fakeWindow();
  const seen = [];
  const stop = listen('windows', (action) => { seen.push(action); return action === 'mute' ? false : true; }, {});
  try {
    assert.equal(press(39).defaultPrevented, true);
    assert.equal(press(75).defaultPrevented, false); // unbound: types into a field
    assert.equal(press(77).defaultPrevented, false); // handler said false
    applyKeyOverrides({ mute: [75] });
    press(75);
    assert.deepEqual(seen, ['right', 'mute', 'mute']);
  } finally { stop(); }
});

test('capture: lone modifiers and repeats wait, the next real key is handed over', () => {
  const press = fakeWindow();
  const seen = [];
  const stop = listen('windows', (a) => { seen.push(a); }, {});
  try {
    const got = [];
    captureNextKey((e) => got.push(e.keyCode));
    assert.equal(press(16).defaultPrevented, true);
    press(75, { repeat: true });
    assert.equal(capturing(), true);
    press(75);
    assert.deepEqual(got, [75]);
    assert.equal(capturing(), false);
    assert.deepEqual(seen, []);
    const cancel = captureNextKey(() => got.push('late'));
    cancel();
    press(39);
    assert.deepEqual(seen, ['right']);
    captureNextKey(() => got.push('dropped'));
    cancelKeyCapture();
    assert.equal(capturing(), false);
  } finally { stop(); }
});
