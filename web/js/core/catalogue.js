// One provider account's whole catalogue in memory: where it comes from (the saved copy, the
// provider, or both in turn), progressive loading, saving, and the screens' lookups.
import { cache as savedStore, isStale } from './storage.js';
import { tr } from './i18n.js';
import { compareNames } from './naming.js';
import { XtreamClient } from './xtream.js';
import { parseM3U } from './m3u.js';
import { readXmltv } from './xmltv.js';
import { SearchIndex } from './search.js';
import { isAdultLabel, revealProfile, protectSavedPasswords } from './profiles.js';
import { isDemo, demoPlaylist, demoArt, demoFilmInfo, demoGuide } from './demo.js';

/** Naming rules the saved names were made with; a saved copy below this is refreshed at once. */
export const NAMING_VERSION = 2;

const HOUR = 3600 * 1000;
const MAX_AGE = 12 * HOUR;
const REFRESH_AGE = 3 * HOUR;
const GUIDE_AGE = 6 * HOUR;
const SAVE_DELAY_MS = 250;
const KINDS = ['live', 'movie', 'series'];

const RADIO_RE = /(?<![A-Za-z0-9_])(?:radio|fm)(?![A-Za-z0-9_])/i;

function emptyLists() {
  return { live: [], movie: [], series: [] };
}

function bySortKey(a, b) {
  const x = a.sort ?? '';
  const y = b.sort ?? '';
  return x < y ? -1 : x > y ? 1 : 0;
}

function byPosition(a, b) {
  const pa = typeof a.pos === 'number' ? a.pos : Infinity;
  const pb = typeof b.pos === 'number' ? b.pos : Infinity;
  if (pa !== pb) return pa < pb ? -1 : 1;
  return bySortKey(a, b);
}

function listOf(v) {
  return Array.isArray(v) ? v : [];
}

/** Lists of a saved payload, or null when the payload is not one. */
function savedLists(payload) {
  if (!payload || typeof payload !== 'object') return null;
  const s = payload.streams;
  const c = payload.categories;
  if (!s || typeof s !== 'object' || !Array.isArray(s.live)) return null;
  return {
    streams: { live: s.live, movie: listOf(s.movie), series: listOf(s.series) },
    categories: { live: listOf(c?.live), movie: listOf(c?.movie), series: listOf(c?.series) },
  };
}

function sleep(ms) {
  return new Promise((r) => setTimeout(r, ms));
}

function isRadioLabel(text) {
  if (!text) return false;
  const s = String(text);
  return RADIO_RE.test(s) || s.includes('音乐') || s.includes('راديو');
}

/** Restores saved guide rows: programmes ended 3 hours ago or earlier dropped. */
function restoreGuide(payload, now) {
  const out = new Map();
  const cut = now - 3 * HOUR;
  for (const pair of listOf(payload?.channels)) {
    if (!Array.isArray(pair)) continue;
    const [id, rows] = pair;
    const progs = [];
    for (const row of listOf(rows)) {
      if (!Array.isArray(row)) continue;
      const [start, end, title, description] = row;
      if (!(Number(end) > cut)) continue;
      progs.push({ id: `${id}:${start}`, title: String(title ?? ''), description: String(description ?? ''), start: new Date(Number(start)), end: new Date(Number(end)), hasArchive: false });
    }
    if (progs.length) out.set(String(id), progs);
  }
  return out;
}

function guideRows(map) {
  return [...map].map(([id, progs]) => [id, progs.map((p) => [p.start.getTime(), p.end.getTime(), p.title, p.description])]);
}

/**
 * A playlist has no panel: its client passes addresses through and answers guides from the
 * playlist's own guide.
 */
class PlaylistClient {
  /** @param {Catalogue} cat */
  constructor(cat) {
    this._cat = cat;
  }

  streamUrl(item) {
    return item?.url || '';
  }

  timeshiftUrl() {
    return '';
  }

  async movieInfo(id) {
    if (this._cat.isDemo) return demoFilmInfo(this._cat.byKey.get(`movie:${id}`) ?? {});
    return {};
  }

  async seriesInfo() {
    return { seasons: {} };
  }

