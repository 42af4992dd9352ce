// The page's one controller: start-up, the history of views, the view context,
// profiles and their catalogues, the layers above the page and input routing.
import { boot, layoutChoice, setLayoutChoice, layoutFor, exitApp as hostExit } from './platform/index.js';
import { call, send, on as onHost, hostInfo } from './platform/host.js';
import { createPlayer } from './platform/player.js';
import { listen, cancelKeyCapture } from './platform/keys.js';
import { settings, cache } from './core/storage.js';
import { applySubtitleSize } from './core/tracks.js';
import {
  activeProfile, listProfiles, saveProfile, setActiveProfile, isFavourite, favouriteKeys,
  hasPin, checkPin, setPin, isLocked, revealProfile, protectSavedPasswords,
} from './core/profiles.js';
import { Catalogue } from './core/catalogue.js';
import { demoProfile } from './core/demo.js';
import { tr, applyDocumentLanguage, installLocaleDefaults } from './core/i18n.js';
import { FocusManager } from './ui/focus.js';
import { createLayers } from './ui/layers.js';
import { buildTvChrome } from './ui/tvchrome.js';
import { icon } from './ui/icons.js';
import { signInView, offlineView, comingView } from './ui/views.js';
import { launcherView } from './ui/views/launcher.js';
import { desktopHomeView } from './ui/desktop/home.js';
import { buildDesktopShell } from './ui/desktop/shell.js';
import { menuOpen, closeMenu } from './ui/desktop/menu.js';
import { openLanguagePicker } from './ui/picker.js';

const NAV = [
  { id: 'home', label: 'Home', icon: 'home' },
  { id: 'search', label: 'Search', icon: 'search' },
  { id: 'live', label: 'Live TV', icon: 'live' },
  { id: 'guide', label: 'TV Guide', icon: 'guide' },
  { id: 'movie', label: 'Films', icon: 'films' },
  { id: 'series', label: 'Series', icon: 'series' },
  { id: 'radio', label: 'Radio', icon: 'radio' },
];
const NAV_UTIL = [{ id: 'settings', label: 'Settings', icon: 'settings' }];
const CLOCK_MS = 20000;
const UNLOCK_MS = 15 * 60 * 1000;

let caps = null;
let DESK = true;
let ROOT = 'home';
let els = null;
let focus = null;
let player = null;
let desk = null; // the desktop frame
let tvHead = null;
let openSerial = 0;

const state = {
  catalogue: null,
  stack: [],
  crumb: '',
  sectionSearch: null,
  textEntry: false,
  query: '',
  liveSel: {},
  groups: null,
  groupsFor: null,
  resumed: false,
  unlockedUntil: 0,
  fullscreen: false,
  playing: null,
  previewing: false,
  lastPointer: { el: null, at: 0 },
  lastTouch: 0,
};

/* ---------- router ---------- */

function current() { return state.stack.length ? state.stack[state.stack.length - 1] : null; }

function go(name, params = {}, replace = false) {
  if (replace && state.stack.length) state.stack.pop();
  state.stack.push({ name, params });
  render();
}

function back() {
  if (state.stack.length > 1) {
    state.stack.pop();
    render();
    return true;
  }
  return false;
}

function open(item) {
  if (!item) return;
  if (item.kind === 'live' || item.seriesId) { play(item); return; }
  go('detail', { item });
}

function isRoot() { const c = current(); return !!c && c.name === ROOT; }

function sectionLabel(entry) {
  const e = typeof entry === 'string' ? { name: entry, params: {} } : entry || { name: '', params: {} };
  const p = e.params || {};
  switch (e.name) {
    case 'home': case 'launcher': return tr('Home');
    case 'signin': return tr('Playlists');
    case 'pin': return tr('Parental lock');
    case 'offline': return tr('Connection');
    case 'live': return p.mode === 'radio' ? tr('Radio') : tr('Live TV');
    case 'guide': return tr('Live TV');
    case 'browse': return p.kind === 'movie' ? tr('Films') : p.kind === 'series' ? tr('Series') : tr('Browse');
    case 'detail': {
      const k = p.item && p.item.kind;
      return k === 'series' ? tr('Series') : k === 'live' ? tr('Live TV') : tr('Films');
    }
    case 'search': return tr('Search');
    case 'settings': case 'controls': case 'categories': return tr('Settings');
    default: return '';
  }
}

