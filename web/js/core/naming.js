// Provider names made readable and sortable: source tags and quality marks
// set aside, category labels split, sort keys that keep numbered families in
// order. Pure and synchronous; runs once per row on catalogues of hundreds of
// thousands of rows, so the common all-ASCII name takes a short path.

/** Latin small capitals that NFKC leaves alone, folded to ASCII capitals. */
const SMALL_CAPITALS = {
  '\u1D00': 'A', '\u0299': 'B', '\u1D04': 'C', '\u1D05': 'D', '\u1D07': 'E', '\uA730': 'F',
  '\u0262': 'G', '\u029C': 'H', '\u026A': 'I', '\u1D0A': 'J', '\u1D0B': 'K', '\u029F': 'L',
  '\u1D0D': 'M', '\u0274': 'N', '\u1D0F': 'O', '\u1D18': 'P', '\u0280': 'R', '\uA731': 'S',
  '\u1D1B': 'T', '\u1D1C': 'U', '\u1D20': 'V', '\u1D21': 'W', '\u028F': 'Y', '\u1D22': 'Z',
};
const SMALL_CAPITALS_RE = new RegExp('[' + Object.keys(SMALL_CAPITALS).join('') + ']', 'g');
const DECORATION_RE = /[\u02B0-\u02FF\u1D2C-\u1D6A\u2070-\u209F\u24B6-\u24E9\uFE00-\uFE0F]/g;
const DASHES_RE = /[\u2010-\u2015]/g;
// Any character that one of the three replacements above would touch.
const FOLDED_RE = new RegExp(SMALL_CAPITALS_RE.source.slice(0, -1) + DECORATION_RE.source.slice(1, -1) + '\\u2010-\\u2015]');
const NON_ASCII_RE = /[^\x00-\x7F]/;
const SPACE_RUN_RE = /\s+/g;
// In ASCII text, white space other than single plain spaces: only then is a
// collapse needed.
const ASCII_UNTIDY_SPACE_RE = /[\t-\r]| {2}/;

const SOURCE_TAG_RE = /^([A-Z0-9]{1,4}(?:[-+][A-Z0-9]{1,5})?)\s*[-:|·]\s+/;
const LEADING_HASHES_RE = /^#+\s*/;
const TRAILING_HASHES_RE = /\s*#+$/;
const LEADING_PUNCT_RE = /^[\s:;,.\-|·–—]+/;

// Stands where a mark was lifted out; never appears in provider text that
// survives cleaning (private use area).
const MARK = '\uE000';
const MARK_RUN_RE = /\uE000(?:\s*[/+&|,]\s*\uE000)+/g;
const BRACKETED_MARKS_RE = /[([][\s\uE000]*\uE000[\s\uE000]*[)\]]/g;
const MARK_RE = /\uE000/g;

// One alternative per quality group, best first. Every mark is a whole word,
// so taking one out never changes where the others begin or end: one scan
// finds the first mark of each group.
const QUALITY_WORD_RE = /\b(?:(4k|uhd|2160p?)|(fhd|1080p?)|(hd|720p?)|(sd|480p?))\b/gi;
const QUALITY_NAMES = ['UHD', 'FHD', 'HD', 'SD'];

const BADGE_RE =
  /\b(4K|8K|UHD|FHD|HD|SD|3840p|2160p|1080p|720p|[2-6]0\s?FPS|RAW|VIP|HEVC|H265|DOLBY(?:\s+(?:VISION|AUDIO|ATMOS))?|MULTI-?SUBS?|EVENT\s+ONLY|PPV)\b/gi;
const TRAILING_JOINERS_RE = /[\s\-–|:]+$/;

const CATEGORY_SEPARATORS = [' - ', '| ', ' | '];

const FAMILIES = [
  'UEFA', 'FIFA', 'SKY SPORTS', 'BT SPORT', 'TNT SPORTS', 'DAZN', 'PPV', 'EVENT', 'ESPN',
  'BEIN SPORTS', 'VIAPLAY',
];
const FAMILY_INITIALS = FAMILIES.map((f) => f[0]).join('');

const LEADING_NON_ALNUM_RE = /^[^A-Z0-9]+/;
const ALNUM_START_RE = /^[A-Z0-9]/;
const ZEROS = '000000';

const LEADING_YEAR_RE = /^\s*(\d{4})/;
const BRACKETED_YEAR_RE = /\((\d{4})\)/g;
const DIGITS_RE = /^\d+$/;

/**
 * Cleans a provider name: Unicode compatibility forms folded, decorations
 * dropped, dashes made ASCII, white space collapsed and trimmed.
 * @param {unknown} raw
 * @returns {string}
 */