  async epg(id, limit = 6) {
    const now = Date.now();
    return (await this._cat.guideFor(id)).filter((p) => p.end && p.end.getTime() > now).slice(0, limit);
  }

  async fullEpg(id) {
    return this._cat.guideFor(id);
  }
}

/** The catalogue of one opened profile. */
export class Catalogue {
  /**
   * @param {object} profile
   * @param {{ cache?: typeof savedStore, fetch?: typeof fetch, xtream?: object }} [deps] test seams
   */
  constructor(profile, deps = {}) {
    this.profile = profile;
    this.isM3U = profile?.kind === 'm3u';
    this.isDemo = isDemo(profile);
    this._store = deps.cache ?? savedStore;
    this._fetch = deps.fetch ?? ((...a) => fetch(...a));
    this.client = this.isM3U ? new PlaylistClient(this) : new XtreamClient(profile, deps.xtream);
    // passwords saved in clear by earlier versions are stored protected from the first start on
    if (!this.isM3U) protectSavedPasswords().catch(() => {});
    this.account = null;
    this.categories = emptyLists();
    this.streams = emptyLists();
    this.index = new SearchIndex();
    this.ready = false;
    this.loadingVod = false;
    /** @type {('films'|'series')[]} */
    this.missing = [];
    this.updatedAt = null;
    this.guideUrl = '';
    /** @type {Promise<Map<string, object[]>|null>|null} */
    this.guideReady = null;
    /** The pending save of the last load, for whoever wants to wait for it. */
    this.saving = null;
    this._guideFor = '';
    this._memo = new Map();
  }

  /* ---------- loading ---------- */

  /**
   * Loads from the saved copy when young enough, else from the provider.
   * @param {(stage: string, detail: object) => void} [onProgress]
   * @param {{ force?: boolean }} [opts]
   */
  async load(onProgress, opts = {}) {
    const report = (stage, detail = {}) => {
      try {
        onProgress?.(stage, detail);
      } catch (e) {
        console.error(e);
      }
    };
    let saved = null;
    const readSaved = !opts.force && !this.isDemo;
    if (readSaved) {
      saved = await this._store.get(this.profile.id);
      const lists = savedLists(saved);
      if (lists && !isStale(saved, MAX_AGE)) {
        report('cache');
        this._takeSaved(saved, lists);
        if (isStale(saved, REFRESH_AGE) || !(Number(saved.names) >= NAMING_VERSION)) this.refreshInBackground(onProgress);
        return this;
      }
    }
    if (this.isM3U) await this._loadPlaylist(report);
    else await this._loadXtream(report, readSaved ? saved : undefined);
    return this;
  }

  /** Takes a saved copy of any age; false when there is none. */
  async useSavedCopy() {
    const saved = this.isDemo ? null : await this._store.get(this.profile.id);
    const lists = savedLists(saved);
    if (!lists) return false;
    this._takeSaved(saved, lists);
    return true;
  }

  /** Loads again from the provider; a failure leaves the catalogue as it was. */
  async refreshInBackground(onProgress) {
    try {
      await this.load(onProgress, { force: true });
    } catch {
      // the catalogue in memory stays as it was
    }
  }

  _takeSaved(saved, lists) {
    this.account = saved.account ?? (this.isM3U ? playlistAccount() : null);
    this.categories = lists.categories;
    this.streams = lists.streams;
    this.guideUrl = typeof saved.guideUrl === 'string' ? saved.guideUrl : '';
    this.updatedAt = Number(saved.cachedAt) || null;
    this.index.build(this.all);
    this.ready = true;
    if (this.isM3U) this.loadGuide();
  }