function buildView(entry) {
  const c = ctx();
  const p = entry.params;
  const profile = activeProfile();
  switch (entry.name) {
    case 'launcher': return launcherView(c, { account: accountOf(), playlistName: profile ? profile.name || '' : '' });
    case 'home': return desktopHomeView(c, { account: accountOf() });
    case 'offline': return offlineView(c, p, retryOpen);
    case 'signin': return signInView(c);
    case 'live': case 'browse': case 'search': case 'detail': case 'guide':
    case 'settings': case 'controls': case 'categories': case 'pin':
      return comingView(c, entry.name, p);
    default: return document.createTextNode('');
  }
}

function accountOf() { return state.catalogue ? state.catalogue.account || null : null; }

function render() {
  const entry = current();
  if (!entry) return;
  closeDropdown({ quiet: true });
  closeDialog({ quiet: true });
  markNav(entry.name, entry.params);
  state.textEntry = entry.name === 'search' && !DESK;
  state.crumb = '';
  state.sectionSearch = null;
  cancelKeyCapture();
  const view = buildView(entry);
  els.content.replaceChildren(view);
  if (focus.trap && !focus.trap.isConnected) focus.trap = null;
  els.content.setAttribute('data-view', entry.name);
  els.app.setAttribute('data-view', entry.name);
  if (DESK) desk.update(entry.name);
  else tvHead.update(entry.name, {
    entry, depth: state.stack.length, label: sectionLabel(entry), crumb: state.crumb, profile: activeProfile(), account: accountOf(),
  });
  const preferred = els.content.querySelector('[data-focus-default]') || els.content.querySelector('[data-focusable]');
  if (DESK && entry.name === 'search' && desk && document.activeElement === desk.searchInput) {
    focus.reset(preferred);
    desk.searchInput.focus();
  } else {
    focus.reset(preferred);
  }
  if (entry.name === 'detail' && !entry.params.info) hydrateDetail(entry);
  if (entry.name !== 'live') stopPreview();
  tickClock();
}

function hydrateDetail(entry) {
  const item = entry.params.item;
  const cat = state.catalogue;
  if (!item || !cat || !cat.client) return;
  requestAnimationFrame(async () => {
    try {
      const info = item.kind === 'series' ? await cat.client.seriesInfo(item.id) : await cat.client.movieInfo(item.id);
      const now = current();
      if (now === entry && now.params.item === item) {
        entry.params.info = info || {};
        render();
      }
    } catch { /* the page is useful without it */ }
  });
}

function markNav(name, params) {
  let key = name;
  if (name === 'browse') key = params.kind;
  else if (name === 'live') key = params.mode === 'radio' ? 'radio' : 'live';
  else if (name === 'guide') key = 'live';
  else if (name === 'launcher') key = 'home';
  else if (name === 'controls' || name === 'categories') key = 'settings';
  else if (name === 'detail') {
    const k = params.item && params.item.kind;
    key = k === 'series' ? 'series' : k === 'live' ? 'live' : 'movie';
  }
  const noRadio = !hasRadio();
  for (const el of document.querySelectorAll('[data-nav]')) {
    el.toggleAttribute('data-current', el.getAttribute('data-nav') === key);
    if (el.getAttribute('data-nav') === 'radio') el.hidden = noRadio;
  }
}

function hasRadio() {
  const cat = state.catalogue;
  try { return !!(cat && cat.radioStations && cat.radioStations.length); } catch { return false; }
}

function openSection(id) {
  const entry = current();
  if (!DESK && id === 'search' && state.sectionSearch) {
    closeMenu();
    state.sectionSearch.toggle();
    return;
  }
  let from = null;
  if (entry) {
    if (entry.name === 'browse') from = entry.params.kind || null;
    else if (entry.name === 'live') from = entry.params.mode || 'live';
    else if (entry.name === 'guide') from = 'live';
  }
  state.stack = id === 'home' ? [] : [{ name: ROOT, params: {} }];
  closeMenu();
  if (id === 'home') go(ROOT);
  else if (id === 'live' || id === 'guide') go(id === 'guide' || liveViewChoice() === 'guide' ? 'guide' : 'live');
  else if (id === 'radio') go('live', { mode: 'radio' });
  else if (id === 'movie' || id === 'series') go('browse', { kind: id });
  else if (id === 'search' && !DESK) go('search', { from });
  else go(id);
}

