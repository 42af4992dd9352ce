// Interface language. The English text is the key; the language file that
// index.html loads before any module sets ZARVIN_STRINGS, read once here.

/** Local-storage key of the chosen interface language. */
export const LANGUAGE_KEY = 'zarvin.lang';

/**
 * @typedef {object} Language
 * @property {string} code
 * @property {string} name English name
 * @property {string} native the language's own name
 * @property {string} locale
 * @property {boolean} rtl
 */

/** @type {ReadonlyArray<Readonly<Language>>} */
export const LANGUAGES = Object.freeze(
  [
    ['en', 'English', 'English', 'en-GB', false],
    ['fr', 'French', 'Français', 'fr-FR', false],
    ['es', 'Spanish', 'Español', 'es-ES', false],
    ['de', 'German', 'Deutsch', 'de-DE', false],
    ['ar', 'Arabic', 'العربية', 'ar-u-nu-latn', true],
    ['tr', 'Turkish', 'Türkçe', 'tr-TR', false],
    ['it', 'Italian', 'Italiano', 'it-IT', false],
    ['nl', 'Dutch', 'Nederlands', 'nl-NL', false],
    ['pt', 'Portuguese', 'Português', 'pt-PT', false],
    ['sv', 'Swedish', 'Svenska', 'sv-SE', false],
    ['ru', 'Russian', 'Русский', 'ru-RU', false],
    ['zh', 'Chinese', '中文', 'zh-CN', false],
    ['ja', 'Japanese', '日本語', 'ja-JP', false],
    ['pl', 'Polish', 'Polski', 'pl-PL', false],
    ['ro', 'Romanian', 'Română', 'ro-RO', false],
    ['ur', 'Urdu', 'اردو', 'ur-PK', true],
    ['sq', 'Albanian', 'Shqip', 'sq-AL', false],
    ['pa', 'Punjabi', 'ਪੰਜਾਬੀ', 'pa-IN', false],
  ].map(([code, name, native, locale, rtl]) => Object.freeze({ code, name, native, locale, rtl })),
);

const NOUNS = {
  channel: ['{n} channel', '{n} channels'],
  station: ['{n} station', '{n} stations'],
  film: ['{n} film', '{n} films'],
  series: ['{n} series', '{n} series'],
  episode: ['{n} episode', '{n} episodes'],
  season: ['{n} season', '{n} seasons'],
  category: ['{n} category', '{n} categories'],
  item: ['{n} item', '{n} items'],
  screen: ['{n} screen', '{n} screens'],
  day: ['{n} day', '{n} days'],
  hour: ['{n} hour', '{n} hours'],
  minute: ['{n} minute', '{n} minutes'],
  result: ['{n} result', '{n} results'],
  service: ['{n} service', '{n} services'],
  version: ['{n} version', '{n} versions'],
};

// Right-to-left isolate: a translated text keeps its own order inside a
// left-to-right layout, even when it starts with a Latin word.
const RLI = '\u2067';
const PDI = '\u2069';
const PLACEHOLDER_RE = /\{([A-Za-z0-9_]+)\}/g;

const pack = readPack();
const language = LANGUAGES.find((l) => pack && l.code === pack.lang) || LANGUAGES[0];
/** @type {Record<string, unknown>} */
const strings = language.code !== 'en' && pack && pack.strings && typeof pack.strings === 'object' ? pack.strings : {};
const pluralRules = makePluralRules(language.locale);
let countFormat = null;

function readPack() {
  try {
    const p = globalThis.ZARVIN_STRINGS;
    return p && typeof p === 'object' ? p : null;
  } catch {
    return null;
  }
}

function makePluralRules(locale) {
  try {
    return typeof Intl !== 'undefined' && Intl.PluralRules ? new Intl.PluralRules(locale) : null;
  } catch {
    return null;
  }
}

/** @returns {Readonly<Language>} the loaded interface language (English without a file) */
export function uiLanguage() {
  return language;
}

/** @returns {string|undefined} the interface locale; undefined for English (the system's formats) */
export function uiLocale() {
  return language.code === 'en' ? undefined : language.locale;
}

/** @returns {boolean} */
export function isRtl() {
  return language.rtl;
}

/** @returns {string|null} the stored language code, or null */
export function chosenLanguage() {
  try {
    return globalThis.localStorage.getItem(LANGUAGE_KEY);
  } catch {
    return null;
  }
}

/**
 * Stores the chosen language and reloads the page shortly after, so every
 * screen is built again in it.
 * @param {string} code
 * @returns {boolean} false when the code is unknown or storage refused it
 */
export function setUiLanguage(code) {
  if (!LANGUAGES.some((l) => l.code === code)) return false;
  try {
    globalThis.localStorage.setItem(LANGUAGE_KEY, code);
  } catch {
    return false;
  }
  setTimeout(() => globalThis.location.reload(), 120);
  return true;
}

/**
 * @param {string} text
 * @param {Record<string, unknown>} [params]
 */
function fill(text, params) {
  if (!params) return text;
  return text.replace(PLACEHOLDER_RE, (whole, name) => {
    if (!Object.prototype.hasOwnProperty.call(params, name)) return whole;
    const v = params[name];
    return v === null || v === undefined ? whole : String(v);
  });
}

/** @param {string} text */
function isolate(text) {
  return language.rtl ? RLI + text + PDI : text;
}

/**
 * The text in the interface language, placeholders filled.
 * @param {string} text the English text
 * @param {Record<string, unknown>} [params]
 * @returns {string}
 */
export function tr(text, params) {
  const t = Object.prototype.hasOwnProperty.call(strings, text) ? strings[text] : undefined;
  if (typeof t === 'string' && t !== '') return isolate(fill(t, params));
  return fill(String(text), params);
}