  async _loadXtream(report, saved) {
    report('signin');
    if (!this.client.password && this.profile.passwordProtected) {
      this.client.password = (await revealProfile(this.profile)).password;
    }
    this.account = await this.client.signIn();
    const prev = savedLists(saved === undefined ? await this._store.get(this.profile.id) : saved);

    this.missing = [];
    report('categories');
    const cats = await Promise.allSettled(KINDS.map((k) => this.client.categories(k)));
    const categories = {};
    KINDS.forEach((k, i) => {
      if (cats[i].status === 'fulfilled') categories[k] = cats[i].value;
      else {
        categories[k] = prev?.categories[k] ?? [];
        if (k === 'movie') this.missing.push('films');
        if (k === 'series') this.missing.push('series');
      }
      categories[k] = [...categories[k]].sort(byPosition);
    });
    this.categories = categories;

    report('live');
    const live = await this.client.streams('live');
    this.streams = { ...this.streams, live: live.sort(bySortKey) };
    this.ready = true;
    this.loadingVod = true;
    report('ready', { live: live.length });

    const vod = await Promise.allSettled([this.client.streams('movie'), this.client.streams('series')]);
    const pick = (r, kind, section) => {
      if (r.status === 'fulfilled') return r.value.sort(bySortKey);
      if (!this.missing.includes(section)) this.missing.push(section);
      return [...(prev?.streams[kind] ?? [])].sort(bySortKey);
    };
    this.streams = { live: this.streams.live, movie: pick(vod[0], 'movie', 'films'), series: pick(vod[1], 'series', 'series') };
    this.loadingVod = false;

    this.index.build(this.all);
    this.updatedAt = Date.now();
    report('complete', this._counts());

    const payload = { account: this.account, categories: this.categories, streams: this.streams, names: NAMING_VERSION };
    this.saving = sleep(SAVE_DELAY_MS).then(() => this._store.put(this.profile.id, payload));
  }

  async _loadPlaylist(report) {
    report('signin');
    let text;
    const url = this.profile.url ?? '';
    if (this.isDemo) text = demoPlaylist();
    else {
      let res;
      try {
        res = await this._fetch(url, { credentials: 'omit' });
      } catch {
        throw new Error(tr('Could not reach that playlist link. Check the address and your connection.'));
      }
      if (res.status === 884 || res.status === 403) {
        throw new Error(tr('Your provider blocked that request ({status}). The Xtream login usually still works.', { status: res.status }));
      }
      if (res.status < 200 || res.status > 299) throw new Error(tr('The playlist link returned an error ({status}).', { status: res.status }));
      try {
        text = await res.text();
      } catch {
        throw new Error(tr('Could not reach that playlist link. Check the address and your connection.'));
      }
    }
    const parsed = parseM3U(text, this.isDemo ? '' : url);
    if (this.isDemo) demoArt(parsed.streams);
    this.guideUrl = parsed.guideUrl;
    const streams = emptyLists();
    const categories = emptyLists();
    for (const s of parsed.streams) streams[s.kind].push(s);
    for (const c of parsed.categories) categories[c.kind].push(c);
    for (const k of KINDS) {
      streams[k].sort(bySortKey);
      categories[k].sort(byPosition);
    }
    this.missing = [];
    this.account = playlistAccount();
    this.categories = categories;
    this.streams = streams;
    this.updatedAt = Date.now();
    this.ready = true;
    this.index.build(this.all);
    report('complete', this._counts());
    if (!this.isDemo) {
      const payload = { account: this.account, categories, streams, guideUrl: this.guideUrl, names: NAMING_VERSION };
      this.saving = this._store.put(this.profile.id, payload);
    }
    this.loadGuide();
  }

  _counts() {
    return { live: this.streams.live.length, movie: this.streams.movie.length, series: this.streams.series.length };
  }

  /* ---------- playlist guide ---------- */