function liveViewChoice() { return settings.read().liveView === 'guide' ? 'guide' : 'list'; }

function switchLive(which) {
  const target = which === 'guide' ? 'guide' : 'live';
  settings.update((s) => { s.liveView = which === 'guide' ? 'guide' : 'list'; return s; });
  const entry = current();
  if (entry && entry.name === target && !(target === 'live' && entry.params.mode === 'radio')) return;
  stopPreview();
  const replace = !!entry && (entry.name === 'live' || entry.name === 'guide');
  go(target, { category: state.liveSel.category || null, channel: state.liveSel.channel || null }, replace);
}

function setCrumb(text) {
  state.crumb = text || '';
  if (DESK) desk.setCrumb(state.crumb);
  else if (tvHead) tvHead.setCrumb(state.crumb);
}

/* ---------- profiles and catalogues ---------- */

function forgetGroups() { state.groups = null; state.groupsFor = null; }

function onProgressFor(cat) {
  return (stage) => {
    if (state.catalogue !== cat) return; // a late report from a catalogue no longer shown
    if (stage === 'ready' || stage === 'cache' || stage === 'complete') {
      forgetGroups();
      if (isRoot()) { refreshRoot(); resumeLastChannel(); }
      else markNav(current().name, current().params);
      if (DESK) desk.paintAccount();
    }
  };
}

async function openProfile(saved) {
  const serial = ++openSerial;
  const profile = await revealProfile(saved);
  if (serial !== openSerial) return;
  let cat;
  try {
    cat = new Catalogue(profile);
  } catch (err) {
    state.stack = [];
    go('offline', { message: (err && err.message) || '' });
    return;
  }
  state.catalogue = cat;
  forgetGroups();
  state.stack = [];
  go(ROOT);
  try {
    await cat.load(onProgressFor(cat));
  } catch (err) {
    if (serial !== openSerial) return;
    let saved = false;
    try { saved = await cat.useSavedCopy(); } catch { saved = false; }
    if (serial !== openSerial) return;
    if (saved) {
      go(ROOT, {}, true);
      toast(tr('Could not reach your provider. Showing the list saved last time.'));
      resumeLastChannel();
    } else {
      state.stack = [];
      go('offline', { message: (err && err.message) || '' });
    }
    return;
  }
  if (serial !== openSerial) return;
  if (isRoot()) refreshRoot();
  reportMissing();
  resumeLastChannel();
}

function retryOpen() {
  const p = activeProfile();
  if (p) openProfile(p);
}

function refreshRoot() {
  const ring = document.querySelector('.is-focused');
  const id = ring && els.content.contains(ring) ? ring.getAttribute('data-focus-id') : null;
  go(ROOT, {}, true);
  if (id) {
    const again = els.content.querySelector('[data-focus-id="' + CSS.escape(id) + '"]');
    if (again) focus.focus(again, { scroll: false });
  }
}

function reportMissing() {
  const cat = state.catalogue;
  const missing = (cat && cat.missing) || [];
  if (!missing.length) return;
  let msg;
  if (missing.length >= 2) msg = tr('Your provider did not send the films or series lists this time. Everything else is ready.');
  else if (missing[0] === 'films') msg = tr('Your provider did not send the films list this time. Everything else is ready.');
  else msg = tr('Your provider did not send the series list this time. Everything else is ready.');
  setTimeout(() => toast(msg), 1500);
}

function startMode() {
  const v = settings.read().startWith;
  return v === 'live' || v === 'home' ? v : 'live';
}

function setStartMode(value) {
  settings.update((s) => { s.startWith = value; return s; });
}

