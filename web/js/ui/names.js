// Display names: provider names written for set-top boxes made readable.
// Display only: search, sorting, favourites and locks keep the provider's text.
import { settings } from '../core/storage.js';
import { stripSourceTag } from '../core/naming.js';

let tidyOn = null;
const cache = new Map();
const CACHE_MAX = 120000;

/** Whether names are tidied (on unless saved as false). */
export function tidyNamesOn() {
  if (tidyOn === null) {
    try { tidyOn = settings.read().tidyNames !== false; } catch { tidyOn = true; }
  }
  return tidyOn;
}

/** @param {boolean} on */
export function setTidyNames(on) {
  tidyOn = !!on;
  cache.clear();
}

let tvLayout = null;
function isTv() {
  if (tvLayout !== null) return tvLayout;
  return typeof document !== 'undefined' && document.documentElement.getAttribute('data-layout') === 'tv';
}
/** Tests and the controller may pin the layout instead of reading the document. */
export function setNamesLayout(layout) { tvLayout = layout == null ? null : layout === 'tv'; }

const RTL_RE = /[\u0590-\u08FF\uFB1D-\uFDFF\uFE70-\uFEFF]/;
const LATIN_RE = /[A-Za-z\u00C0-\u024F]/;
const DECOR_RE = /[\p{Extended_Pictographic}\p{So}\u2190-\u21FF\u2300-\u23FF\u25A0-\u25FF\u2600-\u27BF\u2B00-\u2BFF\uFE0F\u200D\u20E3\u2022\u00B7]/gu;

const MARKS = [
  [/^8K$/i, '8K', 0],
  [/^(4K|UHD|2160P?|3840P?)$/i, 'UHD', 1],
  [/^(FHD|1080P?|1080I)$/i, 'FHD', 2],
  [/^(HD|720P?)$/i, 'HD', 3],
  [/^(SD|480P?|576P?)$/i, 'SD', 4],
  [/^(HEVC|H265|H\.265|X265)$/i, 'HEVC', 5],
  [/^HDR(10)?\+?$/i, 'HDR', 6],
  [/^RAW$/i, 'RAW', 7],
  [/^(50|60)FPS$/i, '60 fps', 8],
  [/^DOLBY( VISION)?$/i, 'Dolby Vision', 50],
  [/^(VIP|PPV)$/i, null, 50],
  [/^MULTI-?SUBS?$/i, 'Multi-sub', 50],
  [/^EVENT\s+ONLY$/i, 'Events', 50],
];
const RANK = new Map();

/**
 * The badge a word stands for, or null.
 * @param {string} token
 */
export function markLabel(token) {
  if (typeof token !== 'string') return null;
  const w = token.replace(/[()[\]{}]/g, '').trim();
  if (!w) return null;
  for (const [re, label, rank] of MARKS) {
    if (re.test(w)) {
      const l = label || w.toUpperCase();
      RANK.set(l, rank);
      return l;
    }
  }
  return null;
}

function rankOf(label) { return RANK.has(label) ? RANK.get(label) : 50; }

function byRank(labels) {
  const seen = [];
  for (const l of labels) if (l && !seen.includes(l)) seen.push(l);
  return seen.map((l, i) => [l, i]).sort((a, b) => rankOf(a[0]) - rankOf(b[0]) || a[1] - b[1]).map((p) => p[0]);
}

/** The distinct badges of a list of words, by rank. */
export function tidyMarks(list) {
  return byRank((list || []).map(markLabel));
}