  /**
   * Starts (or reuses) the playlist guide load.
   * @param {{ force?: boolean }} [opts]
   * @returns {Promise<Map<string, object[]>|null>}
   */
  loadGuide(opts = {}) {
    if (!this.isM3U) return Promise.resolve(null);
    if (this.isDemo) {
      this.guideReady = Promise.resolve(demoGuide(this.streams.live));
      return this.guideReady;
    }
    const url = String(this.profile.epgUrl || this.guideUrl || '').trim();
    if (!url) {
      this._guideFor = '';
      this.guideReady = Promise.resolve(null);
      return this.guideReady;
    }
    if (this.guideReady && this._guideFor === url && !opts.force) return this.guideReady;
    this._guideFor = url;
    const key = `${this.profile.id}:guide`;
    const live = this.streams.live;
    this.guideReady = (async () => {
      const saved = await this._store.get(key);
      const usable = saved && saved.url === url ? saved : null;
      if (usable && !opts.force && !isStale(usable, GUIDE_AGE)) return restoreGuide(usable, Date.now());
      try {
        const res = await this._fetch(url, { credentials: 'omit' });
        if (res.status < 200 || res.status > 299) throw new Error(tr('The TV guide link returned an error ({status}).', { status: res.status }));
        const map = await readXmltv(res, live);
        // an answer with nothing in it (an error page served as 200, say) does not replace a saved guide
        if (!map.size && usable) throw new Error('the guide held no programmes for these channels');
        await this._store.put(key, { url, channels: guideRows(map) });
        return map;
      } catch (e) {
        console.warn('TV guide not loaded:', e?.message ?? String(e));
        return usable ? restoreGuide(usable, Date.now()) : null;
      }
    })();
    return this.guideReady;
  }

  /** A channel's programmes from the playlist guide; empty when there is none. */
  async guideFor(channelId) {
    const guide = await (this.guideReady ?? null);
    return guide?.get(String(channelId)) ?? [];
  }

  /* ---------- lookups ---------- */

  /** Caches a derived answer against the identity of the lists it was made from. */
  _memoise(name, deps, make) {
    const hit = this._memo.get(name);
    if (hit && hit.deps.length === deps.length && hit.deps.every((d, i) => d === deps[i])) return hit.value;
    const value = make();
    this._memo.set(name, { deps, value });
    return value;
  }

  /** Every live, film and series item, in that order. */
  get all() {
    const s = this.streams;
    return this._memoise('all', [s.live, s.movie, s.series], () => [...s.live, ...s.movie, ...s.series]);
  }

  /** @returns {Map<string, object>} item key → item */
  get byKey() {
    const s = this.streams;
    return this._memoise('byKey', [s.live, s.movie, s.series], () => {
      const map = new Map();
      for (const k of KINDS) for (const item of s[k]) map.set(`${k}:${item.id}`, item);
      return map;
    });
  }

  categoryById(kind, id) {
    const cats = this.categories[kind] ?? [];
    const map = this._memoise(`cat:${kind}`, [cats], () => new Map(cats.map((c) => [String(c.id), c])));
    return map.get(String(id)) ?? null;
  }

  inCategory(kind, categoryId) {
    const list = this.streams[kind] ?? [];
    const groups = this._memoise(`in:${kind}`, [list], () => {
      const m = new Map();
      for (const item of list) {
        const id = String(item.categoryId ?? '');
        const g = m.get(id);
        if (g) g.push(item);
        else m.set(id, [item]);
      }
      return m;
    });
    return groups.get(String(categoryId)) ?? [];
  }

  /** The provider's sections of a kind, by name. */
  sections(kind) {
    const cats = this.categories[kind] ?? [];
    return this._memoise(`sections:${kind}`, [cats], () => {
      const m = new Map();
      for (const c of cats) {
        const name = c.section || 'Other';
        const s = m.get(name);
        if (s) s.categories.push(c);
        else m.set(name, { name, categories: [c] });
      }
      return [...m.values()].sort((a, b) => compareNames(a.name, b.name));
    });
  }

  /** @returns {Set<string>} ids of the kind's adult categories */
  adultCategoryIds(kind) {
    const cats = this.categories[kind] ?? [];
    return this._memoise(`adult:${kind}`, [cats], () =>
      new Set(cats.filter((c) => isAdultLabel(c.label) || isAdultLabel(c.section)).map((c) => String(c.id))));
  }

  _notAdult(kind) {
    const adult = this.adultCategoryIds(kind);
    return (item) => !adult.has(String(item.categoryId ?? ''));
  }

  /** @returns {Set<string>} ids of live categories that are radio */
  get radioCategoryIds() {
    const cats = this.categories.live;
    return this._memoise('radio', [cats], () =>
      new Set(cats.filter((c) => isRadioLabel(c.label) || isRadioLabel(c.section)).map((c) => String(c.id))));
  }