export function clean(raw) {
  if (raw === undefined || raw === null || raw === '') return '';
  const text = typeof raw === 'string' ? raw : String(raw);
  if (NON_ASCII_RE.test(text)) {
    let t = text.normalize('NFKC');
    // most names in other scripts hold none of these: one scan to find out
    if (FOLDED_RE.test(t)) {
      t = t.replace(SMALL_CAPITALS_RE, (c) => SMALL_CAPITALS[c]).replace(DECORATION_RE, '').replace(DASHES_RE, '-');
    }
    return t.replace(SPACE_RUN_RE, ' ').trim();
  }
  return ASCII_UNTIDY_SPACE_RE.test(text) ? text.replace(SPACE_RUN_RE, ' ').trim() : text.trim();
}

/**
 * Takes a source tag ("UK: ", "4K-NF - ") off the front of a cleaned name.
 * @param {unknown} raw
 * @returns {{tag: string|null, title: string}}
 */
export function stripSourceTag(raw) {
  const input = raw === undefined || raw === null ? '' : String(raw);
  let text = input;
  if (text.charCodeAt(0) === 35) text = text.replace(LEADING_HASHES_RE, '');
  if (text.endsWith('#')) text = text.replace(TRAILING_HASHES_RE, '');
  text = text.trim();
  let tag = null;
  const m = SOURCE_TAG_RE.exec(text);
  if (m) {
    tag = m[1];
    text = text.slice(m[0].length);
  }
  text = text.replace(LEADING_PUNCT_RE, '').trim();
  return { tag, title: text || input.trim() };
}

/**
 * Drops place marks, taking along separators and brackets that only held marks.
 * @param {string} text
 * @returns {string}
 */
function dropMarks(text) {
  let t = text.replace(MARK_RUN_RE, MARK);
  if (t.endsWith(MARK)) {
    // a separator (with white space around it) just before the closing mark
    let i = t.length - 2;
    while (i >= 0 && isSpace(t.charCodeAt(i))) i--;
    if (i >= 0 && isSeparator(t.charCodeAt(i))) {
      i--;
      while (i >= 0 && isSpace(t.charCodeAt(i))) i--;
      t = t.slice(0, i + 1) + MARK;
    }
  }
  if (t.startsWith(MARK)) {
    // a separator (with white space around it) just after the opening mark
    let i = 1;
    while (i < t.length && isSpace(t.charCodeAt(i))) i++;
    if (i < t.length && isSeparator(t.charCodeAt(i))) {
      i++;
      while (i < t.length && isSpace(t.charCodeAt(i))) i++;
      t = MARK + t.slice(i);
    }
  }
  if (t.includes('(') || t.includes('[')) t = t.replace(BRACKETED_MARKS_RE, MARK);
  return t.replace(MARK_RE, ' ').replace(SPACE_RUN_RE, ' ').trim();
}

/** @param {number} c a UTF-16 unit */
function isSeparator(c) {
  return c === 0x2f || c === 0x2b || c === 0x26 || c === 0x7c || c === 0x2c; // / + & | ,
}

/** @param {number} c a UTF-16 unit; the same set as the pattern language's white space */
function isSpace(c) {
  if (c === 0x20 || (c >= 0x09 && c <= 0x0d)) return true;
  if (c < 0xa0) return false;
  return c === 0xa0 || c === 0x1680 || (c >= 0x2000 && c <= 0x200a) || c === 0x2028 || c === 0x2029 ||
    c === 0x202f || c === 0x205f || c === 0x3000 || c === 0xfeff;
}

/**
 * Lifts quality marks (4K, FHD, HD, 720p...) out of a title: the first
 * occurrence of each group goes; the best group found names the quality.
 * @param {unknown} title
 * @returns {{title: string, quality: string|null}}
 */
export function extractQuality(title) {
  const text = title === undefined || title === null ? '' : String(title);
  QUALITY_WORD_RE.lastIndex = 0;
  /** @type {number[]|null} start and end of each group's first mark */
  let firsts = null;
  let m;
  while ((m = QUALITY_WORD_RE.exec(text)) !== null) {
    const group = m[1] ? 0 : m[2] ? 1 : m[3] ? 2 : 3;
    if (!firsts) firsts = [-1, -1, -1, -1, -1, -1, -1, -1];
    if (firsts[group * 2] < 0) {
      firsts[group * 2] = m.index;
      firsts[group * 2 + 1] = m.index + m[0].length;
    }
  }
  if (!firsts) return { title: text, quality: null };
  let quality = null;
  const cuts = [];
  for (let g = 0; g < 4; g++) {
    if (firsts[g * 2] < 0) continue;
    if (!quality) quality = QUALITY_NAMES[g];
    cuts.push([firsts[g * 2], firsts[g * 2 + 1]]);
  }
  cuts.sort((x, y) => x[0] - y[0]);
  let out = '';
  let at = 0;
  for (const [from, to] of cuts) {
    out += text.slice(at, from) + MARK;
    at = to;
  }
  out += text.slice(at);
  return { title: dropMarks(out), quality };
}

