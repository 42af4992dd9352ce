// Provider accounts and the viewer's preferences that hang off them. Everything lives in the
// settings record; the only state held here is the clear passwords of this page's life, so
// that the stored record never needs them in clear once the host can protect them.
import { settings } from './storage.js';
import { tr } from './i18n.js';
import { call } from '../platform/host.js';

const PIN_PREFIX = 'zarvin:';

/* ---------- profiles and the protected password ---------- */

/**
 * Host commands that protect a text for the current desktop user:
 *   secret.protect   { text }  -> { value }   value: opaque text safe to store
 *   secret.unprotect { value } -> { text }
 * A host without them (or no host) leaves passwords stored as they always were.
 */
const PROTECT = 'secret.protect';
const UNPROTECT = 'secret.unprotect';

/** Clear passwords known to this page, by profile id. */
const clearPasswords = new Map();
/** Protected values already turned back into text, so the host is asked once. */
const revealed = new Map();

function withClear(p) {
  if (!p || typeof p !== 'object' || p.kind !== 'xtream') return p;
  const known = clearPasswords.get(p.id);
  if (known !== undefined) return { ...p, password: known };
  if (p.passwordProtected && revealed.has(p.passwordProtected)) return { ...p, password: revealed.get(p.passwordProtected) };
  return p;
}

function list(record) {
  return Array.isArray(record?.profiles) ? record.profiles : [];
}

/** @returns {object[]} saved profiles, each with its password when this page knows it */
export function listProfiles() {
  return list(settings.read()).map(withClear);
}

/** @returns {object|null} the active profile */
export function activeProfile() {
  const r = settings.read();
  const p = list(r).find((x) => x && x.id === r.activeProfileId);
  return p ? withClear(p) : null;
}

function newId() {
  return 'p' + Date.now().toString(36);
}

/**
 * Saves a profile (replacing the one with its id in place, else appending) and makes it active.
 * An Xtream password is kept in memory and stored protected once the host has protected it;
 * without protection it is stored as given.
 * @param {object} profile
 * @returns {string} the id
 */
export function saveProfile(profile) {
  const id = profile.id || newId();
  const rec = { ...profile, id };
  const password = rec.kind === 'xtream' && typeof rec.password === 'string' ? rec.password : null;
  if (password) {
    clearPasswords.set(id, password);
    if (protectionUsable !== false) {
      // stored without the clear text; the protected form follows as soon as the host answers
      rec.password = '';
      delete rec.passwordProtected;
    }
  }
  settings.update((r) => {
    const profiles = list(r).slice();
    const at = profiles.findIndex((p) => p && p.id === id);
    if (at >= 0) profiles[at] = rec;
    else profiles.push(rec);
    r.profiles = profiles;
    r.activeProfileId = id;
    return r;
  });
  if (password && protectionUsable !== false) protectAndStore(id, password);
  return id;
}

/** null until tried; false once the host showed it cannot protect texts. */
let protectionUsable = null;
const protecting = new Map();

function protectAndStore(id, password) {
  const job = (async () => {
    let value = null;
    try {
      const out = await call(PROTECT, { text: password });
      value = out && typeof out.value === 'string' && out.value ? out.value : null;
    } catch {
      value = null;
    }
    if (value) protectionUsable = true;
    else if (protectionUsable === null) protectionUsable = false;
    settings.update((r) => {
      const p = list(r).find((x) => x && x.id === id);
      // the profile may have been removed or saved again with another password meanwhile
      if (!p || clearPasswords.get(id) !== password) return r;
      if (value) {
        p.password = '';
        p.passwordProtected = value;
        revealed.set(value, password);
      } else {
        p.password = password;
        delete p.passwordProtected;
      }
      return r;
    });
  })();
  protecting.set(id, job);
  job.finally(() => {
    if (protecting.get(id) === job) protecting.delete(id);
  });
  return job;
}

/**
 * The profile with its clear password, asking the host to unprotect a stored one.
 * A value the host can no longer read gives an empty password (the panel then refuses it).
 * @param {object} profile
 * @returns {Promise<object>}
 */
export async function revealProfile(profile) {
  if (!profile || profile.kind !== 'xtream') return profile;
  const known = withClear(profile);
  if (known.password || !profile.passwordProtected) return known;
  const value = profile.passwordProtected;
  try {
    const out = await call(UNPROTECT, { value });
    const text = out && typeof out.text === 'string' ? out.text : '';
    revealed.set(value, text);
    if (text) clearPasswords.set(profile.id, text);
    return { ...profile, password: text };
  } catch {
    return { ...profile, password: '' };
  }
}

