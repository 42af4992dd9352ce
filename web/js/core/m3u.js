// M3U playlist reader: one pass over the lines, no look-back, producing the same stream and
// category records the Xtream client does.
import { tr } from './i18n.js';
import { clean, extractQuality, splitCategory, sortKey } from './naming.js';
import { guideUrlFromM3U } from './xmltv.js';

const VOD_EXTENSIONS = new Set(['mp4', 'mkv', 'avi', 'mov', 'm4v']);
const SERIES_RE = /series|season|episode|s\d+\s*e\d+/i;
const QUALITY_HINT = /hd|sd|4k|2160|1080|720|480/i;
const SCHEME_RE = /^[A-Za-z][A-Za-z0-9+.-]*:/;
const HEADER_RE = /(?:^|\n)[ \t\uFEFF]*#EXTM3U/;
const UNCATEGORISED = 'Uncategorised';

/**
 * The extension of an address's last part (`ts`, `m3u8`, `mp4`), or null.
 * @param {string} url
 */
export function extensionOf(url) {
  const n = url.length;
  let i = url.lastIndexOf('/') + 1;
  for (;;) {
    const dot = url.indexOf('.', i);
    if (dot < 0) return null;
    let j = dot + 1;
    while (j < n && j - dot <= 6 && isAlnum(url.charCodeAt(j))) j++;
    const len = j - dot - 1;
    if (len >= 2 && len <= 5 && (j === n || url.charCodeAt(j) === 63 /* ? */)) return url.slice(dot + 1, j).toLowerCase();
    i = dot + 1;
  }
}

function isAlnum(c) {
  return (c >= 48 && c <= 57) || (c >= 65 && c <= 90) || (c >= 97 && c <= 122);
}

/**
 * Where the attributes of an #EXTINF line end: the first comma outside a quoted attribute
 * value. A quote opens a value only right after `=`; an unclosed quote falls back on the
 * first comma, as the plain rule reads it.
 */
function attributesEnd(line, from) {
  const first = line.indexOf(',', from);
  if (first < 0) return -1;
  if (line.indexOf('"', from) < 0 && line.indexOf("'", from) < 0) return first;
  let i = from;
  const n = line.length;
  while (i < n) {
    const c = line.charCodeAt(i);
    if (c === 44 /* , */) return i;
    if (c === 61 /* = */) {
      let j = i + 1;
      while (j < n && (line.charCodeAt(j) === 32 || line.charCodeAt(j) === 9)) j++;
      const q = line.charCodeAt(j);
      if (q === 34 || q === 39) {
        const close = line.indexOf(q === 34 ? '"' : "'", j + 1);
        if (close < 0) return first;
        i = close + 1;
        continue;
      }
    }
    i++;
  }
  return first;
}

const MAX_CONTINUATIONS = 3;

/**
 * Whether an attribute value opened with a quote right after `=` is still open at the end of
 * the line, before any comma that would end the attributes.
 */
function unclosedQuote(line) {
  if (line.indexOf('="') < 0 && line.indexOf("='") < 0) return false;
  const n = line.length;
  for (let i = 8; i < n; i++) {
    const c = line.charCodeAt(i);
    if (c === 44 /* , */) return false;
    if (c === 61 /* = */) {
      const q = line.charCodeAt(i + 1);
      if (q === 34 || q === 39) {
        const close = line.indexOf(q === 34 ? '"' : "'", i + 2);
        // with a comma after it, the plain first-comma reading still gives a name
        if (close < 0) return line.indexOf(',', i + 2) < 0;
        i = close;
      }
    }
  }
  return false;
}

function stripQuotes(v) {
  let s = v;
  const a = s.charCodeAt(0);
  if (a === 34 || a === 39) s = s.slice(1);
  const b = s.charCodeAt(s.length - 1);
  if (b === 34 || b === 39) s = s.slice(0, -1);
  return s.trim();
}

const WANTED = ['tvg-id', 'tvg-name', 'tvg-logo', 'tvg-chno', 'group-title'];

/** Which wanted attribute (index into WANTED) the name at `start` is, ignoring case; -1 if none. */
function wantedAt(line, start, len) {
  for (let w = 0; w < WANTED.length; w++) {
    const name = WANTED[w];
    if (name.length !== len) continue;
    let k = 0;
    while (k < len && (line.charCodeAt(start + k) | 0x20) === name.charCodeAt(k)) k++;
    if (k === len) return w;
  }
  return -1;
}

function isNameChar(c) {
  return (c >= 97 && c <= 122) || (c >= 65 && c <= 90) || (c >= 48 && c <= 57) || c === 45 || c === 95;
}

function isSpace(c) {
  return c === 32 || c === 9 || c === 10 || c === 13 || c === 12 || c === 11;
}

/**
 * Reads one #EXTINF line into a pending entry: duration, the attributes used, display name.
 * Attributes are scanned in place (name `=` value, value double- or single-quoted or a run up
 * to white space or a comma); the first of each name wins.
 */