/**
 * Splits a category label into its section and its own name.
 * @param {unknown} raw
 * @returns {{section: string|null, leaf: string, label: string}}
 */
export function splitCategory(raw) {
  const label = clean(raw);
  if (!label) return { section: null, leaf: '', label: '' };
  for (const sep of CATEGORY_SEPARATORS) {
    const at = label.indexOf(sep);
    if (at <= 0) continue;
    const section = label.slice(0, at).trim();
    const leaf = label.slice(at + sep.length).trim();
    if (section && leaf) return { section, leaf, label };
  }
  return { section: null, leaf: label, label };
}

/**
 * The key names sort under: upper case, numbers padded so 2 sorts before 10,
 * numbered families kept together, leading punctuation ignored.
 * @param {unknown} name
 * @returns {string}
 */
export function sortKey(name) {
  return keyOfClean(clean(name));
}

/** @param {string} cleaned a name that has been through clean() */
function keyOfClean(cleaned) {
  const text = cleaned.toUpperCase();
  let family = '';
  if (FAMILY_INITIALS.includes(text.charAt(0))) {
    for (const f of FAMILIES) {
      if (text.startsWith(f)) {
        family = f;
        break;
      }
    }
  }
  let tail = family ? text.slice(family.length).trim() : text;
  tail = padDigitRuns(tail);
  if (!ALNUM_START_RE.test(tail)) tail = tail.replace(LEADING_NON_ALNUM_RE, '');
  return family ? family + ' ' + tail : tail;
}

/**
 * Left-pads every run of ASCII digits to six digits (2 becomes 000002).
 * @param {string} text
 */
function padDigitRuns(text) {
  let out = '';
  let from = 0;
  const n = text.length;
  for (let i = 0; i < n; i++) {
    let c = text.charCodeAt(i);
    if (c < 48 || c > 57) continue;
    let j = i + 1;
    while (j < n && (c = text.charCodeAt(j)) >= 48 && c <= 57) j++;
    if (j - i < 6) {
      out += text.slice(from, i) + ZEROS.slice(j - i);
      from = i;
    }
    i = j - 1;
  }
  return from === 0 && out === '' ? text : out + text.slice(from);
}

/**
 * Orders two names by their sort keys, by code units.
 * @param {unknown} a
 * @param {unknown} b
 * @returns {-1|0|1}
 */
export function compareNames(a, b) {
  const ka = sortKey(a);
  const kb = sortKey(b);
  return ka < kb ? -1 : ka > kb ? 1 : 0;
}

/**
 * Lifts quality and feature badges (HD, 4K, RAW, MULTI-SUBS...) out of a
 * category name. A name made only of badges keeps them as its title.
 * @param {unknown} name
 * @returns {{title: string, badges: string[]}}
 */
export function splitCategoryBadges(name) {
  const input = name === undefined || name === null ? '' : String(name);
  const found = [];
  const marked = input.replace(BADGE_RE, (m) => {
    const badge = m.toUpperCase();
    if (!found.includes(badge)) found.push(badge);
    return MARK;
  });
  const title = dropMarks(marked).replace(TRAILING_JOINERS_RE, '').trim();
  if (!title) return { title: found.length ? found.join(' ') : input.trim(), badges: [] };
  return { title, badges: found };
}

/** @param {unknown} v */
function present(v) {
  return v !== undefined && v !== null && v !== '';
}

/** @param {unknown} v */
function text(v) {
  return present(v) ? String(v) : null;
}

/** @param {unknown} v */
function finite(v) {
  if (!present(v)) return null;
  const n = Number(v);
  return Number.isFinite(n) ? n : null;
}

/** @param {Record<string, unknown>} raw @param {string} cleanName */
function yearOf(raw, cleanName) {
  // the four fields in order, read by name (a loop over names is much slower here)
  const y = leadingYear(raw.year) ?? leadingYear(raw.releaseDate) ?? leadingYear(raw.release_date) ?? leadingYear(raw.releasedate);
  if (y !== null || !cleanName.includes('(')) return y;
  BRACKETED_YEAR_RE.lastIndex = 0;
  let m;
  while ((m = BRACKETED_YEAR_RE.exec(cleanName)) !== null) {
    const b = Number(m[1]);
    if (b >= 1900 && b <= 2099) return b;
  }
  return null;
}

