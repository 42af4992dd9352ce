// Series episodes: viewing order, readable names and codes, playable episode items, the next
// episode and where to pick a show up. Pure functions; saved positions are passed in.
import { tr } from './i18n.js';

const collator = (() => {
  try {
    return new Intl.Collator(undefined, { numeric: true });
  } catch {
    return null;
  }
})();

function compareText(a, b) {
  if (collator) return collator.compare(a, b);
  return a < b ? -1 : a > b ? 1 : 0;
}

function seasonNumber(key) {
  const s = String(key).trim();
  if (s === '') return NaN;
  return Number(s);
}

function rank(key) {
  const n = seasonNumber(key);
  if (Number.isNaN(n)) return Number.MAX_SAFE_INTEGER - 1;
  if (n <= 0) return Number.MAX_SAFE_INTEGER;
  return n;
}

/** True for the specials season (a number of 0 or less). */
export function isSpecials(season) {
  const n = seasonNumber(season);
  return !Number.isNaN(n) && n <= 0;
}

function seasonsOf(info) {
  const s = info?.seasons;
  return s && typeof s === 'object' ? s : {};
}

/**
 * Season keys in viewing order: 1, 2, 10, then unnumbered, then specials; empty seasons left out.
 * @param {{ seasons?: Record<string, object[]> }} info
 */
export function seasonOrder(info) {
  const seasons = seasonsOf(info);
  return Object.keys(seasons)
    .filter((k) => Array.isArray(seasons[k]) && seasons[k].length > 0)
    .sort((a, b) => rank(a) - rank(b) || compareText(a, b));
}

/** A season's episodes: by number when every one has a number above 0, else as sent. */
export function seasonEpisodes(info, season) {
  const list = seasonsOf(info)[season];
  if (!Array.isArray(list)) return [];
  if (list.every((e) => Number(e?.episode) > 0)) return [...list].sort((a, b) => Number(a.episode) - Number(b.episode));
  return [...list];
}

/** Every episode as [season key, entry], in viewing order. */
export function orderedEpisodes(info) {
  const out = [];
  for (const season of seasonOrder(info)) for (const ep of seasonEpisodes(info, season)) out.push([season, ep]);
  return out;
}

/** Short code: S1 E3, Season 3, Special 2, Special. */
export function episodeCode(season, episode) {
  const n = Number(episode) > 0 ? Number(episode) : 0;
  if (isSpecials(season)) return n ? tr('Special {episode}', { episode: n }) : tr('Special');
  const s = seasonNumber(season);
  const sn = Number.isNaN(s) ? String(season) : String(s);
  return n ? `S${sn} E${n}` : tr('Season {n}', { n: sn });
}

