// Xtream Codes panel client: the only place that knows the panel's interface.
import { tr } from './i18n.js';
import { normaliseStream, normaliseCategory } from './naming.js';

const TIMEOUT_MS = 20000;

const MSG = {
  timeout: 'The server took too long to answer.',
  network: 'Could not reach the server. Check the address and your connection.',
  refused: 'Your provider did not accept that username and password. Check them and try again.',
  status: 'The server returned an error ({status}).',
  unreadable: 'The server sent a reply we could not read.',
  scheme: 'Server address must start with http:// or https://',
  inactive: 'This account is not active ({status}).',
};

/** A failure the viewer may read: `message` is ready to show. */
export class XtreamError extends Error {
  /**
   * @param {string} message
   * @param {{ status?: number|null, retryable?: boolean }} [o]
   */
  constructor(message, { status = null, retryable = false } = {}) {
    super(message);
    this.name = 'XtreamError';
    this.status = status;
    this.retryable = retryable;
  }
}

const CATEGORY_ACTIONS = { live: 'get_live_categories', movie: 'get_vod_categories', series: 'get_series_categories' };
const STREAM_ACTIONS = { live: 'get_live_streams', movie: 'get_vod_streams', series: 'get_series' };

function num(v, fallback) {
  if (v === null || v === undefined || v === '') return fallback;
  const n = Number(v);
  return Number.isFinite(n) ? n : fallback;
}

function text(v) {
  return v === null || v === undefined ? '' : String(v);
}

/** Rating out of ten: kept only between 0 and 10 exclusive, to one decimal. */
export function ratingOf(v) {
  const n = num(v, NaN);
  if (!(n > 0 && n < 10)) return null;
  return Math.round(n * 10) / 10;
}

/** TMDB id: a run of decimal digits other than `0`, else null. */
export function tmdbOf(v) {
  if (v === null || v === undefined) return null;
  const s = String(v).trim();
  return /^\d+$/.test(s) && s !== '0' ? s : null;
}

function first(list) {
  return Array.isArray(list) && list.length ? list[0] || null : typeof list === 'string' && list ? list : null;
}

function asObject(v) {
  return v && typeof v === 'object' && !Array.isArray(v) ? v : {};
}

/** Decodes Base64 text as UTF-8; the field as sent when either step fails. */
export function decodeBase64Text(v) {
  if (v === null || v === undefined) return '';
  const s = String(v);
  if (!s) return '';
  const compact = s.replace(/\s+/g, '');
  if (!/^[A-Za-z0-9+/]*={0,2}$/.test(compact) || compact.length % 4 === 1) return s;
  try {
    const bin = atob(compact);
    const bytes = new Uint8Array(bin.length);
    for (let i = 0; i < bin.length; i++) bytes[i] = bin.charCodeAt(i);
    return new TextDecoder('utf-8', { fatal: true }).decode(bytes);
  } catch {
    return s;
  }
}

/** A date and time of the viewer's computer ("2024-03-09 21:00:00"), or null. */
function localDate(v) {
  if (v === null || v === undefined || v === '') return null;
  const d = new Date(String(v).replace(' ', 'T'));
  return Number.isNaN(d.getTime()) ? null : d;
}

function stamp(v) {
  const n = num(v, NaN);
  return Number.isFinite(n) ? new Date(n * 1000) : null;
}

/** One panel guide row as a programme record. */
export function programmeFromRow(row) {
  const r = asObject(row);
  const start = r.start_timestamp !== undefined && r.start_timestamp !== null && r.start_timestamp !== ''
    ? stamp(r.start_timestamp) : localDate(r.start);
  const end = r.stop_timestamp !== undefined && r.stop_timestamp !== null && r.stop_timestamp !== ''
    ? stamp(r.stop_timestamp) : localDate(r.end);
  const p = {
    id: text(r.id),
    title: decodeBase64Text(r.title),
    description: decodeBase64Text(r.description),
    start,
    end,
    hasArchive: Number(r.has_archive) === 1,
  };
  return p;
}

function two(n) {
  return String(n).padStart(2, '0');
}

/** Catch-up start stamp in the computer's local time: 2024-03-09:21-05. */
export function timeshiftStamp(when) {
  const d = when instanceof Date ? when : new Date(when);
  return `${d.getFullYear()}-${two(d.getMonth() + 1)}-${two(d.getDate())}:${two(d.getHours())}-${two(d.getMinutes())}`;
}

