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
const NON_ASCII_RE = /[^\x00-\x7F]/;
const SPACE_RUN_RE = /\s+/g;

const SOURCE_TAG_RE = /^([A-Z0-9]{1,4}(?:[-+][A-Z0-9]{1,5})?)\s*[-:|·]\s+/;
const LEADING_HASHES_RE = /^#+\s*/;
const TRAILING_HASHES_RE = /\s*#+$/;
const LEADING_PUNCT_RE = /^[\s:;,.\-|·–—]+/;

// Stands where a mark was lifted out; never appears in provider text that
// survives cleaning (private use area).
const MARK = '\uE000';
const MARK_RUN_RE = /\uE000(?:\s*[/+&|,]\s*\uE000)+/g;
const SEP_BEFORE_END_MARK_RE = /\s*[/+&|,]\s*\uE000$/;
const SEP_AFTER_START_MARK_RE = /^\uE000\s*[/+&|,]\s*/;
const BRACKETED_MARKS_RE = /[([][\s\uE000]*\uE000[\s\uE000]*[)\]]/g;
const MARK_RE = /\uE000/g;

const QUALITY_GROUPS = [
  [/\b(?:4k|uhd|2160p?)\b/i, 'UHD'],
  [/\b(?:fhd|1080p?)\b/i, 'FHD'],
  [/\b(?:hd|720p?)\b/i, 'HD'],
  [/\b(?:sd|480p?)\b/i, 'SD'],
];

const BADGE_RE =
  /\b(4K|8K|UHD|FHD|HD|SD|3840p|2160p|1080p|720p|[2-6]0\s?FPS|RAW|VIP|HEVC|H265|DOLBY(?:\s+(?:VISION|AUDIO|ATMOS))?|MULTI-?SUBS?|EVENT\s+ONLY|PPV)\b/gi;
const TRAILING_JOINERS_RE = /[\s\-–|:]+$/;

const CATEGORY_SEPARATORS = [' - ', '| ', ' | '];

const FAMILIES = [
  'UEFA', 'FIFA', 'SKY SPORTS', 'BT SPORT', 'TNT SPORTS', 'DAZN', 'PPV', 'EVENT', 'ESPN',
  'BEIN SPORTS', 'VIAPLAY',
];
const DIGIT_RUN_RE = /\d+/g;
const LEADING_NON_ALNUM_RE = /^[^A-Z0-9]+/;
const ZEROS = '000000';

const YEAR_FIELDS = ['year', 'releaseDate', 'release_date', 'releasedate'];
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
  let text = String(raw);
  if (NON_ASCII_RE.test(text)) {
    text = text
      .normalize('NFKC')
      .replace(SMALL_CAPITALS_RE, (c) => SMALL_CAPITALS[c])
      .replace(DECORATION_RE, '')
      .replace(DASHES_RE, '-');
  }
  return text.replace(SPACE_RUN_RE, ' ').trim();
}

/**
 * Takes a source tag ("UK: ", "4K-NF - ") off the front of a cleaned name.
 * @param {unknown} raw
 * @returns {{tag: string|null, title: string}}
 */
export function stripSourceTag(raw) {
  const input = raw === undefined || raw === null ? '' : String(raw);
  let text = input.replace(LEADING_HASHES_RE, '').replace(TRAILING_HASHES_RE, '').trim();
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
  return text
    .replace(MARK_RUN_RE, MARK)
    .replace(SEP_BEFORE_END_MARK_RE, MARK)
    .replace(SEP_AFTER_START_MARK_RE, MARK)
    .replace(BRACKETED_MARKS_RE, MARK)
    .replace(MARK_RE, ' ')
    .replace(SPACE_RUN_RE, ' ')
    .trim();
}

/**
 * Lifts quality marks (4K, FHD, HD, 720p...) out of a title: the first
 * occurrence of each group goes; the best group found names the quality.
 * @param {unknown} title
 * @returns {{title: string, quality: string|null}}
 */
export function extractQuality(title) {
  let text = title === undefined || title === null ? '' : String(title);
  let quality = null;
  let marked = false;
  for (const [re, name] of QUALITY_GROUPS) {
    const m = re.exec(text);
    if (!m) continue;
    text = text.slice(0, m.index) + MARK + text.slice(m.index + m[0].length);
    if (!quality) quality = name;
    marked = true;
  }
  return { title: marked ? dropMarks(text) : text, quality };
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
  const text = clean(name).toUpperCase();
  let family = '';
  for (const f of FAMILIES) {
    if (text.startsWith(f)) {
      family = f;
      break;
    }
  }
  let tail = family ? text.slice(family.length).trim() : text;
  tail = tail
    .replace(DIGIT_RUN_RE, (d) => (d.length >= 6 ? d : ZEROS.slice(d.length) + d))
    .replace(LEADING_NON_ALNUM_RE, '');
  return family ? family + ' ' + tail : tail;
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
  for (const field of YEAR_FIELDS) {
    const v = raw[field];
    if (!present(v)) continue;
    const m = LEADING_YEAR_RE.exec(String(v));
    if (m) {
      const y = Number(m[1]);
      if (y >= 1900 && y <= 2099) return y;
    }
  }
  for (const m of cleanName.matchAll(BRACKETED_YEAR_RE)) {
    const y = Number(m[1]);
    if (y >= 1900 && y <= 2099) return y;
  }
  return null;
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
    sort: sortKey(title),
  };
  if (kind === 'movie' || kind === 'series') {
    const year = yearOf(row, cleanName);
    if (year !== null) rec.year = year;
    for (const v of [row.tmdb, row.tmdb_id]) {
      if (present(v) && DIGITS_RE.test(String(v))) {
        rec.tmdb = String(v);
        break;
      }
    }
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