/**
 * Stores protected every Xtream password still saved in clear (records from before protection),
 * and waits for protections under way. Does nothing where the host cannot protect.
 * @returns {Promise<number>} how many passwords are now stored protected by this call
 */
export async function protectSavedPasswords() {
  await Promise.all([...protecting.values()]);
  let n = 0;
  for (const p of list(settings.read())) {
    if (!p || p.kind !== 'xtream' || typeof p.password !== 'string' || !p.password || p.passwordProtected) continue;
    if (protectionUsable === false) break;
    clearPasswords.set(p.id, p.password);
    await protectAndStore(p.id, p.password);
    if (protectionUsable) n++;
  }
  return n;
}

/** Removes a profile; the first remaining one becomes active when it was the active one. */
export function removeProfile(id) {
  clearPasswords.delete(id);
  settings.update((r) => {
    const profiles = list(r).filter((p) => !p || p.id !== id);
    r.profiles = profiles;
    if (r.activeProfileId === id) r.activeProfileId = profiles.length ? profiles[0].id : null;
    return r;
  });
}

export function setActiveProfile(id) {
  settings.update((r) => {
    r.activeProfileId = id;
    return r;
  });
}

/* ---------- favourites ---------- */

const itemKey = (item) => `${item.kind}:${item.id}`;

function mapOf(v) {
  return v && typeof v === 'object' && !Array.isArray(v) ? v : {};
}

export function isFavourite(item) {
  return Object.prototype.hasOwnProperty.call(mapOf(settings.read().favourites), itemKey(item));
}

/** @returns {boolean} true when the item is now a favourite */
export function toggleFavourite(item) {
  let now = false;
  settings.update((r) => {
    const fav = { ...mapOf(r.favourites) };
    const key = itemKey(item);
    if (Object.prototype.hasOwnProperty.call(fav, key)) delete fav[key];
    else {
      fav[key] = { id: item.id, kind: item.kind, at: Date.now() };
      now = true;
    }
    r.favourites = fav;
    return r;
  });
  return now;
}

/** Favourite records, newest first. */
export function favouriteKeys() {
  return Object.values(mapOf(settings.read().favourites))
    .filter((f) => f && typeof f === 'object')
    .sort((a, b) => (Number(b.at) || 0) - (Number(a.at) || 0));
}

/* ---------- parental control ---------- */

async function pinHash(pin) {
  const bytes = new TextEncoder().encode(PIN_PREFIX + String(pin));
  const digest = await globalThis.crypto.subtle.digest('SHA-256', bytes);
  return [...new Uint8Array(digest)].map((b) => b.toString(16).padStart(2, '0')).join('');
}

function parental(r) {
  const p = r.parental && typeof r.parental === 'object' ? r.parental : {};
  return { pinHash: p.pinHash ?? null, lockedSections: Array.isArray(p.lockedSections) ? p.lockedSections : [] };
}

export async function setPin(pin) {
  const hash = await pinHash(pin);
  settings.update((r) => {
    r.parental = { ...parental(r), pinHash: hash };
    return r;
  });
}

export async function checkPin(pin) {
  const stored = parental(settings.read()).pinHash;
  if (!stored) return true;
  return (await pinHash(pin)) === stored;
}

export function hasPin() {
  return !!parental(settings.read()).pinHash;
}

/** Removing the PIN removes every lock too. */
export function clearPin() {
  settings.update((r) => {
    r.parental = { pinHash: null, lockedSections: [] };
    return r;
  });
}

export function lockedSections() {
  return parental(settings.read()).lockedSections;
}

/** @returns {boolean} true when `name` is now locked */
export function toggleSectionLock(name) {
  let now = false;
  settings.update((r) => {
    const p = parental(r);
    const locked = p.lockedSections.filter((n) => n !== name);
    if (locked.length === p.lockedSections.length) {
      locked.push(name);
      now = true;
    }
    r.parental = { ...p, lockedSections: locked };
    return r;
  });
  return now;
}

const ADULT_WORDS = /(?<![A-Za-z0-9_])(?:adult|xxx|porn|erotic)(?![A-Za-z0-9_])/i;
const ADULT_18 = /(?<![A-Za-z0-9_])18\+/;

/** Whether a name suggests adult content. */
export function isAdultLabel(label) {
  if (!label) return false;
  const s = String(label);
  return ADULT_WORDS.test(s) || ADULT_18.test(s);
}