  get televisionChannels() {
    const radio = this.radioCategoryIds;
    const live = this.streams.live;
    if (!radio.size) return live;
    return this._memoise('tv', [live, radio], () => live.filter((i) => !radio.has(String(i.categoryId ?? ''))));
  }

  get radioStations() {
    const radio = this.radioCategoryIds;
    const live = this.streams.live;
    return this._memoise('radioItems', [live, radio], () => live.filter((i) => radio.has(String(i.categoryId ?? ''))));
  }

  /** Newest items of a kind outside adult categories. */
  recentlyAdded(kind, limit = 100) {
    const ok = this._notAdult(kind);
    return (this.streams[kind] ?? [])
      .filter((i) => i.added && ok(i))
      .sort((a, b) => b.added - a.added)
      .slice(0, limit);
  }

  /**
   * The home screen's rails.
   * @param {{ continueWatching?: object[], limit?: number }} [opts]
   */
  rails(opts = {}) {
    const limit = opts.limit ?? 24;
    const rails = [];
    const add = (id, title, items) => {
      if (items.length) rails.push({ id, title, items });
    };
    add('continue', tr('Keep watching'), listOf(opts.continueWatching).slice(0, limit));
    const films = this.streams.movie;
    const okFilm = this._notAdult('movie');
    const newFilms = this.recentlyAdded('movie', limit);
    add('new-films', tr('Just added'), newFilms);
    const top = films
      .filter((f) => okFilm(f) && f.logo && typeof f.rating === 'number' && f.rating >= 7 && f.rating <= 9.3)
      .sort((a, b) => b.rating - a.rating || (Number(b.added) || 0) - (Number(a.added) || 0))
      .slice(0, limit);
    add('top-films', tr('Highly rated films'), top);
    if (!newFilms.length && !top.length && films.length) {
      const adult = this.adultCategoryIds('movie');
      const biggest = this.categories.movie
        .filter((c) => !adult.has(String(c.id)))
        .map((c) => [c, this.inCategory('movie', c.id)])
        .filter(([, items]) => items.length)
        .sort((a, b) => b[1].length - a[1].length)
        .slice(0, 4);
      for (const [c, items] of biggest) add(`movie-${c.id}`, c.display || c.label || tr('Films'), items.slice(0, limit));
    }
    const okSeries = this._notAdult('series');
    add('series', tr('Series'), this.streams.series.filter(okSeries).slice(0, limit));
    const adultLive = this.adultCategoryIds('live');
    let n = 0;
    for (const section of this.sections('live')) {
      if (n >= 6) break;
      if (isAdultLabel(section.name)) continue;
      n++;
      const ids = new Set(section.categories.map((c) => String(c.id)).filter((id) => !adultLive.has(id)));
      const items = [];
      for (const item of this.streams.live) {
        if (ids.has(String(item.categoryId ?? ''))) items.push(item);
        if (items.length >= limit) break;
      }
      if (items.length >= 2) rails.push({ id: `live-${section.name}`, title: section.name, items });
    }
    return rails;
  }

  /** The featured title of the home screen, or null. */
  hero() {
    const okFilm = this._notAdult('movie');
    const films = this.streams.movie.filter(okFilm);
    let best = null;
    for (const f of films) {
      if (f.logo && typeof f.rating === 'number' && f.rating >= 6.5 && (!best || (Number(f.added) || 0) > (Number(best.added) || 0))) best = f;
    }
    if (best) return best;
    const withLogo = films.find((f) => f.logo);
    if (withLogo) return withLogo;
    if (films.length) {
      let top = films[0];
      for (const f of films) if ((Number(f.rating) || 0) > (Number(top.rating) || 0)) top = f;
      return top;
    }
    const series = this.streams.series.find(this._notAdult('series'));
    if (series) return series;
    return this.streams.live.find(this._notAdult('live')) ?? null;
  }

  /** The search index's answer without items of adult categories. */
  search(text, opts = {}) {
    const ok = { live: this._notAdult('live'), movie: this._notAdult('movie'), series: this._notAdult('series') };
    return this.index.query(text, opts).filter((i) => (ok[i.kind] ? ok[i.kind](i) : true));
  }
}

function playlistAccount() {
  return { status: 'Active', expiresAt: null, maxConnections: 1 };
}