function resumeLastChannel() {
  if (state.resumed || DESK || startMode() !== 'live') return;
  const cat = state.catalogue;
  if (!cat || !cat.ready) return;
  state.resumed = true;
  if (state.playing) return;
  const ch = recentChannels(1)[0];
  if (ch) play(ch, { list: allChannels(), group: '__all', auto: true });
}

async function loadFresh(saved) {
  const cat = new Catalogue(await revealProfile(saved));
  await cat.load(() => {});
  return cat;
}

async function connect(draft) {
  // The id goes back on the draft, so a second try from the same form replaces this
  // profile rather than saving another copy of it.
  draft.id = saveProfile({ ...draft });
  await openConnected();
}

async function tryDemo() {
  saveProfile(demoProfile());
  await openConnected();
}

/** Loads the profile just saved from its provider and lands on the root screen. */
async function openConnected() {
  const cat = await loadFresh(activeProfile());
  openSerial++;
  state.catalogue = cat;
  state.stack = [];
  forgetGroups();
  go(ROOT);
  toast(tr('Playlist connected'));
  reportMissing();
}

function chooseProfile(profile) {
  if (!profile) return;
  setActiveProfile(profile.id);
  openProfile(activeProfile() || profile);
}

async function refresh() {
  const cat = state.catalogue;
  if (!cat || typeof cat.load !== 'function') return;
  toast(tr('Refreshing catalogue'));
  try {
    await cat.load(onProgressFor(cat), { force: true });
    if (state.catalogue !== cat) return;
    state.epgCache = new Map();
    forgetGroups();
    toast(tr('Catalogue up to date'));
    reportMissing();
    state.stack = [];
    go(ROOT);
  } catch (err) {
    toast((err && err.message) || tr('Refresh failed.'));
  }
}

async function clearCache() {
  const p = activeProfile();
  if (p) await cache.drop(p.id);
  state.epgCache = new Map();
  toast(tr('Cached catalogue cleared'));
}

/* ---------- parental gate ---------- */

function unlock() {
  if (!hasPin() || state.unlockedUntil > Date.now()) return Promise.resolve(true);
  return new Promise((resolve) => {
    go('pin', {
      title: tr('Enter your PIN'),
      subtitle: tr('This section is locked.'),
      onDone: async (entry) => {
        if (!(await checkPin(entry))) return false;
        state.unlockedUntil = Date.now() + UNLOCK_MS;
        back();
        resolve(true);
        return true;
      },
    });
  });
}

function changePin() {
  const confirm = (first) => go('pin', {
    title: tr('Confirm your PIN'),
    subtitle: tr('Enter the same four digits again.'),
    failure: tr('Those two PINs did not match. Try again.'),
    onDone: async (entry) => {
      if (entry !== first) return false;
      await setPin(entry);
      state.unlockedUntil = Date.now() + UNLOCK_MS;
      state.stack = state.stack.filter((e) => e.name !== 'pin');
      go('settings');
      toast(tr('PIN saved'));
      return true;
    },
  });
  const choose = (title, subtitle) => go('pin', { title, subtitle, onDone: (entry) => { confirm(entry); return true; } });
  if (hasPin()) {
    go('pin', {
      title: tr('Enter your current PIN'),
      subtitle: tr('Confirm it is you before changing it.'),
      onDone: async (entry) => {
        if (!(await checkPin(entry))) return false;
        choose(tr('Choose a new PIN'), tr('Four digits.'));
        return true;
      },
    });
  } else {
    choose(tr('Choose a PIN'), tr('Four digits. You will need it to open locked sections.'));
  }
}

/* ---------- playback (placed in a later step; records are read here) ---------- */

function play(item, opts = {}) {
  // The player arrives with playback; until then a viewer who asked is told so.
  if (item && !opts.auto) toast(tr('Playback is not available yet.'));
}
function playCatchUp() { play({}); }
function preview() {}
function stopPreview() { state.previewing = false; }
function isPreviewing() { return false; }
function loadEpg() { return Promise.resolve([]); }
function cancelBulkEpg() {}
function epgShift() {
  const p = activeProfile();
  const m = settings.read().epgShift || {};
  return (p && Number(m[p.id])) || 0;
}
function setEpgShift(minutes) {
  const p = activeProfile();
  if (!p) return;
  settings.update((s) => {
    s.epgShift = s.epgShift || {};
    if (minutes) s.epgShift[p.id] = minutes; else delete s.epgShift[p.id];
    return s;
  });
}