function readExtinf(line) {
  const entry = { duration: -1, name: '', group: '', logo: null, tvgId: null, chno: '' };
  let i = 8; // after '#EXTINF:'
  const n = line.length;
  while (i < n && (line.charCodeAt(i) === 32 || line.charCodeAt(i) === 9)) i++;
  const d0 = i;
  if (line.charCodeAt(i) === 45) i++;
  while (i < n && line.charCodeAt(i) >= 48 && line.charCodeAt(i) <= 57) i++;
  const comma = attributesEnd(line, i);
  if (comma < 0) return entry;
  if (i > d0 && !(i === d0 + 1 && line.charCodeAt(d0) === 45)) entry.duration = Number(line.slice(d0, i));
  let tvgName = '';
  let p = i;
  let seen = 0;
  while (p < comma) {
    if (!isNameChar(line.charCodeAt(p))) {
      p++;
      continue;
    }
    const start = p;
    while (p < comma && isNameChar(line.charCodeAt(p))) p++;
    if (p >= comma || line.charCodeAt(p) !== 61 /* = */) continue;
    const nameEnd = p;
    p++;
    let vStart = p;
    let vEnd;
    const q = line.charCodeAt(p);
    const quoted = q === 34 || q === 39;
    if (quoted) {
      const close = line.indexOf(q === 34 ? '"' : "'", p + 1);
      vStart = p + 1;
      if (close < 0 || close >= comma) {
        vEnd = comma;
        p = comma;
      } else {
        vEnd = close;
        p = close + 1;
      }
    } else {
      while (p < comma && !isSpace(line.charCodeAt(p)) && line.charCodeAt(p) !== 44) p++;
      vEnd = p;
    }
    const w = wantedAt(line, start, nameEnd - start);
    if (w < 0 || seen & (1 << w)) continue;
    seen |= 1 << w;
    const value = quoted ? line.slice(vStart, vEnd).trim() : stripQuotes(line.slice(vStart, vEnd));
    if (w === 0) entry.tvgId = value || null;
    else if (w === 1) tvgName = value;
    else if (w === 2) entry.logo = value || null;
    else if (w === 3) entry.chno = value;
    else entry.group = value;
  }
  let name = line.slice(comma + 1).trim();
  if (!name && tvgName) name = tvgName;
  entry.name = name;
  return entry;
}

/**
 * @typedef {object} PlaylistResult
 * @property {object[]} streams     normalised stream records with `url`, in playlist order
 * @property {object[]} categories  one record per group, by sort key
 * @property {string} guideUrl      the guide named in the header, or empty
 */

/**
 * Reads an M3U playlist. Throws an error whose message is for the viewer.
 * @param {string} text
 * @param {string} [baseUrl] the playlist's own address, for relative entries
 * @returns {PlaylistResult}
 */
export function parseM3U(text, baseUrl = '') {
  const src = typeof text === 'string' ? text : '';
  if (!src || !HEADER_RE.test(src)) throw new Error(tr('That does not look like an M3U playlist.'));

  const streams = [];
  const categories = new Map();
  const groupCache = new Map();
  let pending = null;
  let from = 0;
  const n = src.length;

  while (from < n) {
    let end = src.indexOf('\n', from);
    if (end < 0) end = n;
    let line = src.slice(from, end);
    from = end + 1;
    line = line.trim();
    if (!line) continue;
    if (line.charCodeAt(0) === 0xfeff) line = line.slice(1).trim();
    if (line.charCodeAt(0) === 35 /* # */) {
      if (line.startsWith('#EXTINF:')) {
        // some playlists break a line inside a quoted value; the value goes on on the next line
        for (let k = 0; k < MAX_CONTINUATIONS && from < n && unclosedQuote(line); k++) {
          let next = src.indexOf('\n', from);
          if (next < 0) next = n;
          const more = src.slice(from, next).trim();
          if (!more || more.charCodeAt(0) === 35 || SCHEME_RE.test(more)) break;
          line += more;
          from = next + 1;
        }
        pending = readExtinf(line);
      } else if (line.startsWith('#EXTGRP:') && pending) {
        const g = line.slice(8).trim();
        if (g) pending.group = g;
      }
      continue;
    }
    if (!pending) continue;

    let url = line;
    if (baseUrl && !SCHEME_RE.test(url)) {
      try {
        url = new URL(url, baseUrl).href;
      } catch {
        url = line;
      }
    }
    const ext = extensionOf(url);
    const raw = pending.name;
    const groupRaw = pending.group;
    let kind = 'live';
    if (pending.duration > 0 || (ext && VOD_EXTENSIONS.has(ext))) {
      kind = SERIES_RE.test(groupRaw + ' ' + raw) ? 'series' : 'movie';
    }

    const cleaned = clean(raw);
    // every quality mark holds one of these; a name without any keeps its text as it is
    const q = QUALITY_HINT.test(cleaned) ? extractQuality(cleaned) : { title: cleaned, quality: null };
    const title = q.title || raw;

    let cat = groupCache.get(groupRaw);
    if (!cat) {
      const label = clean(groupRaw || UNCATEGORISED) || UNCATEGORISED;
      const id = 'm3u:' + label.toLowerCase();
      cat = categories.get(id);
      if (!cat) {
        const split = splitCategory(label);
        cat = {
          id,
          kind,
          section: split.section,
          leaf: split.leaf,
          label,
          display: split.section ? `${split.section} · ${split.leaf}` : split.leaf || label,
          sort: sortKey(label),
          pos: categories.size,
        };
        categories.set(id, cat);
      }
      groupCache.set(groupRaw, cat);
    }

    streams.push({
      id: 'm' + streams.length,
      kind,
      number: /^\d+$/.test(pending.chno) ? Number(pending.chno) : null,
      title,
      quality: q.quality,
      logo: pending.logo,
      categoryId: cat.id,
      added: null,
      rating: null,
      containerExtension: ext,
      archive: false,
      archiveDays: 0,
      epgChannelId: pending.tvgId,
      url,
      sort: sortKey(title),
    });
    pending = null;
  }

  if (!streams.length) throw new Error(tr('That playlist had no entries in it.'));
  const cats = [...categories.values()].sort((a, b) => (a.sort < b.sort ? -1 : a.sort > b.sort ? 1 : 0));
  return { streams, categories: cats, guideUrl: guideUrlFromM3U(src) };
}