const BRAND_LIST = 'BEIN DAZN ESPN UEFA FIFA NBA NFL NHL MLB UFC WWE AEW PPV VIP BBC ITV ITVX CNN CNBC MSNBC HBO AMC TLC MTV VH1 NBC CBS ABC FOX HGTV QVC CBBC CBEEBIES NHK KBS TRT ATV MBC OSN SSC ART LBC RTL ZDF ARD RAI TF1 TNT BT TV HD UK USA US UAE KSA EU F1 DSTV SUPERSPORT SKYSHOWTIME NATGEO IPTV VOD OD TOD DMAX GB NEWS24 ALJAZEERA MAX PLUS XL XXL NM EWTN SABC RTVE KIKA NASA CNA DW TVE TV5';
const BRAND_SPELL = { BEIN: 'beIN', CBEEBIES: 'CBeebies', DSTV: 'DStv', SUPERSPORT: 'SuperSport', SKYSHOWTIME: 'SkyShowtime', NATGEO: 'NatGeo', NEWS24: 'News24', ALJAZEERA: 'Al Jazeera', MAX: 'Max', PLUS: 'Plus', KIKA: 'KiKA' };
const BRANDS = new Map(BRAND_LIST.split(' ').map((k) => [k, BRAND_SPELL[k] || k]));
const SHORT = new Set('ONE TWO SIX TEN NEW OLD BIG TOP HOT PRO AIR DAY SUN SEA FUN CAR BOX ALL OUR YOU RED GEO ZEE SKY JOY LAW WAR MEN GOD WAY NAT SCI MR MRS DR ST MY GO NO UP AL EL LA LE DE DU DA DI DEL DES LOS LAS LES UNE UN IL LO DAS DER DIE DEN UND VON GOLD KIDS LIFE MAX'.split(' '));
const SMALL = new Set('AND OF THE ON IN AT FOR TO BY A AN OR WITH FROM VS V'.split(' '));
const ROMAN = new Set('II III IV VI VII VIII IX XI XII'.split(' '));