const QUOTES = /[‘’ʼ`´]/g;
function fold(text) {
  return String(text ?? '').toLowerCase().replace(QUOTES, "'").replace(/\s+/g, ' ').trim();
}

const LEAD_TAG_FOLDED = /^[a-z0-9+]{1,6}\s*[-|:]\s+/;
const LEAD_TAG_ANY = /^[A-Za-z0-9+]{1,6}\s*[-|:]\s+/;
const BRACKETS = /\(\d{4}\)|\([a-z]{2,3}\)|\[[^\]]*\]/gi;

function core(text) {
  return fold(text).replace(LEAD_TAG_FOLDED, '').replace(BRACKETS, '').replace(/[^\p{L}\p{N}]+/gu, '');
}

function namesShow(piece, showCore) {
  const c = core(piece);
  return !!c && !!showCore && (c.startsWith(showCore) || showCore.startsWith(c));
}

const EDGES = /^[\s\-–—:|.·,]+|[\s\-–—:|.·,]+$/g;
function trimEdges(s) {
  return s.replace(EDGES, '');
}

const MARK = /\bS\d{1,3}\s*[ ._-]?\s*E\d{1,4}\b|\b\d{1,2}x\d{1,3}\b/i;
const EPISODE_WORD = /^episode\s?\d+$/i;

/**
 * Folds text while remembering, for each folded character, where it came from, so a match
 * found in folded text can be cut from the original.
 */
function foldWithMap(text) {
  let out = '';
  const map = [];
  let space = false;
  let started = false;
  for (let i = 0; i < text.length; i++) {
    const ch = text[i];
    if (/\s/.test(ch)) {
      space = started;
      continue;
    }
    if (space) {
      out += ' ';
      map.push(i);
      space = false;
    }
    started = true;
    const low = ch.toLowerCase().replace(QUOTES, "'");
    for (let k = 0; k < low.length; k++) {
      out += low[k];
      map.push(i);
    }
  }
  map.push(text.length);
  return { out, map };
}

function afterShow(text, show) {
  const candidates = [fold(show), fold(String(show ?? '').replace(LEAD_TAG_ANY, '').replace(BRACKETS, ''))];
  const { out, map } = foldWithMap(text);
  for (const cand of candidates) {
    if (!cand) continue;
    const at = out.indexOf(cand);
    if (at >= 0 && at < 12) {
      const origAt = map[at + cand.length] ?? text.length;
      let rest = trimEdges(text.slice(origAt));
      rest = trimEdges(rest.replace(/^(?:\(\d{4}\)|\([A-Za-z]{2,3}\))/, ''));
      return rest;
    }
  }
  return trimEdges(text);
}

function fallbackName(ep) {
  const n = Number(ep?.episode) > 0 ? Number(ep.episode) : '';
  return tr('Episode {n}', { n }).trim();
}

/**
 * The name to show for an episode entry, without the show's name and the episode mark.
 * @param {{ title?: string, episode?: number }} ep
 * @param {{ seriesTitle?: string, title?: string }} show
 */
export function episodeTitle(ep, show) {
  const showName = show?.seriesTitle || show?.title || '';
  const showCore = core(showName);
  const fallback = fallbackName(ep);
  const title = String(ep?.title ?? '').trim();
  if (!title) return fallback;
  const m = MARK.exec(title);
  if (m) {
    const after = trimEdges(title.slice(m.index + m[0].length));
    if (after && !EPISODE_WORD.test(after) && !namesShow(after, showCore)) return after;
    const before = afterShow(title.slice(0, m.index), showName);
    if (before && !namesShow(before, showCore) && !/^[A-Z0-9]{1,4}$/.test(before)) return before;
    return fallback;
  }
  const rest = afterShow(title, showName);
  if (!rest || /^\(?\d{4}\)?$/.test(rest)) return fallback;
  if (namesShow(rest, showCore)) {
    const pieces = rest.split(/\s+[-–—|:]\s+/);
    const last = pieces[pieces.length - 1];
    if (pieces.length > 1 && !namesShow(last, showCore) && !EPISODE_WORD.test(last.trim())) return last.trim();
    return fallback;
  }
  return rest;
}

function showId(show) {
  return String(show?.seriesId ?? show?.id ?? '');
}

/**
 * A playable episode item carrying its show.
 * @param {object} show   the show's stream record (or an episode item of it)
 * @param {object} info   the series detail record
 * @param {string|number} season
 * @param {object} ep     the episode entry
 */
export function episodeItem(show, info, season, ep) {
  const name = episodeTitle(ep, show);
  const n = Number(ep?.episode) > 0 ? Number(ep.episode) : 0;
  const named = !!name && !/^episode\s*\d+$/i.test(name) && name !== fallbackName(ep);
  const code = episodeCode(season, n);
  const seriesTitle = show?.seriesTitle || show?.title || '';
  const sn = seasonNumber(season);
  const item = {
    ...show,
    kind: 'series',
    id: String(ep?.id ?? ''),
    seriesId: showId(show),
    seriesTitle,
    season: Number.isNaN(sn) ? 0 : sn,
    episode: n,
    episodeName: named ? name : '',
    title: `${seriesTitle} · ${code}`,
    subtitle: named ? `${code} · ${name}` : code,
    plot: ep?.plot ?? '',
    still: ep?.still ?? null,
    durationSecs: Number(ep?.durationSecs) || 0,
    containerExtension: ep?.containerExtension || show?.containerExtension || null,
  };
  Object.defineProperty(item, 'next', {
    value: () => nextEpisode(show, info, season, ep),
    enumerable: false,
    configurable: true,
    writable: true,
  });
  return item;
}

/** The episode item after this one (crossing seasons, never from regular into specials), or null. */
export function nextEpisode(show, info, season, ep) {
  const specials = isSpecials(season);
  const order = orderedEpisodes(info).filter(([s]) => isSpecials(s) === specials);
  const id = String(ep?.id ?? '');
  const at = order.findIndex(([, e]) => String(e?.id ?? '') === id);
  if (at < 0 || at + 1 >= order.length) return null;
  const [s, e] = order[at + 1];
  return episodeItem(show, info, s, e);
}

/** The episode item of that id, or null. */
export function findEpisode(show, info, episodeId) {
  const id = String(episodeId);
  for (const [s, e] of orderedEpisodes(info)) if (String(e?.id ?? '') === id) return episodeItem(show, info, s, e);
  return null;
}

/**
 * Where to pick a show up.
 * @param {object} show
 * @param {object} info
 * @param {{ partial?: Record<string, { progress?: number, position?: number, at?: number }>, watched?: Record<string, number> }} records
 * @returns {{ mode: 'start'|'resume'|'next'|'again', item: object, progress?: number, position?: number }|null}
 */
export function resumePoint(show, info, records = {}) {
  const all = orderedEpisodes(info);
  if (!all.length) return null;
  const partial = records?.partial ?? {};
  const watched = records?.watched ?? {};
  let latest = null;
  for (const [s, e] of all) {
    const key = `series:${e?.id}`;
    const rec = partial[key];
    if (rec && typeof rec === 'object') {
      const at = Number(rec.at) || 0;
      if (!latest || at > latest.at) latest = { kind: 'partial', at, s, e, rec };
    }
    const done = watched[key];
    if (done !== undefined && done !== null) {
      const at = Number(done) || 0;
      if (!latest || at > latest.at) latest = { kind: 'watched', at, s, e };
    }
  }
  const firstPair = all.find(([s]) => !isSpecials(s)) ?? all[0];
  const first = () => episodeItem(show, info, firstPair[0], firstPair[1]);
  if (!latest) return { mode: 'start', item: first() };
  if (latest.kind === 'partial') {
    return {
      mode: 'resume',
      item: episodeItem(show, info, latest.s, latest.e),
      progress: Number(latest.rec.progress) || 0,
      position: Number(latest.rec.position) || 0,
    };
  }
  const next = nextEpisode(show, info, latest.s, latest.e);
  if (next) return { mode: 'next', item: next };
  return { mode: 'again', item: first() };
}
