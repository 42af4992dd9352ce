// Programme guide reader: streams an XMLTV file (plain or gzip) and keeps only the programmes
// of the playlist's channels inside a window around now. The file is never held whole.
import { tr } from './i18n.js';

export const GUIDE_BEFORE_MS = 3 * 3600 * 1000;
export const GUIDE_AFTER_MS = 36 * 3600 * 1000;
const MAX_PROGRAMMES = 400000;
const MAX_DESC = 400;
const HOUR = 3600 * 1000;
const TEXT_SLICE = 1 << 20;

const TIME_RE = /^(\d{4})(\d\d)(\d\d)(\d\d)(\d\d)(\d\d)?\s*(?:([+-])(\d\d)(\d\d)|([A-Za-z]{1,4}))?$/;
// Older guides name the zone instead of giving its offset; the common names are read, in minutes.
const ZONES = { UTC: 0, GMT: 0, Z: 0, UT: 0, BST: 60, IST: 60, CET: 60, CEST: 120, EET: 120, EEST: 180, WET: 0, WEST: 60,
  EST: -300, EDT: -240, CST: -360, CDT: -300, MST: -420, MDT: -360, PST: -480, PDT: -420 };

/**
 * Reads an XMLTV time (20260928190000 +0100) as milliseconds since the epoch.
 * @param {string} raw
 * @returns {number} NaN when the text is not an XMLTV time
 */
export function parseXmltvTime(raw) {
  const m = TIME_RE.exec(String(raw ?? '').trim());
  if (!m) return NaN;
  let t = Date.UTC(+m[1], +m[2] - 1, +m[3], +m[4], +m[5], m[6] ? +m[6] : 0);
  if (m[7]) t -= (m[7] === '-' ? -1 : 1) * (+m[8] * 60 + +m[9]) * 60000;
  else if (m[10]) {
    const zone = ZONES[m[10].toUpperCase()];
    if (zone === undefined) return NaN;
    t -= zone * 60000;
  }
  return t;
}

const NAME_MARKS = /\b(?:uhd|fhd|hd|sd|4k|hevc|h265|1080p?|720p?|backup)\b/g;

/**
 * The text channel names are matched by: quality marks and punctuation removed.
 * @param {string} name
 */
export function matchName(name) {
  return String(name ?? '').toLowerCase().replace(NAME_MARKS, ' ').replace(/[^a-z0-9]+/g, '');
}

/**
 * The guide address named in a playlist's header line, or empty text.
 * @param {string} text
 */
export function guideUrlFromM3U(text) {
  const src = String(text ?? '');
  let from = 0;
  while (from < src.length) {
    let end = src.indexOf('\n', from);
    if (end < 0) end = src.length;
    const line = src.slice(from, end).replace(/^[\s\uFEFF]+/, '');
    if (line.startsWith('#EXTM3U')) {
      const m = /(?<![\w-])(?:url-tvg|x-tvg-url|tvg-url)\s*=\s*(?:"([^"]*)"|'([^']*)')/i.exec(line);
      if (!m) return '';
      return (m[1] ?? m[2]).split(',')[0].trim();
    }
    from = end + 1;
  }
  return '';
}

const attrRes = new Map();
const childRes = new Map();

function attr(tag, name) {
  const key = ` ${name}="`;
  const at = tag.indexOf(key);
  if (at >= 0) {
    const end = tag.indexOf('"', at + key.length);
    if (end >= 0) return tag.slice(at + key.length, end);
  }
  let re = attrRes.get(name);
  if (!re) {
    re = new RegExp(`\\s${name}\\s*=\\s*(?:"([^"]*)"|'([^']*)')`, 'i');
    attrRes.set(name, re);
  }
  const m = re.exec(tag);
  return m ? (m[1] ?? m[2]) : '';
}

const NAMED = { amp: '&', lt: '<', gt: '>', quot: '"', apos: "'" };