function capitalise(word) {
  let out = '';
  const low = word.toLowerCase();
  for (let i = 0; i < low.length; i++) {
    const prev = i === 0 ? '' : low[i - 1];
    out += i === 0 || prev === '-' || prev === '.' ? low[i].toUpperCase() : low[i];
  }
  // O'Neil: one letter, an apostrophe and a letter at the start.
  if (/^\p{L}['’]\p{L}/u.test(out)) out = out.slice(0, 2) + out[2].toUpperCase() + out.slice(3);
  return out;
}

function changeCore(core, first) {
  const up = core.toUpperCase();
  if (BRANDS.has(up)) return BRANDS.get(up);
  if (/\d/.test(core)) return core;
  if (!LATIN_RE.test(core)) return core;
  if (ROMAN.has(up)) return up;
  if (SMALL.has(up)) return first ? capitalise(core) : core.toLowerCase();
  if (SHORT.has(up)) return capitalise(core);
  if (core.includes('-')) {
    const parts = core.split('-');
    if (parts.some((p) => BRANDS.has(p.toUpperCase()))) return parts.map((p) => (p ? changeCore(p, true) : p)).join('-');
    return capitalise(core);
  }
  const latin = core.match(/[A-Za-z\u00C0-\u024F]/g) || [];
  if (latin.length <= 3 || !/[AEIOUYaeiouy\u00C0-\u00D6\u00D8-\u00DD\u00E0-\u00F6\u00F8-\u00FD]/.test(core)) return core;
  return capitalise(core);
}

/**
 * Capitals turned into ordinary case; brands kept as their owners write them.
 * @param {string} text
 */
export function smartCase(text) {
  if (typeof text !== 'string' || !text) return text || '';
  const words = text.split(/\s+/).filter(Boolean);
  const nonBrand = words.filter((w) => !BRANDS.has(w.replace(/[^\p{L}\p{N}]/gu, '').toUpperCase())).join(' ');
  if (/[a-z\u00DF-\u00F6\u00F8-\u00FF]/.test(nonBrand)) return text;
  const pieces = text.split(/[\s-]+/).filter(Boolean);
  const hasRun = /[A-Z\u00C0-\u00DE]{4}/.test(text);
  const hasWord = pieces.some((w) => SHORT.has(w) || SMALL.has(w));
  if (!hasRun && !hasWord) return text;
  let first = true;
  return text.split(/(\s+)/).map((tok) => {
    if (!tok || /^\s+$/.test(tok)) return tok;
    const m = tok.match(/^([^\p{L}\p{N}]*)(.*?)([^\p{L}\p{N}+]*)$/u);
    const [, lead, core, trail] = m;
    if (!core) return tok;
    const out = lead + changeCore(core, first) + trail;
    first = false;
    return out;
  }).join('');
}

const LEAD_TRIM = /^[\s&+|:;,.\-–—_/\\*•·]+/;
const TAIL_TRIM = /[\s&|:;,\-–—_/\\*•·]+$/;
function trimSeparators(s) {
  return s.replace(LEAD_TRIM, '').replace(TAIL_TRIM, '').replace(/\s{2,}/g, ' ');
}

function isBracketed(w) { return /^[([{].*[)\]}]$/.test(w); }

/**
 * A provider name made readable: main, alt (right-to-left), marks, rtl.
 * @param {string} raw
 * @returns {{main:string, alt:string, marks:string[], rtl:boolean}}
 */
export function tidyName(raw) {
  const text = raw == null ? '' : String(raw);
  const key = (tidyNamesOn() ? '1' : '0') + text;
  const hit = cache.get(key);
  if (hit) return hit;
  const out = tidyNamesOn() ? tidy(text) : plain(text);
  if (cache.size > CACHE_MAX) cache.clear();
  cache.set(key, out);
  return out;
}

function plain(text) {
  const main = text.trim();
  return { main, alt: '', marks: [], rtl: RTL_RE.test(main) && !LATIN_RE.test(main) };
}

// Embedding and override controls would reorder the rest of a shown name.
const BIDI_CONTROL_RE = /[\u202A-\u202E]/g;

function tidy(text) {
  let s = text.normalize('NFKC').replace(BIDI_CONTROL_RE, '').replace(DECOR_RE, ' ');
  s = s.replace(/[([{]\s*[)\]}]/g, ' ').replace(/\s+/g, ' ').trim();
  if (!s) return plain(text);
  const ltr = [];
  const rtlWords = [];
  let last = ltr;
  for (const w of s.split(' ')) {
    if (RTL_RE.test(w)) last = rtlWords;
    else if (LATIN_RE.test(w)) last = ltr;
    last.push(w);
  }
  const marks = [];
  let words = ltr.filter((w) => {
    if (isBracketed(w)) {
      const m = markLabel(w);
      if (m) { marks.push(m); return false; }
    }
    return true;
  });
  for (;;) {
    while (words.length > 1 && !/[\p{L}\p{N}]/u.test(words[words.length - 1])) words.pop();
    if (words.length < 2) break;
    const n = words.length;
    const lastW = words[n - 1].toUpperCase();
    const prev = words[n - 2].toUpperCase();
    if (n >= 3 && prev === 'DOLBY' && lastW === 'VISION') { marks.push('Dolby Vision'); RANK.set('Dolby Vision', 50); words = words.slice(0, -2); continue; }
    if (lastW === 'HD' && (prev === 'ULTRA' || prev === 'FULL')) break;
    const m = markLabel(words[n - 1]);
    if (m) { marks.push(m); words = words.slice(0, -1); continue; }
    break;
  }
  let main = trimSeparators((words.length ? words : ltr).join(' '));
  let alt = trimSeparators(rtlWords.join(' '));
  let rtl = false;
  if (!main || !/[A-Za-z\u00C0-\u024F0-9]/.test(main)) {
    main = alt || main || text.trim();
    alt = '';
    rtl = RTL_RE.test(main);
  } else {
    main = smartCase(main);
  }
  return { main, alt, marks: byRank(marks), rtl };
}

/** The tidy name's main part. */
export function niceName(raw) { return tidyName(raw).main; }

/**
 * The name to show for a catalogue item in the current layout.
 * @param {{kind?:string, title?:string, name?:string, catchup?:boolean}} item
 */
export function itemName(item) {
  if (!item) return '';
  const title = item.title != null ? String(item.title) : item.name != null ? String(item.name) : '';
  if (isTv() || !tidyNamesOn()) return title;
  if (item.programme || item.isCatchUp) return title;
  if (item.kind === 'live') return tidyName(title).main || title;
  return smartCase(title);
}

/**
 * A category's tidy name: main, alt, rtl, marks.
 * @param {{leaf?:string, tag?:string, display?:string, label?:string, badges?:string[]}} cat
 */
export function tidyCategory(cat) {
  if (!cat) return { main: '', alt: '', rtl: false, marks: [] };
  let source = cat.leaf ? String(cat.leaf) : String(cat.display || cat.label || '');
  if (cat.leaf) source = stripSourceTag(source).title || source;
  const words = source.trim().split(/\s+/).filter(Boolean);
  if (words.length && words.every((w) => markLabel(w))) {
    const distinct = [];
    for (const w of words.map((x) => x.toUpperCase())) if (!distinct.includes(w)) distinct.push(w);
    return { main: distinct.join(' '), alt: '', rtl: false, marks: [] };
  }
  const t = tidyName(source);
  const main = t.main || String(cat.display || '');
  const marks = cat.leaf ? t.marks : byRank([...(cat.badges || []).map((b) => markLabel(b) || b), ...t.marks]);
  return { main, alt: t.alt, rtl: t.rtl, marks };
}

/** The category name shown in the current layout. */
export function categoryName(cat) {
  return isTv() ? withSection(cat) : tidyCategory(cat).main;
}

/**
 * Rows given the marks that tell look-alike names apart (shownMarks).
 * @param {{tidy:{main:string, marks:string[]}}[]} rows
 */
export function distinguishingMarks(rows) {
  const groups = new Map();
  for (const r of rows) {
    const k = (r.tidy && r.tidy.main || '').toLowerCase();
    if (!groups.has(k)) groups.set(k, []);
    groups.get(k).push(r);
  }
  return rows.map((r) => {
    const g = groups.get((r.tidy && r.tidy.main || '').toLowerCase());
    const marks = (r.tidy && r.tidy.marks) || [];
    if (g.length === 1) return { ...r, shownMarks: marks.slice(0, 2) };
    const common = marks.filter((m) => g.every((o) => (o.tidy.marks || []).includes(m)));
    const own = marks.filter((m) => !common.includes(m));
    return { ...r, shownMarks: (own.length ? own : marks).slice(0, 3) };
  });
}

/**
 * Two letters for a channel with no logo.
 * @param {string} name
 */
export function initials(name) {
  const s = String(name || '');
  const words = s.split(/\s+/).filter((w) => /\p{L}/u.test(w) && !SMALL.has(w.toUpperCase()));
  const alnum = (w) => (w.match(/[\p{L}\p{N}]/gu) || []);
  if (words.length === 0) return alnum(s).slice(0, 2).join('').toUpperCase();
  if (words.length === 1) return alnum(words[0]).slice(0, 2).join('').toUpperCase();
  return ((alnum(words[0])[0] || '') + (alnum(words[1])[0] || '')).toUpperCase();
}

/**
 * The category's name with its section in front: "UK | News".
 * @param {{section?:string, display?:string, leaf?:string, label?:string}} cat
 */
export function withSection(cat) {
  if (!cat) return '';
  const name = String(cat.display || cat.leaf || cat.label || '');
  const section = cat.section ? String(cat.section) : '';
  if (!section || /^\d{1,3}$/.test(section) || !name || name.toUpperCase().startsWith(section.toUpperCase())) return name;
  return section + '\u00A0|\u00A0' + name;
}