/** Whether opening a category (record or bare label) needs the PIN. */
export function isLocked(category) {
  const r = settings.read();
  const p = parental(r);
  if (!p.pinHash) return false;
  const label = typeof category === 'string' ? category : category?.label ?? '';
  const section = typeof category === 'string' ? null : category?.section ?? null;
  if (isAdultLabel(label) || isAdultLabel(section)) return true;
  return p.lockedSections.includes(label) || (section !== null && p.lockedSections.includes(section));
}

/* ---------- sections ---------- */

function names(v) {
  return Array.isArray(v) ? v : [];
}

export function hiddenSections() {
  return names(settings.read().hiddenSections);
}

export function isSectionHidden(name) {
  return hiddenSections().includes(name);
}

function toggleIn(field, name) {
  let now = false;
  settings.update((r) => {
    const cur = names(r[field]);
    const next = cur.filter((n) => n !== name);
    if (next.length === cur.length) {
      next.push(name);
      now = true;
    }
    r[field] = next;
    return r;
  });
  return now;
}

export function toggleSectionHidden(name) {
  return toggleIn('hiddenSections', name);
}

export function pinnedSections() {
  return names(settings.read().pinnedSections);
}

export function toggleSectionPinned(name) {
  return toggleIn('pinnedSections', name);
}

/**
 * Sections without the hidden ones: pinned first in pinned order, then by count, largest first.
 * @param {{ name: string, count: number }[]} sections
 */
export function orderSections(sections) {
  const r = settings.read();
  const hidden = new Set(names(r.hiddenSections));
  const pinned = names(r.pinnedSections);
  const visible = (sections ?? []).filter((s) => !hidden.has(s.name));
  const pinnedOnes = pinned.map((n) => visible.find((s) => s.name === n)).filter(Boolean);
  const rest = visible.filter((s) => !pinned.includes(s.name));
  const indexed = rest.map((s, i) => [s, i]);
  indexed.sort((a, b) => (Number(b[0].count) || 0) - (Number(a[0].count) || 0) || a[1] - b[1]);
  return [...pinnedOnes, ...indexed.map(([s]) => s)];
}

/* ---------- categories ---------- */

function prefsKey(r) {
  return r.activeProfileId ?? '_';
}

export function categoryFlags(kind) {
  const r = settings.read();
  const k = mapOf(mapOf(mapOf(r.catPrefs)[prefsKey(r)])[kind]);
  return { hidden: names(k.hidden).map(String), pinned: names(k.pinned).map(String) };
}

/** @returns {boolean} `on` */
export function setCategoryFlag(kind, catId, flag, on) {
  const id = String(catId);
  settings.update((r) => {
    const all = { ...mapOf(r.catPrefs) };
    const key = prefsKey(r);
    const mine = { ...mapOf(all[key]) };
    const k = { ...mapOf(mine[kind]) };
    const cur = names(k[flag]).map(String).filter((x) => x !== id);
    if (on) cur.push(id);
    k[flag] = cur;
    mine[kind] = k;
    all[key] = mine;
    r.catPrefs = all;
    return r;
  });
  return on;
}

export function clearCategoryFlag(kind, flag) {
  settings.update((r) => {
    const all = { ...mapOf(r.catPrefs) };
    const key = prefsKey(r);
    const mine = { ...mapOf(all[key]) };
    mine[kind] = { ...mapOf(mine[kind]), [flag]: [] };
    all[key] = mine;
    r.catPrefs = all;
    return r;
  });
}

const collator = (() => {
  try {
    return new Intl.Collator(undefined, { sensitivity: 'base', numeric: true });
  } catch {
    return null;
  }
})();

/** Name order: the locale's, ignoring case and accents, numbers by value. */
export function compareLocale(a, b) {
  const x = String(a ?? '');
  const y = String(b ?? '');
  if (collator) return collator.compare(x, y);
  return x < y ? -1 : x > y ? 1 : 0;
}

/**
 * Categories as the viewer wants them: hidden ones out, pinned first, the rest by the chosen sort.
 * @param {string} kind
 * @param {object[]} cats
 * @param {(c: object) => string} [nameOf]
 */
