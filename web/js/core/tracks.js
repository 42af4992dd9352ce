// Audio and subtitle languages however providers write them ("ger", "en-GB",
// "English (SDH)", "FR | Français"), named in the interface language, and the
// subtitle size.

import { tr, trn, uiLocale } from './i18n.js';
import { settings } from './storage.js';

/** @type {ReadonlyArray<readonly [string, string, readonly string[]]>} code, English name, other codes */
export const LANGUAGE_LIST = Object.freeze([
  ['sq', 'Albanian', ['sqi', 'alb']],
  ['ar', 'Arabic', ['ara']],
  ['bn', 'Bengali', ['ben']],
  ['bs', 'Bosnian', ['bos']],
  ['bg', 'Bulgarian', ['bul']],
  ['zh', 'Chinese', ['zho', 'chi']],
  ['hr', 'Croatian', ['hrv']],
  ['cs', 'Czech', ['ces', 'cze']],
  ['da', 'Danish', ['dan']],
  ['nl', 'Dutch', ['nld', 'dut']],
  ['en', 'English', ['eng']],
  ['et', 'Estonian', ['est']],
  ['fi', 'Finnish', ['fin']],
  ['fr', 'French', ['fra', 'fre']],
  ['de', 'German', ['deu', 'ger']],
  ['el', 'Greek', ['ell', 'gre']],
  ['gu', 'Gujarati', ['guj']],
  ['he', 'Hebrew', ['heb', 'iw']],
  ['hi', 'Hindi', ['hin']],
  ['hu', 'Hungarian', ['hun']],
  ['id', 'Indonesian', ['ind', 'in']],
  ['ga', 'Irish', ['gle']],
  ['it', 'Italian', ['ita']],
  ['ja', 'Japanese', ['jpn']],
  ['ko', 'Korean', ['kor']],
  ['ku', 'Kurdish', ['kur', 'ckb', 'kmr']],
  ['lv', 'Latvian', ['lav']],
  ['lt', 'Lithuanian', ['lit']],
  ['mk', 'Macedonian', ['mkd', 'mac']],
  ['ms', 'Malay', ['msa', 'may']],
  ['no', 'Norwegian', ['nor', 'nob', 'nno', 'nb', 'nn']],
  ['fa', 'Persian', ['fas', 'per']],
  ['pl', 'Polish', ['pol']],
  ['pt', 'Portuguese', ['por']],
  ['pa', 'Punjabi', ['pan']],
  ['ro', 'Romanian', ['ron', 'rum']],
  ['ru', 'Russian', ['rus']],
  ['sr', 'Serbian', ['srp']],
  ['sk', 'Slovak', ['slk', 'slo']],
  ['sl', 'Slovenian', ['slv']],
  ['so', 'Somali', ['som']],
  ['es', 'Spanish', ['spa']],
  ['sv', 'Swedish', ['swe']],
  ['ta', 'Tamil', ['tam']],
  ['th', 'Thai', ['tha']],
  ['tr', 'Turkish', ['tur']],
  ['uk', 'Ukrainian', ['ukr']],
  ['ur', 'Urdu', ['urd']],
  ['vi', 'Vietnamese', ['vie']],
  ['cy', 'Welsh', ['cym', 'wel']],
].map(([code, name, others]) => Object.freeze([code, name, Object.freeze(others)])));

const EXTRA_FORMS = {
  deutsch: 'de', français: 'fr', francais: 'fr', español: 'es', espanol: 'es', castellano: 'es',
  italiano: 'it', português: 'pt', portugues: 'pt', nederlands: 'nl', polski: 'pl', türkçe: 'tr',
  turkce: 'tr', svenska: 'sv', norsk: 'no', dansk: 'da', suomi: 'fi', 'ελληνικά': 'el',
  'русский': 'ru', 'العربية': 'ar', arabi: 'ar', farsi: 'fa', shqip: 'sq', română: 'ro',
  romana: 'ro', magyar: 'hu', čeština: 'cs', cymraeg: 'cy', gaeilge: 'ga', mandarin: 'zh',
  cantonese: 'zh', yue: 'zh', cmn: 'zh', flemish: 'nl', brazilian: 'pt', latino: 'es', kurdi: 'ku',
  sorani: 'ku', 'english sdh': 'en', 'english (sdh)': 'en', 'english cc': 'en',
};

/** @type {Map<string, string>} */
const CODES = new Map();
/** @type {Map<string, string>} */
const NAMES = new Map();
for (const [code, name, others] of LANGUAGE_LIST) {
  CODES.set(code, code);
  CODES.set(name.toLowerCase(), code);
  for (const o of others) CODES.set(o, code);
  NAMES.set(code, name);
}
for (const [form, code] of Object.entries(EXTRA_FORMS)) CODES.set(form, code);

const WORD_SPLIT_RE = /[\s()[\]{}|,.:;/\\+*-]+/;
const TAG_RE = /^[a-z]{2,3}(?:[-_][a-z0-9]{2,8})?$/i;

/**
 * @typedef {object} SubtitleSize
 * @property {'s'|'m'|'l'|'xl'} id
 * @property {string} label
 * @property {string} short
 * @property {number} scale
 */

/** @type {ReadonlyArray<Readonly<SubtitleSize>>} */
export const SUBTITLE_SIZES = Object.freeze([
  Object.freeze({ id: 's', label: tr('Small'), short: 'S', scale: 0.8 }),
  Object.freeze({ id: 'm', label: tr('Medium'), short: 'M', scale: 1 }),
  Object.freeze({ id: 'l', label: tr('Large'), short: 'L', scale: 1.3 }),
  Object.freeze({ id: 'xl', label: tr('Extra large'), short: 'XL', scale: 1.7 }),
]);
const DESKTOP_PLAYER_KEY = 'zarvin.desktop.player';