function byKey() {
  const cat = state.catalogue;
  try { return (cat && cat.byKey) || new Map(); } catch { return new Map(); }
}

function allChannels() {
  const cat = state.catalogue;
  if (!cat || !cat.streams) return [];
  const live = cat.streams.live || [];
  return live.filter((ch) => !isLocked(cat.categoryById ? cat.categoryById('live', ch.categoryId) || '' : ''));
}

function channelNumber(ch) {
  if (!ch) return 0;
  if (typeof ch.number === 'number' && ch.number > 0) return ch.number;
  const i = allChannels().indexOf(ch);
  return i >= 0 ? i + 1 : 0;
}

function recentItems(kind, limit = 40) {
  const s = settings.read();
  const map = kind === 'live' ? s.recentLive || {} : s.recentVod || {};
  const keys = byKey();
  return Object.entries(map)
    .filter(([, r]) => r && r.kind === kind)
    .sort((a, b) => (b[1].at || 0) - (a[1].at || 0))
    .map(([k]) => keys.get(k))
    .filter(Boolean)
    .slice(0, limit);
}

function recentChannels(limit = 12) {
  const all = new Set(allChannels());
  return recentItems('live', 40).filter((ch) => all.has(ch)).slice(0, limit);
}

function favouriteItems(kind) {
  const keys = byKey();
  return favouriteKeys().filter((f) => !kind || f.kind === kind).map((f) => keys.get(f.kind + ':' + f.id)).filter(Boolean);
}

function playbackRecords() { return settings.read().continueWatching || {}; }
function watchedAt(item) { return item ? (settings.read().watched || {})[item.kind + ':' + item.id] || 0 : 0; }
function progressFor(item) {
  if (!item) return 0;
  const r = playbackRecords()[item.kind + ':' + item.id];
  return r && typeof r.progress === 'number' ? r.progress : 0;
}

function withExtras(base) {
  const extra = new Map();
  const lookup = {
    get: (k) => (extra.has(k) ? extra.get(k) : base.get(k)),
    set: (k, v) => { extra.set(k, v); return lookup; },
    has: (k) => extra.has(k) || base.has(k),
  };
  return lookup;
}

function continueItems(lookup) {
  const keys = lookup || byKey();
  return Object.entries(playbackRecords())
    .sort((a, b) => (b[1].at || 0) - (a[1].at || 0))
    .map(([k, r]) => {
      if (!r.seriesId) return keys.get(k);
      const show = keys.get('series:' + r.seriesId);
      if (!show) return null;
      const code = 'S' + (r.season || 0) + ' E' + (r.episode || 0);
      return {
        ...show, kind: 'series', id: String(r.id), seriesId: r.seriesId, seriesTitle: show.title,
        season: r.season, episode: r.episode, episodeName: r.name || '', title: show.title,
        subtitle: r.name ? code + ' · ' + r.name : code, containerExtension: r.ext || show.containerExtension,
      };
    })
    .filter(Boolean);
}

/* ---------- full screen ---------- */

function isFullscreen() { return state.fullscreen; }

function setFullscreen(on) {
  call('window.fullscreen', { on: !!on }).then((r) => {
    if (r && typeof r.on === 'boolean') paintFullscreen(r.on);
  }).catch(() => {});
}

function toggleFullscreen() { setFullscreen(!state.fullscreen); }

function paintFullscreen(on) {
  state.fullscreen = !!on;
  document.documentElement.toggleAttribute('data-fullscreen', state.fullscreen);
  if (DESK && desk) desk.paintWindow(state.fullscreen);
  for (const b of document.querySelectorAll('.l9-action[data-fs-toggle]')) {
    const label = on ? tr('Leave full screen') : tr('Full screen');
    b.setAttribute('aria-label', label);
    b.title = label + ' (F11)';
    b.replaceChildren(icon(on ? 'windowed' : 'fullscreen'));
  }
  if (tvHead) tvHead.paintFullscreen(state.fullscreen);
}

/* ---------- layers ---------- */