/** Client of one provider's panel. */
export class XtreamClient {
  /**
   * @param {{ host: string, username: string, password: string }} profile
   * @param {{ fetch?: typeof fetch, timeoutMs?: number }} [opts] test seams
   */
  constructor(profile, opts = {}) {
    const host = text(profile?.host).trim().replace(/\/+$/, '');
    if (!/^https?:\/\//i.test(host)) throw new XtreamError(tr(MSG.scheme));
    this.host = host;
    this.username = text(profile.username);
    this.password = text(profile.password);
    this._fetch = opts.fetch ?? ((...a) => fetch(...a));
    this._timeoutMs = opts.timeoutMs ?? TIMEOUT_MS;
  }

  /** Address of one panel request. */
  apiUrl(action, params = []) {
    let url = `${this.host}/player_api.php?username=${encodeURIComponent(this.username)}&password=${encodeURIComponent(this.password)}`;
    if (action) url += `&action=${action}`;
    for (const [name, value] of params) url += `&${name}=${encodeURIComponent(text(value))}`;
    return url;
  }

  /**
   * GETs one action and parses its JSON; every failure is an XtreamError.
   * With `emptyOk` an empty body gives null instead of failing.
   */
  async request(action, params = [], { emptyOk = false } = {}) {
    const url = this.apiUrl(action, params);
    const ctl = new AbortController();
    let timedOut = false;
    const timer = setTimeout(() => {
      timedOut = true;
      ctl.abort();
    }, this._timeoutMs);
    let res;
    try {
      res = await this._fetch(url, { credentials: 'omit', signal: ctl.signal });
    } catch (e) {
      if (timedOut || e?.name === 'AbortError') throw new XtreamError(tr(MSG.timeout), { retryable: true });
      throw new XtreamError(tr(MSG.network), { retryable: true });
    } finally {
      clearTimeout(timer);
    }
    if (res.status === 401 || res.status === 403) throw new XtreamError(tr(MSG.refused), { status: res.status });
    if (res.status < 200 || res.status > 299) {
      throw new XtreamError(tr(MSG.status, { status: res.status }), { status: res.status, retryable: res.status >= 500 });
    }
    let body;
    try {
      body = await res.text();
    } catch {
      throw new XtreamError(tr(MSG.network), { retryable: true });
    }
    if (emptyOk && !body.trim()) return null;
    try {
      return JSON.parse(body);
    } catch {
      throw new XtreamError(tr(MSG.unreadable), { status: res.status });
    }
  }

  /** Signs in; the account record. */
  async signIn() {
    const reply = await this.request('', [], { emptyOk: true });
    const info = reply && typeof reply === 'object' ? reply.user_info : null;
    if (!info || typeof info !== 'object' || info.auth === 0) throw new XtreamError(tr(MSG.refused));
    const status = info.status === undefined || info.status === null ? '' : String(info.status);
    if (status.toLowerCase() !== 'active') {
      throw new XtreamError(tr(MSG.inactive, { status: status.toLowerCase() || 'inactive' }));
    }
    const exp = num(info.exp_date, null);
    return {
      status: info.status,
      expiresAt: exp === null ? null : exp * 1000,
      maxConnections: num(info.max_connections, 1),
      activeConnections: num(info.active_cons, 0),
    };
  }

  /** @param {'live'|'movie'|'series'} kind */
  async categories(kind) {
    const rows = await this.request(CATEGORY_ACTIONS[kind]);
    if (!Array.isArray(rows)) return [];
    return rows.map((row, pos) => normaliseCategory(asObject(row), kind, pos));
  }

  /** @param {'live'|'movie'|'series'} kind @param {string} [categoryId] */
  async streams(kind, categoryId) {
    const params = categoryId !== undefined && categoryId !== null ? [['category_id', categoryId]] : [];
    const rows = await this.request(STREAM_ACTIONS[kind], params);
    if (!Array.isArray(rows)) return [];
    const out = new Array(rows.length);
    let n = 0;
    for (const row of rows) if (row && typeof row === 'object') out[n++] = normaliseStream(row, kind);
    out.length = n;
    return out;
  }

  /** Film detail record. */
  async movieInfo(id) {
    const reply = asObject(await this.request('get_vod_info', [['vod_id', id]]));
    const i = asObject(reply.info);
    return {
      plot: text(i.plot ?? i.description),
      cast: text(i.cast),
      director: text(i.director),
      genre: text(i.genre),
      releaseDate: text(i.releasedate ?? i.release_date),
      durationSecs: num(i.duration_secs, 0),
      rating: ratingOf(i.rating),
      backdrop: first(i.backdrop_path),
      cover: i.movie_image || i.cover_big || null,
      trailer: i.youtube_trailer || null,
      tmdb: tmdbOf(i.tmdb_id ?? i.tmdb),
    };
  }

  /** Series detail record with seasons of episode entries. */
  async seriesInfo(id) {
    const reply = asObject(await this.request('get_series_info', [['series_id', id]]));
    const i = asObject(reply.info);
    return {
      plot: text(i.plot),
      cast: text(i.cast),
      genre: text(i.genre),
      director: text(i.director),
      cover: i.cover || null,
      backdrop: first(i.backdrop_path),
      releaseDate: text(i.releaseDate ?? i.release_date),
      rating: ratingOf(i.rating),
      trailer: i.youtube_trailer || null,
      tmdb: tmdbOf(i.tmdb ?? i.tmdb_id),
      seasons: seasonsOf(reply.episodes),
    };
  }

  /** A channel's whole guide, without rows that have no start. */
  async fullEpg(streamId) {
    const reply = asObject(await this.request('get_simple_data_table', [['stream_id', streamId]]));
    const rows = Array.isArray(reply.epg_listings) ? reply.epg_listings : [];
    return rows.map(programmeFromRow).filter((p) => p.start);
  }

  /** The panel's short guide for a channel. */
  async epg(streamId, limit = 6) {
    const reply = asObject(await this.request('get_short_epg', [['stream_id', streamId], ['limit', limit]]));
    const rows = Array.isArray(reply.epg_listings) ? reply.epg_listings : [];
    return rows.map(programmeFromRow);
  }

  /** The address the player opens for a channel, film or episode. */
  streamUrl(item) {
    const u = encodeURIComponent(this.username);
    const p = encodeURIComponent(this.password);
    const ext = item.containerExtension || 'mp4';
    if (item.kind === 'live') return `${this.host}/live/${u}/${p}/${item.id}.ts`;
    if (item.kind === 'movie') return `${this.host}/movie/${u}/${p}/${item.id}.${ext}`;
    return `${this.host}/series/${u}/${p}/${item.id}.${ext}`;
  }

  /** The catch-up address of a past programme. */
  timeshiftUrl(streamId, startAt, durationMins) {
    const mins = Math.max(1, Math.round(Number(durationMins) || 0));
    return `${this.host}/streaming/timeshift.php?username=${encodeURIComponent(this.username)}` +
      `&password=${encodeURIComponent(this.password)}&stream=${streamId}&start=${timeshiftStamp(startAt)}&duration=${mins}`;
  }
}

/**
 * The panel's `episodes` as a map from season key to episode entries. Panels send a map keyed by
 * season, or a list of season lists; a list is keyed by each entry's own `season`.
 */
function seasonsOf(episodes) {
  const out = {};
  const add = (key, list) => {
    if (!Array.isArray(list)) return;
    for (const ep of list) {
      if (!ep || typeof ep !== 'object') continue;
      const k = key ?? text(ep.season);
      (out[k] ??= []).push(episodeEntry(ep));
    }
  };
  if (Array.isArray(episodes)) {
    for (const item of episodes) {
      if (Array.isArray(item)) add(null, item);
      else add(null, [item]);
    }
  } else if (episodes && typeof episodes === 'object') {
    for (const [key, list] of Object.entries(episodes)) add(key, list);
  }
  return out;
}

function episodeEntry(ep) {
  const info = asObject(ep.info);
  const n = num(ep.episode_num, 0);
  return {
    id: text(ep.id),
    episode: n,
    title: ep.title ? String(ep.title) : tr('Episode {n}', { n }),
    plot: text(info.plot),
    durationSecs: num(info.duration_secs, 0),
    still: info.movie_image || null,
    containerExtension: ep.container_extension || 'mp4',
  };
}