export function arrangeCategories(kind, cats, nameOf = (c) => c?.display || c?.label || '') {
  const { hidden, pinned } = categoryFlags(kind);
  const hide = new Set(hidden);
  const visible = (cats ?? []).filter((c) => !hide.has(String(c.id)));
  const pinnedOnes = pinned.map((id) => visible.find((c) => String(c.id) === id)).filter(Boolean);
  const pinSet = new Set(pinned);
  let rest = visible.filter((c) => !pinSet.has(String(c.id)));
  const choice = sortChoice('categories');
  if (choice === 'az') rest = [...rest].sort((a, b) => compareLocale(nameOf(a), nameOf(b)));
  else if (choice === 'za') rest = [...rest].sort((a, b) => compareLocale(nameOf(b), nameOf(a)));
  return [...pinnedOnes, ...rest];
}

/* ---------- sorting ---------- */

export const SORTS = Object.freeze({
  categories: [
    { id: 'default', label: "Provider's order" },
    { id: 'az', label: 'A to Z' },
    { id: 'za', label: 'Z to A' },
  ],
  live: [
    { id: 'default', label: 'Channel number' },
    { id: 'az', label: 'A to Z' },
    { id: 'za', label: 'Z to A' },
  ],
  vod: [
    { id: 'default', label: "Provider's order" },
    { id: 'added', label: 'Newest added' },
    { id: 'az', label: 'A to Z' },
    { id: 'za', label: 'Z to A' },
    { id: 'rating', label: 'Highest rated' },
    { id: 'year', label: 'Newest year' },
  ],
});

export function sortChoice(what) {
  const saved = mapOf(settings.read().sort)[what];
  return (SORTS[what] ?? []).some((s) => s.id === saved) ? saved : 'default';
}

export function setSortChoice(what, id) {
  settings.update((r) => {
    r.sort = { ...mapOf(r.sort), [what]: id };
    return r;
  });
}

export function sortLabel(what, id) {
  const want = id ?? sortChoice(what);
  const hit = (SORTS[what] ?? []).find((s) => s.id === want);
  return hit ? tr(hit.label) : '';
}

function itemName(i) {
  return i?.sort || i?.title || '';
}

function byName(a, b) {
  const x = itemName(a);
  const y = itemName(b);
  return compareLocale(x, y);
}

/**
 * Items in the chosen order; `default`, unknown choices and empty lists give the list itself.
 * @param {object[]} items
 * @param {string} choice
 */
export function sortItems(items, choice) {
  if (!Array.isArray(items) || !items.length) return items;
  const n = (v) => Number(v) || 0;
  switch (choice) {
    case 'az':
      return [...items].sort(byName);
    case 'za':
      return [...items].sort((a, b) => byName(b, a));
    case 'added':
      return [...items].sort((a, b) => n(b.added) - n(a.added));
    case 'rating':
      return [...items].sort((a, b) => n(b.rating) - n(a.rating) || byName(a, b));
    case 'year':
      return [...items].sort((a, b) => n(b.year) - n(a.year) || byName(a, b));
    default:
      return items;
  }
}

/* ---------- history ---------- */

const HISTORY = ['continueWatching', 'watched', 'recentLive', 'recentVod'];

function kindOf(key, rec) {
  if (rec && typeof rec === 'object' && rec.kind) return String(rec.kind);
  const at = key.indexOf(':');
  return at >= 0 ? key.slice(0, at) : key;
}

/** Distinct remembered items per kind, across the four history maps. */
export function historyCounts() {
  const r = settings.read();
  const seen = { movie: new Set(), series: new Set(), live: new Set() };
  for (const field of HISTORY) {
    for (const [key, rec] of Object.entries(mapOf(r[field]))) {
      const isRecord = field !== 'watched' && rec && typeof rec === 'object';
      const kind = isRecord ? kindOf(key, rec) : kindOf(key, null);
      if (!seen[kind]) continue;
      const at = key.indexOf(':');
      const id = isRecord ? String(rec.seriesId ?? rec.id ?? key.slice(at + 1)) : key.slice(at + 1);
      seen[kind].add(id);
    }
  }
  return { movie: seen.movie.size, series: seen.series.size, live: seen.live.size };
}

/** Forgets one kind's history, or all of it when `kind` is null. */
export function clearHistory(kind) {
  settings.update((r) => {
    for (const field of HISTORY) {
      if (kind === null || kind === undefined) {
        r[field] = {};
        continue;
      }
      const kept = {};
      for (const [key, rec] of Object.entries(mapOf(r[field]))) {
        if (kindOf(key, field === 'watched' ? null : rec) !== kind) kept[key] = rec;
      }
      r[field] = kept;
    }
    return r;
  });
}