function decodeRefs(s) {
  return s.replace(/&(#(\d+)|#[xX]([0-9a-fA-F]+)|[a-zA-Z]+);/g, (all, _n, dec, hex) => {
    if (dec !== undefined || hex !== undefined) {
      const cp = dec !== undefined ? parseInt(dec, 10) : parseInt(hex, 16);
      return cp > 0 && cp <= 0x10ffff ? String.fromCodePoint(cp) : all;
    }
    return NAMED[all.slice(1, -1).toLowerCase()] ?? all;
  });
}

/** Decodes element text: CDATA kept verbatim, references decoded outside it, trimmed. */
function decodeText(s) {
  if (s.indexOf('&') < 0 && s.indexOf('<![') < 0) return s.trim();
  let out = '';
  let i = 0;
  for (;;) {
    const c = s.indexOf('<![CDATA[', i);
    if (c < 0) break;
    const e = s.indexOf(']]>', c + 9);
    if (e < 0) break;
    out += decodeRefs(s.slice(i, c)) + s.slice(c + 9, e);
    i = e + 3;
  }
  return (out + decodeRefs(s.slice(i))).trim();
}

/** Raw text of the first child element `name`, or null. */
function childRaw(inner, name, from = 0) {
  const open = '<' + name;
  let at = inner.indexOf(open, from);
  while (at >= 0) {
    const c = inner.charCodeAt(at + open.length);
    if (c === 62 /* > */ || c === 32) {
      const gt = inner.indexOf('>', at + open.length);
      if (gt < 0) break;
      if (inner.charCodeAt(gt - 1) === 47 /* / */) return { text: '', next: gt + 1 };
      const close = inner.indexOf('</' + name + '>', gt + 1);
      if (close < 0) break;
      return { text: inner.slice(gt + 1, close), next: close + name.length + 3 };
    }
    at = inner.indexOf(open, at + open.length);
  }
  return null;
}

function childText(inner, name) {
  const hit = childRaw(inner, name);
  if (hit) return decodeText(hit.text);
  let re = childRes.get(name);
  if (!re) {
    re = new RegExp(`<${name}(?:\\s[^>]*)?>([\\s\\S]*?)</${name}\\s*>`, 'i');
    childRes.set(name, re);
  }
  const m = re.exec(inner);
  return m ? decodeText(m[1]) : '';
}

function childTexts(inner, name) {
  const out = [];
  let from = 0;
  for (;;) {
    const hit = childRaw(inner, name, from);
    if (!hit) break;
    out.push(decodeText(hit.text));
    from = hit.next;
  }
  if (!out.length) {
    const re = new RegExp(`<${name}(?:\\s[^>]*)?>([\\s\\S]*?)</${name}\\s*>`, 'gi');
    for (const m of inner.matchAll(re)) out.push(decodeText(m[1]));
  }
  return out;
}

function cutDescription(d) {
  if (d.length <= MAX_DESC) return d;
  return d.slice(0, MAX_DESC - 1).trimEnd() + '…';
}

/** One turn of the event loop, without the clamping nested timers get. */
function nextTurn() {
  if (typeof MessageChannel === 'function') {
    return new Promise((resolve) => {
      const ch = new MessageChannel();
      ch.port1.onmessage = () => {
        ch.port1.close();
        resolve();
      };
      ch.port2.postMessage(0);
    });
  }
  return new Promise((resolve) => setTimeout(resolve, 0));
}

function isGzip(bytes) {
  return bytes.length >= 2 && bytes[0] === 0x1f && bytes[1] === 0x8b;
}

const SINGLE_BYTE = /^(?:iso-?8859-\d+|latin-?1|l1|windows-125\d|cp125\d|us-ascii|ascii)$/i;

/**
 * The decoder for a guide, chosen on its first bytes: UTF-8, unless the XML declaration names a
 * single-byte encoding and those bytes are not UTF-8 with characters beyond ASCII (files often
 * declare Latin-1 while being UTF-8, and the other way round).
 */