/**
 * The two-letter code of a language however it is written, or empty.
 * @param {unknown} value
 * @returns {string}
 */
export function languageCode(value) {
  if (value === undefined || value === null) return '';
  const trimmed = String(value).trim();
  if (!trimmed) return '';
  const lower = trimmed.toLowerCase();
  const whole = CODES.get(lower);
  if (whole) return whole;
  const base = CODES.get(lower.split(/[-_]/, 1)[0]);
  if (base) return base;
  const words = lower.split(WORD_SPLIT_RE).filter(Boolean);
  for (const w of words) if (w.length >= 4 && CODES.has(w)) return CODES.get(w);
  for (const w of words) if (w.length === 3 && CODES.has(w)) return CODES.get(w);
  const first = trimmed.split(WORD_SPLIT_RE).filter(Boolean)[0] || '';
  if (/^[A-Z]{2}$/.test(first) && CODES.has(first.toLowerCase())) return CODES.get(first.toLowerCase());
  return '';
}

/** @type {Intl.DisplayNames|null|undefined} */
let displayNames;

function languageNames() {
  if (displayNames === undefined) {
    try {
      displayNames = new Intl.DisplayNames([uiLocale() || 'en-GB'], { type: 'language' });
    } catch {
      displayNames = null;
    }
  }
  return displayNames;
}

/** @param {string} code */
function nameOf(code) {
  const english = NAMES.get(code);
  const locale = uiLocale();
  if (!locale) return english || code;
  const names = languageNames();
  if (names) {
    try {
      const answer = names.of(code);
      if (answer && answer !== code) return answer.charAt(0).toLocaleUpperCase(locale) + answer.slice(1);
    } catch {
      // fall back to English
    }
  }
  return english || code;
}

/**
 * A name for the viewer of a track's language, in the interface language.
 * @param {unknown} value
 * @param {string} [fallback]
 * @returns {string}
 */
export function languageName(value, fallback = '') {
  const trimmed = value === undefined || value === null ? '' : String(value).trim();
  if (!trimmed) return fallback;
  const code = languageCode(trimmed);
  if (code) return nameOf(code);
  if (TAG_RE.test(trimmed)) {
    const names = languageNames();
    try {
      const answer = names && names.of(trimmed.replace('_', '-'));
      if (answer && answer.toLowerCase() !== trimmed.toLowerCase()) return answer;
    } catch {
      // not a tag the service knows
    }
  }
  return fallback || trimmed.toUpperCase();
}

/**
 * The languages Settings offers, named in the interface language.
 * @returns {{id: string, label: string}[]}
 */
export function languageOptions() {
  const list = LANGUAGE_LIST.map(([code]) => ({ id: code, label: nameOf(code) }));
  const locale = uiLocale();
  if (locale) {
    let collator = null;
    try {
      collator = new Intl.Collator(locale);
    } catch {
      collator = null;
    }
    list.sort(collator ? (a, b) => collator.compare(a.label, b.label) : (a, b) => (a.label < b.label ? -1 : a.label > b.label ? 1 : 0));
  }
  return list;
}

/** @param {unknown} id */
function sizeById(id) {
  return SUBTITLE_SIZES.find((s) => s.id === id) || null;
}

/**
 * The chosen subtitle size: the settings' choice, else the one an earlier
 * release kept with the desktop player, else Medium.
 * @returns {Readonly<SubtitleSize>}
 */
export function subtitleSize() {
  const playback = settings.read().playback;
  const chosen = playback && typeof playback === 'object' ? sizeById(playback.subSize) : null;
  if (chosen) return chosen;
  try {
    const saved = JSON.parse(globalThis.localStorage.getItem(DESKTOP_PLAYER_KEY) || 'null');
    const older = saved && typeof saved === 'object' ? sizeById(saved.subSize) : null;
    if (older) return older;
  } catch {
    // nothing readable saved there
  }
  return SUBTITLE_SIZES[1];
}

/**
 * Stores a size (when given) and applies the current one to the page's
 * subtitle styles and to the player.
 * @param {{setSubtitleScale?: (scale: number) => void}|null} player
 * @param {string} [id]
 * @returns {Readonly<SubtitleSize>}
 */
export function applySubtitleSize(player, id) {
  if (sizeById(id)) {
    settings.update((record) => {
      const playback = record.playback && typeof record.playback === 'object' ? record.playback : {};
      record.playback = Object.assign(playback, { subSize: id });
      return record;
    });
  }
  const size = subtitleSize();
  const root = globalThis.document && globalThis.document.documentElement;
  if (root) root.style.setProperty('--subtitle-scale', String(size.scale));
  if (player && typeof player.setSubtitleScale === 'function') {
    try {
      player.setSubtitleScale(size.scale);
    } catch {
      // the size still applies to the page
    }
  }
  return size;
}

/**
 * How an audio track's channel count reads ("Stereo", "5.1").
 * @param {unknown} count
 * @returns {string}
 */
export function channelsLabel(count) {
  const n = Number(count);
  const c = Number.isFinite(n) ? n : 0;
  if (c === 1) return tr('Mono');
  if (c === 2) return tr('Stereo');
  if (c === 6) return '5.1';
  if (c === 8) return '7.1';
  if (c > 2) return trn(c, '{n} audio channel', '{n} audio channels');
  return '';
}