let layers = null;
const openDialog = (panel, opts) => layers.openDialog(panel, opts);
const closeDialog = (opts) => layers.closeDialog(opts);
const openDropdown = (panel, opts) => layers.openDropdown(panel, opts);
const closeDropdown = (opts) => layers.closeDropdown(opts);
const toast = (message) => layers.toast(message);

/* ---------- input ---------- */

function isTextField(t) {
  return !!t && (t.tagName === 'INPUT' || t.tagName === 'TEXTAREA' || t.isContentEditable);
}

const ARROWS = new Set(['left', 'right', 'up', 'down']);

function handleAction(action, event) {
  const code = event ? event.keyCode : 0;
  if (event && isTextField(event.target) && code !== 27) return false;
  if (DESK) document.documentElement.setAttribute('data-keyboard', '');
  if (layers.dropdown) {
    if (action === 'back' || action === 'exit') closeDropdown();
    else if (action === 'up' || action === 'down') focus.move(action);
    else if (action === 'enter') {
      if (!(code === 32 && layers.typingInDropdown())) focus.enter();
    }
    return true;
  }
  if (!DESK && action === 'fullscreen') { toggleFullscreen(); return true; }
  if (els.player.hasAttribute('data-active')) {
    if (action === 'back' || action === 'stop') { els.player.removeAttribute('data-active'); return true; }
    return true;
  }
  if (layers.dialog) {
    if (action === 'back' || action === 'exit') closeDialog();
    else if (ARROWS.has(action)) focus.move(action);
    else if (action === 'enter') focus.enter();
    return true;
  }
  if (state.textEntry && event) {
    if ((code === 8 || code === 32) && !isTextField(event.target)) { event.preventDefault(); return false; }
    if (event.ctrlKey || event.metaKey) return false;
  }
  if (DESK) {
    const r = handleDesktopKey(action, event);
    if (r !== undefined) return r;
  }
  if (ARROWS.has(action)) { focus.move(action); return true; }
  switch (action) {
    case 'enter': focus.enter(); return true;
    case 'search':
      if (state.sectionSearch) state.sectionSearch.toggle(); else go('search');
      return true;
    case 'favourite':
      if (focus.current) focus.current.dispatchEvent(new CustomEvent('favourite', { bubbles: true }));
      return true;
    case 'guide': {
      const e = current();
      if (e && e.name === 'live' && e.params.mode !== 'radio') switchLive('guide');
      else if (!e || e.name !== 'guide') go('guide');
      return true;
    }
    case 'channellist': openSection('live'); return true;
    case 'lastchannel': return true;
    case 'home': openSection('home'); return true;
    case 'back': case 'exit':
      if (state.sectionSearch && state.sectionSearch.isOpen()) { state.sectionSearch.close(); return true; }
      if (back()) return true;
      if (state.fullscreen) setFullscreen(false);
      return true;
    default: return false;
  }
}

function handleDesktopKey(action, event) {
  if (menuOpen()) {
    if (action === 'back') closeMenu();
    else if (ARROWS.has(action)) focus.move(action);
    else if (action === 'enter') focus.enter();
    return true;
  }
  if (event && desk && event.target === desk.searchInput && action === 'back') {
    if (desk.searchInput.value) { desk.searchInput.value = ''; desktopSearch(''); }
    else desk.searchInput.blur();
    return true;
  }
  if (action === 'back' || action === 'exit') {
    if (!back() && state.fullscreen) setFullscreen(false);
    return true;
  }
  if (action === 'search') { desk.focusSearch(); return true; }
  if (action === 'fullscreen') { toggleFullscreen(); return true; }
  if (action === 'mute' || action === 'info' || action === 'playpause' || action === 'stop') return false;
  return undefined;
}

function desktopShortcuts(e) {
  const mod = e.ctrlKey || e.metaKey;
  if (mod && !e.altKey && (e.keyCode === 75 || e.keyCode === 70)) {
    e.preventDefault();
    e.stopImmediatePropagation();
    if (!els.player.hasAttribute('data-active')) desk.focusSearch();
    return;
  }
  if (e.altKey && !mod && e.keyCode === 13) {
    e.preventDefault();
    e.stopImmediatePropagation();
    toggleFullscreen();
  }
}