function decoderFor(first) {
  const head = String.fromCharCode(...first.subarray(0, 200));
  const declared = /^\s*<\?xml[^>]*\sencoding\s*=\s*["']([^"']+)["']/i.exec(head.replace(/^\uFEFF|^\xEF\xBB\xBF/, ''))?.[1];
  if (declared && SINGLE_BYTE.test(declared)) {
    let utf8 = false;
    try {
      new TextDecoder('utf-8', { fatal: true }).decode(first, { stream: true });
      utf8 = first.some((b) => b >= 0x80);
    } catch {
      utf8 = false;
    }
    if (!utf8) {
      try {
        return new TextDecoder(declared);
      } catch {
        // an encoding the web view does not know: read it as UTF-8
      }
    }
  }
  return new TextDecoder('utf-8');
}

/** Yields the response's text in chunks, gunzipping when the first two bytes say so. */
async function* textChunks(source) {
  if (typeof source === 'string') {
    for (let i = 0; i < source.length; i += TEXT_SLICE) yield source.slice(i, i + TEXT_SLICE);
    return;
  }
  if (!source.body || typeof source.body.getReader !== 'function') {
    let bytes = new Uint8Array(await source.arrayBuffer());
    if (isGzip(bytes)) {
      const stream = new Blob([bytes]).stream().pipeThrough(new DecompressionStream('gzip'));
      bytes = new Uint8Array(await new Response(stream).arrayBuffer());
    }
    yield decoderFor(bytes).decode(bytes);
    return;
  }
  const reader = source.body.getReader();
  // gather at least two bytes to decide on decompression
  let head = new Uint8Array(0);
  let done = false;
  while (head.length < 2 && !done) {
    const r = await reader.read();
    done = r.done;
    if (r.value?.length) {
      const joined = new Uint8Array(head.length + r.value.length);
      joined.set(head);
      joined.set(r.value, head.length);
      head = joined;
    }
  }
  let stream;
  let pending = null;
  if (isGzip(head)) {
    const restored = new ReadableStream({
      start(ctl) {
        ctl.enqueue(head);
        if (done) ctl.close();
      },
      async pull(ctl) {
        const r = await reader.read();
        if (r.done) ctl.close();
        else ctl.enqueue(r.value);
      },
      cancel(reason) {
        return reader.cancel(reason);
      },
    });
    stream = restored.pipeThrough(new DecompressionStream('gzip')).getReader();
  } else {
    pending = head.length ? head : null;
    stream = done ? null : reader;
  }
  let decoder = null;
  const decode = (bytes) => {
    decoder ??= decoderFor(bytes);
    return decoder.decode(bytes, { stream: true });
  };
  if (pending) yield decode(pending);
  while (stream) {
    const r = await stream.read();
    if (r.done) break;
    if (r.value?.length) yield decode(r.value);
  }
  const tail = decoder ? decoder.decode() : '';
  if (tail) yield tail;
}

/**
 * @typedef {object} Programme
 * @property {string} id
 * @property {string} title
 * @property {string} description
 * @property {Date} start
 * @property {Date} [end]
 * @property {boolean} hasArchive
 */

/**
 * Reads a guide for the playlist's live channels.
 * @param {Response|string} source a fetch response (read as a stream) or the whole XML text
 * @param {{ id: string, title?: string, epgChannelId?: string|null }[]} channels
 * @param {{ now?: number, yieldMs?: number }} [opts]
 * @returns {Promise<Map<string, Programme[]>>}
 */