/** @param {unknown} v */
function leadingYear(v) {
  if (!present(v)) return null;
  const m = LEADING_YEAR_RE.exec(String(v));
  if (!m) return null;
  const y = Number(m[1]);
  return y >= 1900 && y <= 2099 ? y : null;
}

/** @param {unknown} v @returns {string|null} */
function digitsOf(v) {
  if (!present(v)) return null;
  const t = String(v);
  return DIGITS_RE.test(t) ? t : null;
}

/** @param {Record<string, unknown>} raw */
function ratingOf(raw) {
  let r = Number(raw.rating);
  if (!(r > 0)) {
    const five = Number(raw.rating_5based);
    if (five > 0 && five <= 5) r = five * 2;
  }
  return r > 0 && r < 10 ? Math.round(r * 10) / 10 : null;
}

/**
 * @typedef {object} StreamRecord
 * @property {string} id
 * @property {'live'|'movie'|'series'} kind
 * @property {number|null} number
 * @property {string} title
 * @property {string|null} tag
 * @property {string|null} quality
 * @property {string|null} logo
 * @property {string} categoryId
 * @property {number|null} added
 * @property {number|null} rating
 * @property {string|null} containerExtension
 * @property {boolean} archive
 * @property {number} archiveDays
 * @property {string|null} epgChannelId
 * @property {string} sort
 * @property {number} [year]
 * @property {string} [tmdb]
 */

/**
 * Turns one row of get_live_streams, get_vod_streams or get_series into the
 * page's stream record.
 * @param {Record<string, unknown>} raw
 * @param {'live'|'movie'|'series'} kind
 * @returns {StreamRecord}
 */
export function normaliseStream(raw, kind) {
  const row = raw && typeof raw === 'object' ? raw : {};
  const cleanName = clean(present(row.name) ? row.name : row.title);
  const untagged = stripSourceTag(cleanName);
  const q = extractQuality(untagged.title);
  const title = q.title || untagged.title || cleanName;
  const idSource = present(row.stream_id) ? row.stream_id : present(row.series_id) ? row.series_id : row.num;
  const added = finite(row.added);
  const archiveDays = finite(row.tv_archive_duration);
  /** @type {StreamRecord} */
  const rec = {
    id: present(idSource) ? String(idSource) : '',
    kind,
    number: finite(row.num),
    title,
    tag: untagged.tag,
    quality: q.quality,
    logo: text(row.stream_icon) ?? text(row.cover) ?? text(row.cover_big),
    categoryId: present(row.category_id) ? String(row.category_id) : '',
    added: added === null ? null : added * 1000,
    rating: ratingOf(row),
    containerExtension: text(row.container_extension),
    archive: Number(row.tv_archive) === 1,
    archiveDays: archiveDays ?? 0,
    epgChannelId: text(row.epg_channel_id),
    // the title is a piece of the cleaned name, so cleaning it again changes nothing
    sort: keyOfClean(title),
  };
  if (kind === 'movie' || kind === 'series') {
    const year = yearOf(row, cleanName);
    if (year !== null) rec.year = year;
    const tmdb = digitsOf(row.tmdb) ?? digitsOf(row.tmdb_id);
    if (tmdb !== null) rec.tmdb = tmdb;
  }
  return rec;
}

/**
 * @typedef {object} CategoryRecord
 * @property {string} id
 * @property {'live'|'movie'|'series'} kind
 * @property {string|null} section
 * @property {string} leaf
 * @property {string} label
 * @property {string} display
 * @property {string[]} badges
 * @property {string} sort
 * @property {number|null} pos
 */

/**
 * Turns one row of a category action into the page's category record.
 * @param {Record<string, unknown>} raw
 * @param {'live'|'movie'|'series'} kind
 * @param {number} [pos] position in the provider's reply
 * @returns {CategoryRecord}
 */
export function normaliseCategory(raw, kind, pos) {
  const row = raw && typeof raw === 'object' ? raw : {};
  const { section, leaf, label } = splitCategory(row.category_name);
  const tagless = stripSourceTag(leaf).title;
  const { title, badges } = splitCategoryBadges(tagless || leaf || label);
  return {
    id: present(row.category_id) ? String(row.category_id) : '',
    kind,
    section,
    leaf,
    label,
    display: title,
    badges,
    sort: sortKey(label),
    pos: typeof pos === 'number' && Number.isFinite(pos) ? pos : null,
  };
}