function desktopSearch(query, { commit = false } = {}) {
  state.query = query;
  const e = current();
  if (e && e.name === 'search') {
    e.params.query = query;
    render();
    if (!commit) desk.searchInput.focus();
  } else if (String(query).trim()) {
    go('search', { query });
    if (!commit) desk.searchInput.focus();
  }
  if (commit) {
    desk.searchInput.blur();
    const first = els.content.querySelector('.dsearch [data-focusable]') || els.content.querySelector('[data-focusable]');
    if (first) focus.focus(first);
  }
}

function activateFromPointer(e) {
  document.documentElement.removeAttribute('data-keyboard');
  const target = e.target && e.target.closest ? e.target.closest('[data-focusable]') : null;
  if (!target) return;
  if (target.hasAttribute('data-disabled')) return;
  const now = Date.now();
  if (state.lastPointer.el === target && now - state.lastPointer.at < 500) return;
  state.lastPointer = { el: target, at: now };
  focus.focus(target, { scroll: false });
  target.dispatchEvent(new CustomEvent('activate', { bubbles: true, detail: { pointer: true } }));
}

function installPointer() {
  for (const host of [els.app, els.player]) {
    host.addEventListener('pointerup', (e) => {
      if (e.pointerType !== 'touch') return;
      state.lastTouch = Date.now();
      activateFromPointer(e);
    });
    host.addEventListener('click', (e) => {
      if (Date.now() - state.lastTouch < 800) return;
      if (isTextField(e.target)) return;
      activateFromPointer(e);
    });
  }
}

/* ---------- clock ---------- */

function tickClock() {
  const now = new Date();
  let time;
  let date;
  try {
    time = new Intl.DateTimeFormat(navigator.language || undefined, { hour: '2-digit', minute: '2-digit' }).format(now);
    date = new Intl.DateTimeFormat(navigator.language || undefined, { weekday: 'long', day: 'numeric', month: 'long' }).format(now);
  } catch {
    time = new Intl.DateTimeFormat(undefined, { hour: '2-digit', minute: '2-digit' }).format(now);
    date = new Intl.DateTimeFormat(undefined, { weekday: 'long', day: 'numeric', month: 'long' }).format(now);
  }
  if (els.clock) els.clock.textContent = time;
  if (els.sideClock) els.sideClock.textContent = time;
  for (const el of document.querySelectorAll('[data-clock]')) el.textContent = time;
  for (const el of document.querySelectorAll('[data-date]')) el.textContent = date;
}

/* ---------- the view context ---------- */

function focusFirstIn(container, preferred) {
  if (preferred && container && container.contains(preferred)) return focus.focus(preferred);
  const first = container && [...container.querySelectorAll('[data-focusable]')].find((el) => el.getBoundingClientRect().width > 0);
  return first ? focus.focus(first) : null;
}

function ctx() {
  return {
    catalogue: state.catalogue,
    followFocus: false,
    desktop: DESK,
    platform: caps.platform,
    keyboardControls: true,
    hostInfo,
    canConfigurePlayer: !!(player && player.configure),
    menuFocus: focus,
    go, back, open, openSection, setCrumb,
    toast, openDialog, closeDialog, openDropdown, closeDropdown,
    openLanguagePicker: (anchor) => openLanguagePicker(ctx(), anchor),
    focusFirstIn,
    focusElement: (el) => focus.focus(el),
    revalidateFocus: (preferred) => focus.revalidate(preferred),
    refocus: () => focus.reset(els.content.querySelector('[data-focus-default]')),
    setSectionSearch: (s) => { state.sectionSearch = s || null; },
    noteLive: (o) => { Object.assign(state.liveSel, o || {}); },
    exitApp: () => hostExit(),
    openLogs: () => send('app.openLogs'),
    openExternal: (url) => send('app.openExternal', { url }),
    play, playCatchUp, preview, stopPreview, isPreviewing,
    loadEpg, cancelBulkEpg, epgShift, setEpgShift,
    channelNumber, allChannels, recentChannels,
    progressFor, playbackRecords, watchedAt, continueItems, withExtras,
    favouriteItems, recentItems, isFavourite,
    configurePlayer: (prefs) => { if (player && player.configure) player.configure(prefs); },
    setSubtitleSize: (id) => applySubtitleSize(player, id),
    isFullscreen, setFullscreen,
    connect, tryDemo, chooseProfile, refresh, clearCache,
    unlock, changePin,
    startMode, setStartMode,
    layoutChoice, setLayoutChoice, layoutFor,
  };
}