export async function readXmltv(source, channels, opts = {}) {
  const now = opts.now ?? Date.now();
  const yieldMs = opts.yieldMs ?? 40;
  const winStart = now - GUIDE_BEFORE_MS;
  const winEnd = now + GUIDE_AFTER_MS;

  const byGuideId = new Map();
  const byName = new Map();
  const guideIdOf = new Map();
  for (const ch of channels ?? []) {
    const gid = String(ch.epgChannelId ?? '').trim().toLowerCase();
    guideIdOf.set(ch, gid);
    if (gid) push(byGuideId, gid, ch);
    const mn = matchName(ch.title ?? '');
    if (mn) push(byName, mn, ch);
  }
  const targetsOf = new Map();
  const declared = new Set();
  /** channel id → [start, end, title, desc][] */
  const kept = new Map();
  let keptCount = 0;

  const onChannel = (tag, inner) => {
    const gid = attr(tag, 'id').trim().toLowerCase();
    if (!gid) return;
    const targets = [...(byGuideId.get(gid) ?? [])];
    for (const dn of childTexts(inner, 'display-name')) {
      const mn = matchName(dn);
      if (!mn) continue;
      for (const ch of byName.get(mn) ?? []) {
        const own = guideIdOf.get(ch);
        if ((!own || !declared.has(own) || own === gid) && !targets.includes(ch)) targets.push(ch);
      }
    }
    if (targets.length) targetsOf.set(gid, targets);
    if (byGuideId.has(gid)) declared.add(gid);
  };

  const onProgramme = (tag, buf, innerFrom, innerTo) => {
    if (keptCount >= MAX_PROGRAMMES) return;
    const gid = attr(tag, 'channel').trim().toLowerCase();
    const targets = targetsOf.get(gid) ?? byGuideId.get(gid);
    if (!targets) return;
    const start = parseXmltvTime(attr(tag, 'start'));
    if (Number.isNaN(start) || start > winEnd) return;
    const stopRaw = attr(tag, 'stop');
    const end = stopRaw ? parseXmltvTime(stopRaw) : NaN;
    if (!Number.isNaN(end) && end < winStart) return;
    const inner = buf.slice(innerFrom, innerTo);
    const title = childText(inner, 'title') || tr('Untitled programme');
    const desc = cutDescription(childText(inner, 'desc'));
    for (const ch of targets) {
      if (keptCount >= MAX_PROGRAMMES) break;
      let list = kept.get(ch.id);
      if (!list) kept.set(ch.id, (list = []));
      list.push([start, end, title, desc]);
      keptCount++;
    }
  };

  let buf = '';
  const drain = (final) => {
    let i = 0;
    const n = buf.length;
    for (;;) {
      const lt = buf.indexOf('<', i);
      if (lt < 0) {
        i = n;
        break;
      }
      if (!final && n - lt < 11) {
        i = lt;
        break;
      }
      let name = null;
      if (buf.startsWith('programme', lt + 1)) name = 'programme';
      else if (buf.startsWith('channel', lt + 1)) name = 'channel';
      if (name) {
        const c = buf.charCodeAt(lt + 1 + name.length);
        if (!(c === 62 || c === 32 || c === 9 || c === 10 || c === 13)) name = null;
      }
      if (!name) {
        i = lt + 1;
        continue;
      }
      const gt = buf.indexOf('>', lt);
      if (gt < 0) {
        i = final ? n : lt;
        break;
      }
      if (buf.charCodeAt(gt - 1) === 47) {
        i = gt + 1;
        continue;
      }
      const closeTag = name === 'programme' ? '</programme>' : '</channel>';
      const close = buf.indexOf(closeTag, gt + 1);
      if (close < 0) {
        i = final ? n : lt;
        break;
      }
      const tag = buf.slice(lt, gt + 1);
      if (name === 'programme') onProgramme(tag, buf, gt + 1, close);
      else onChannel(tag, buf.slice(gt + 1, close));
      i = close + closeTag.length;
    }
    buf = i >= n ? '' : buf.slice(i);
  };

  let last = performance.now();
  for await (const text of textChunks(source)) {
    buf += text;
    drain(false);
    if (performance.now() - last > yieldMs) {
      await nextTurn();
      last = performance.now();
    }
  }
  drain(true);

  /** @type {Map<string, Programme[]>} */
  const out = new Map();
  for (const [id, list] of kept) {
    list.sort((a, b) => a[0] - b[0]);
    const progs = [];
    let prevStart = NaN;
    for (let k = 0; k < list.length; k++) {
      const [start, ownEnd, title, description] = list[k];
      const end = !Number.isNaN(ownEnd) ? ownEnd : k + 1 < list.length ? list[k + 1][0] : start + HOUR;
      if (end < winStart) continue;
      if (start === prevStart) continue;
      prevStart = start;
      progs.push({ id: `${id}:${start}`, title, description, start: new Date(start), end: new Date(end), hasArchive: false });
    }
    if (progs.length) out.set(id, progs);
  }
  return out;
}

function push(map, key, value) {
  const list = map.get(key);
  if (list) list.push(value);
  else map.set(key, [value]);
}
