import { test, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import {
  languageCode,
  languageName,
  languageOptions,
  subtitleSize,
  applySubtitleSize,
  channelsLabel,
  LANGUAGE_LIST,
} from '../../web/js/core/tracks.js';
import { settings } from '../../web/js/core/storage.js';

// Settings are read through local storage; an in-memory one stands in here
// (the real thing is exercised in the browser tests).
const memory = new Map();
globalThis.localStorage = {
  getItem: (k) => (memory.has(k) ? memory.get(k) : null),
  setItem: (k, v) => memory.set(k, String(v)),
  removeItem: (k) => memory.delete(k),
};
beforeEach(() => memory.clear());

test('languageCode reads codes, tags and names as one language', () => {
  const cases = [
    ['ENG', 'en'],
    ['eng', 'en'],
    ['en', 'en'],
    ['en-GB', 'en'],
    ['English', 'en'],
    ['English (SDH)', 'en'],
    ['english cc', 'en'],
    ['ENG 5.1', 'en'],
    ['ger', 'de'],
    ['deu', 'de'],
    ['Deutsch', 'de'],
    ['pt_BR', 'pt'],
    ['zh-Hant', 'zh'],
    ['Cantonese', 'zh'],
    ['Arabic - Forced', 'ar'],
    ['FR | Français', 'fr'],
    ['العربية', 'ar'],
    ['nb', 'no'],
    ['iw', 'he'],
    ['EN - Main', 'en'],
    ['Main - EN', ''],
    ['No subtitles', ''],
    ['Commentary in English', 'en'],
    ['de commentary', ''],
    ['Track 1', ''],
    ['   ', ''],
    ['', ''],
    [null, ''],
    [undefined, ''],
  ];
  for (const [input, want] of cases) assert.equal(languageCode(input), want, String(input));
});

test('languageName in English, with the tag service and fallbacks', () => {
  const cases = [
    [['eng'], 'English'],
    [['Deutsch'], 'German'],
    [['English (SDH)'], 'English'],
    [['haw'], 'Hawaiian'], // known to the language-name service, not to the list
    [['xx'], 'XX'],
    [['qq', 'Unknown'], 'Unknown'],
    [['Director commentary', 'Track 2'], 'Track 2'],
    [['Director commentary'], 'DIRECTOR COMMENTARY'],
    [[''], ''],
    [['', 'Track 3'], 'Track 3'],
    [[null, 'Off'], 'Off'],
  ];
  for (const [args, want] of cases) assert.equal(languageName(...args), want, JSON.stringify(args));
});

test('languageOptions lists the fifty languages in order with English names', () => {
  const options = languageOptions();
  assert.equal(options.length, 50);
  assert.deepEqual(options[0], { id: 'sq', label: 'Albanian' });
  assert.deepEqual(options.at(-1), { id: 'cy', label: 'Welsh' });
  assert.deepEqual(options.map((o) => o.id), LANGUAGE_LIST.map((l) => l[0]));
});

test('subtitleSize takes the settings, then the older desktop choice, then Medium', () => {
  const cases = [
    [{ playback: { subSize: 'l' } }, JSON.stringify({ subSize: 's' }), 'l'],
    [{ playback: { subSize: 'huge' } }, JSON.stringify({ subSize: 's' }), 's'],
    [{ playback: { subSize: 'huge' } }, JSON.stringify({ subSize: 'giant' }), 'm'],
    [{ playback: {} }, 'not json', 'm'],
    [{ playback: null }, null, 'm'],
    [null, JSON.stringify({ subSize: 'xl' }), 'xl'],
  ];
  for (const [record, older, want] of cases) {
    memory.clear();
    if (record) memory.set('zarvin.settings.v1', JSON.stringify(record));
    if (older !== null) memory.set('zarvin.desktop.player', older);
    assert.equal(subtitleSize().id, want, JSON.stringify([record, older]));
  }
});

test('applySubtitleSize stores a valid choice and hands the scale to the player', () => {
  const scales = [];
  const player = { setSubtitleScale: (s) => scales.push(s) };
  assert.equal(applySubtitleSize(player, 'xl').id, 'xl');
  assert.equal(settings.read().playback.subSize, 'xl');
  assert.equal(applySubtitleSize(player, 'enormous').id, 'xl');
  assert.equal(settings.read().playback.subSize, 'xl');
  assert.equal(applySubtitleSize(player).id, 'xl');
  const broken = {
    setSubtitleScale() {
      throw new Error('gone');
    },
  };
  assert.equal(applySubtitleSize(broken, 's').scale, 0.8);
  assert.equal(applySubtitleSize(null, 'l').scale, 1.3);
  assert.deepEqual(scales, [1.7, 1.7, 1.7]);
  assert.equal(settings.read().profiles.length, 0);
});

test('channelsLabel names common layouts', () => {
  const cases = [
    [1, 'Mono'],
    [2, 'Stereo'],
    [6, '5.1'],
    [8, '7.1'],
    [4, '4 audio channels'],
    ['3', '3 audio channels'],
    [0, ''],
    [undefined, ''],
    ['many', ''],
  ];
  for (const [count, want] of cases) assert.equal(channelsLabel(count), want, String(count));
});