/* ---------- start-up ---------- */

function handles() {
  const $ = (sel) => document.querySelector(sel);
  return {
    app: $('.app'), sidebar: $('.sidebar'), shell: $('.shell'), brand: $('.brand'), content: $('#content'),
    clock: $('.clock'), player: $('#player'), playerSurface: $('#player-surface'), playerTitle: $('#player-title'),
    playerBadges: $('#player-badges'), scrub: $('#scrub i'), elapsed: $('#elapsed'), remaining: $('#remaining'),
    toast: $('#toast'), sideClock: null, tvHead: null,
  };
}

function start() {
  tickClock();
  setInterval(tickClock, CLOCK_MS);
  const profile = activeProfile();
  if (!profile) {
    go('signin');
    // The sample catalogue only sits behind sign-in; it loads after the form is up.
    import('./fixtures/index.js')
      .then((m) => { if (!activeProfile() && !state.catalogue) state.catalogue = m.demoCatalogue(); })
      .catch((err) => console.error('sample catalogue:', err));
  } else {
    openProfile(profile);
  }
  // Logins saved before the host could protect them are protected now.
  protectSavedPasswords().catch(() => {});
}

/** Start the page: layout, focus, keys, the chrome, then the active profile. */
export function main() {
  applyDocumentLanguage();
  installLocaleDefaults();
  caps = boot();
  DESK = !caps.tenFoot;
  ROOT = DESK ? 'home' : 'launcher';
  els = handles();
  focus = new FocusManager(els.app);
  layers = createLayers({ container: els.app, content: els.content, toastEl: els.toast, focus });
  try {
    player = createPlayer(els.playerSurface, caps);
    const stored = settings.read().playback;
    if (player && player.configure) player.configure(stored && typeof stored === 'object' ? stored : {});
  } catch (err) {
    console.error('player adapter:', err);
    player = null;
  }
  applySubtitleSize(player);
  const root = document.documentElement;
  root.style.setProperty('--t-catchup', JSON.stringify(tr('catch-up')));
  root.style.setProperty('--t-noguide', JSON.stringify(tr('No guide data')));
  const s = settings.read();
  if (DESK) window.addEventListener('keydown', desktopShortcuts, true);
  listen(caps.platform, handleAction, s.keys);
  installPointer();
  if (DESK) {
    desk = buildDesktopShell(els, {
      nav: NAV.filter((n) => n.id !== 'search' && n.id !== 'guide'),
      util: NAV_UTIL,
      openSection,
      liveView: (v) => switchLive(v),
      back,
      canGoBack: () => state.stack.length > 1,
      current,
      sectionLabel,
      search: desktopSearch,
      crumb: () => state.crumb,
      catalogue: () => state.catalogue,
      activeProfile,
      listProfiles,
      hasPlaylists: () => listProfiles().length > 0,
      chooseProfile,
      addPlaylist: () => go('signin'),
      window: {
        fullscreen: toggleFullscreen,
        minimize: () => send('window.minimize'),
        close: () => send('app.exit'),
      },
      focus,
    });
  } else {
    tvHead = buildTvChrome(els, {
      nav: NAV.filter((n) => n.id !== 'guide'), util: NAV_UTIL, openSection, back, switchLive, toggleFullscreen,
    });
  }
  onHost('window.fullscreen', (d) => paintFullscreen(!!(d && d.on)));
  onHost('app.closing', () => send('app.closeReady'));
  call('window.state').then((r) => { if (r && typeof r.fullscreen === 'boolean') paintFullscreen(r.fullscreen); }).catch(() => {});
  start();
}


// The layers and routing, for pages that open them without a view context.
export { openDialog, closeDialog, openDropdown, closeDropdown, toast, handleAction, desktopSearch, current, go, back };

main();