/** @param {unknown} n */
function asNumber(n) {
  return typeof n === 'number' && Number.isFinite(n) ? n : 0;
}

/**
 * A number written as the interface language writes it.
 * @param {unknown} n
 * @returns {string}
 */
export function formatCount(n) {
  const x = asNumber(n);
  if (!countFormat) {
    try {
      countFormat = new Intl.NumberFormat(uiLocale());
    } catch {
      countFormat = { format: (v) => String(v) };
    }
  }
  return countFormat.format(x);
}

/**
 * A counted text: the plural form the language needs for n.
 * @param {number} n
 * @param {string} one English text for exactly one
 * @param {string} other English text for every other count; the translation key
 * @param {Record<string, unknown>} [params]
 * @returns {string}
 */
export function trn(n, one, other, params) {
  const all = Object.assign({ n: formatCount(n) }, params);
  const t = Object.prototype.hasOwnProperty.call(strings, other) ? strings[other] : undefined;
  let form = null;
  if (typeof t === 'string') {
    form = t;
  } else if (t && typeof t === 'object') {
    const category = pluralRules ? pluralRules.select(asNumber(n)) : asNumber(n) === 1 ? 'one' : 'other';
    form = typeof t[category] === 'string' && t[category] !== '' ? t[category] : t.other;
  }
  if (typeof form === 'string' && form !== '') return isolate(fill(form, all));
  return fill(n === 1 ? one : other, all);
}

/**
 * A count with its noun ("3 channels").
 * @param {number} n
 * @param {string} noun one of channel, station, film, series, episode, season,
 *   category, item, screen, day, hour, minute, result, service, version
 * @returns {string}
 */
export function countOf(n, noun) {
  const [one, other] = Object.prototype.hasOwnProperty.call(NOUNS, noun) ? NOUNS[noun] : NOUNS.item;
  return trn(n, one, other);
}

/**
 * Marks the document with the interface language: its lang attribute and,
 * for right-to-left languages, a data-rtl marker for the style sheets.
 * @param {Document} [doc]
 */
export function applyDocumentLanguage(doc = globalThis.document) {
  if (!doc || !doc.documentElement) return;
  const root = doc.documentElement;
  root.lang = language.code;
  if (language.rtl) root.dataset.rtl = '';
  else delete root.dataset.rtl;
}

let formattingLocale;

/**
 * The locale dates and numbers are written in: the interface locale when the
 * engine really has its data, else British English; undefined for English.
 * @returns {string|undefined}
 */
export function dateLocale() {
  if (formattingLocale !== undefined) return formattingLocale || undefined;
  formattingLocale = '';
  const locale = uiLocale();
  if (!locale) return undefined;
  formattingLocale = 'en-GB';
  try {
    const supported = Intl.DateTimeFormat.supportedLocalesOf([locale]).length > 0;
    const month = new Intl.DateTimeFormat(locale, { month: 'long' }).format(new Date(2026, 9, 31));
    if (supported && !/^M\d+$/.test(month)) formattingLocale = locale;
  } catch {
    // keep British English
  }
  return formattingLocale;
}

/** @param {unknown} locales */
function namesSystemLanguage(locales) {
  if (locales === undefined || locales === null) return true;
  if (Array.isArray(locales)) return locales.length === 0 || namesSystemLanguage(locales[0]);
  const nav = globalThis.navigator;
  const system = nav ? [nav.language, ...(nav.languages || [])].filter(Boolean) : [];
  return typeof locales === 'string' && system.includes(locales);
}

/**
 * Makes dates, times and numbers that the page formats without naming a
 * locale (or naming the system's language) come out in the interface locale.
 * Installed once; a call that fails in that locale is made again as asked.
 * @returns {boolean} whether anything was installed
 */
export function installLocaleDefaults() {
  const locale = dateLocale();
  if (!locale || globalThis.__zarvinLocaleDefaults) return false;
  globalThis.__zarvinLocaleDefaults = locale;
  const wrapMethod = (proto, name) => {
    const original = proto[name];
    if (typeof original !== 'function') return;
    Object.defineProperty(proto, name, {
      configurable: true,
      writable: true,
      value: function (locales, options) {
        if (namesSystemLanguage(locales)) {
          try {
            return original.call(this, locale, options);
          } catch {
            // fall through to the call as asked
          }
        }
        return original.call(this, locales, options);
      },
    });
  };
  wrapMethod(Date.prototype, 'toLocaleString');
  wrapMethod(Date.prototype, 'toLocaleDateString');
  wrapMethod(Date.prototype, 'toLocaleTimeString');
  wrapMethod(Number.prototype, 'toLocaleString');
  const wrapConstructor = (name) => {
    const Original = Intl[name];
    if (typeof Original !== 'function') return;
    const pick = (args) => (namesSystemLanguage(args[0]) ? [locale, ...args.slice(1)] : null);
    Intl[name] = new Proxy(Original, {
      construct(target, args, newTarget) {
        const local = pick(args);
        if (local) {
          try {
            return Reflect.construct(target, local, newTarget === Intl[name] ? target : newTarget);
          } catch {
            // fall through
          }
        }
        return Reflect.construct(target, args, newTarget === Intl[name] ? target : newTarget);
      },
      apply(target, self, args) {
        const local = pick(args);
        if (local) {
          try {
            return Reflect.apply(target, self, local);
          } catch {
            // fall through
          }
        }
        return Reflect.apply(target, self, args);
      },
    });
  };
  wrapConstructor('DateTimeFormat');
  wrapConstructor('NumberFormat');
  wrapConstructor('RelativeTimeFormat');
  return true;
}

if (typeof document !== 'undefined') installLocaleDefaults();
