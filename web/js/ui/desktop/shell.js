// The desktop frame: a labelled sidebar and a header with the section title,
// the one search box, the playlist chip, a clock and (in full screen) window buttons.
import { h } from '../dom.js';
import { icon, brandMark } from '../icons.js';
import { showMenu } from './menu.js';
import { tr, trn, dateLocale } from '../../core/i18n.js';

const DAY = 86400000;
const SECTION_PAGES = new Set(['home', 'live', 'guide', 'browse', 'settings']);

function fmt(ms, opts) { return new Intl.DateTimeFormat(dateLocale(), opts).format(new Date(ms)); }

/**
 * The chip's state, short line and expiry sentence for an account.
 * @param {object|null} account
 * @param {number} [now]
 */
export function chipState(account, now = Date.now()) {
  if (!account) return { state: 'none', line: '', sentence: '' };
  const status = String(account.status || '');
  const active = status.toLowerCase() === 'active';
  const days = account.expiresAt ? Math.floor((Number(account.expiresAt) - now) / DAY) : null;
  let state = 'ok';
  if (!active || (days !== null && days < 0)) state = 'bad';
  else if (days !== null && days <= 14) state = 'warn';
  let line;
  if (!active) line = status ? status.charAt(0).toUpperCase() + status.slice(1).toLowerCase() : tr('Inactive');
  else if (days === null) line = tr('Active');
  else if (days < 0) line = tr('Expired');
  else if (days === 0) line = tr('Ends today');
  else if (days <= 14) line = trn(days, '{n} day left', '{n} days left');
  else line = tr('Ends {date}', { date: fmt(account.expiresAt, { day: 'numeric', month: 'short' }) });
  if (!active && days === null) { /* the status word alone */ }
  let sentence = '';
  if (account.expiresAt) {
    const when = fmt(account.expiresAt, { weekday: 'long', day: 'numeric', month: 'long', year: 'numeric' });
    const screens = account.maxConnections
      ? '\n' + tr('Screens: {used} of {max} in use', { used: account.activeConnections || 0, max: account.maxConnections }) : '';
    sentence = tr('Subscription ends {when}{screens}', { when, screens });
  }
  return { state, line, sentence };
}

function profileDetail(p, activeId, account) {
  if (p.id !== activeId) return p.kind === 'm3u' ? 'M3U' : 'Xtream';
  if (!account) return p.kind === 'm3u' ? tr('M3U playlist') : tr('Xtream login');
  if (!account.expiresAt) return p.kind === 'm3u' ? tr('M3U playlist') : String(account.status || '');
  if (Number(account.expiresAt) < Date.now()) return tr('Subscription expired');
  return tr('Ends {when}', { when: fmt(account.expiresAt, { day: 'numeric', month: 'short', year: 'numeric' }) });
}

/**
 * Build the desktop sidebar and header.
 * @param {Record<string, HTMLElement>} els the controller's element handles
 * @param {object} api what the controller gives the frame
 */
export function buildDesktopShell(els, api) {
  const side = els.sidebar;
  side.classList.add('dside');
  side.setAttribute('aria-label', tr('Sections'));
  const item = (n) => {
    const b = h('button', {
      class: 'dside-item', type: 'button', 'data-focusable': true, 'data-focus-id': 'nav-' + n.id,
      'data-nav': n.id, title: tr(n.label), tabindex: '-1', 'aria-label': tr(n.label),
    }, h('span', { class: 'dside-glyph' }, icon(n.icon)), h('span', { class: 'dside-label' }, tr(n.label)));
    b.addEventListener('activate', () => api.openSection(n.id));
    return b;
  };
  side.replaceChildren(
    h('div', { class: 'dside-brand' }, h('img', { class: 'dside-icon', src: 'assets/icon.png', alt: '' }), h('span', { class: 'dside-word' }, 'Zarvin')),
    h('div', { class: 'dside-group', 'data-focus-group': 'nav-main' }, api.nav.map(item)),
    h('div', { class: 'dside-spacer' }),
    h('div', { class: 'dside-group', 'data-focus-group': 'nav-util' }, api.util.map(item)));

  const backBtn = h('button', {
    class: 'dhead-btn dhead-back', type: 'button', 'data-focusable': true, 'data-focus-id': 'head-back', tabindex: '-1',
    'aria-label': tr('Back'), title: tr('Back (Esc)'),
  }, icon('back'));
  backBtn.addEventListener('activate', () => api.back());
  const title = h('h1', { class: 'dhead-title' });
  const crumb = h('span', { class: 'dhead-crumb', dir: 'auto' });
  const tabList = h('div', { class: 'dhead-switch', role: 'tablist', 'aria-label': tr('Live TV view'), 'data-focus-group': 'live-view', 'data-focus-current': true });
  const tabs = [['list', 'List', 'List: categories, channels and a preview'], ['guide', 'Guide', 'Guide: every channel against the clock (G)']].map(([v, label, tip]) => {
    const b = h('button', { class: 'dhead-tab', type: 'button', role: 'tab', 'data-focusable': true, 'data-focus-id': 'live-view-' + v, 'data-view': v, title: tr(tip), tabindex: '-1' }, tr(label));
    b.addEventListener('activate', () => api.liveView(v));
    tabList.appendChild(b);
    return b;
  });
  const input = h('input', { class: 'dhead-input', type: 'search', placeholder: tr('Search channels, films and series'), 'aria-label': tr('Search'), autocomplete: 'off', spellcheck: 'false' });
  let searchTimer = 0;
  input.addEventListener('input', () => {
    clearTimeout(searchTimer);
    searchTimer = setTimeout(() => api.search(input.value), 140);
  });
  input.addEventListener('keydown', (e) => {
    if (e.key === 'Enter' || e.key === 'ArrowDown') {
      e.preventDefault();
      e.stopPropagation();
      clearTimeout(searchTimer);
      api.search(input.value, { commit: true });
    }
  });
  const searchBox = h('label', { class: 'dhead-search' }, icon('search'), input, h('kbd', { class: 'dhead-kbd' }, 'Ctrl K'));
  const chipName = h('span', { class: 'chip-name', dir: 'auto' });
  const chipLine = h('span', { class: 'chip-line' });
  const chip = h('button', { class: 'dhead-chip', type: 'button', 'data-focusable': true, 'data-focus-id': 'head-playlist', tabindex: '-1', 'aria-haspopup': 'menu', 'aria-expanded': 'false' },
    h('span', { class: 'chip-dot' }), h('span', { class: 'chip-text' }, chipName, chipLine), icon('chevronDown'));
  chip.addEventListener('activate', () => openPlaylistMenu());
  const clock = h('span', { class: 'dhead-clock', 'data-clock': true });
  const winBtn = (id, glyph, label, extra = {}) => {
    const b = h('button', { class: 'dhead-btn dhead-win', type: 'button', 'data-focusable': true, 'data-focus-id': id, tabindex: '-1', 'aria-label': label, title: label, ...extra }, icon(glyph));
    return b;
  };
  const minBtn = winBtn('head-min', 'minimize', tr('Minimise'), { 'data-fs-only': true });
  const fsBtn = winBtn('head-fs', 'fullscreen', tr('Full screen (F11)'), { 'data-fs-toggle': true });
  const closeBtn = winBtn('head-close', 'close', tr('Close Zarvin'), { 'data-fs-only': true, 'data-danger': true });
  minBtn.addEventListener('activate', () => api.window.minimize());
  fsBtn.addEventListener('activate', () => api.window.fullscreen());
  closeBtn.addEventListener('activate', () => api.window.close());
  const head = h('header', { class: 'dhead', 'data-focus-region': 'head' },
    backBtn,
    h('div', { class: 'dhead-where' }, title, crumb),
    tabList,
    searchBox,
    h('div', { class: 'dhead-end' }, chip, clock, h('div', { class: 'dhead-window', 'data-focus-group': 'head-window' }, minBtn, fsBtn, closeBtn)));
  els.shell.insertBefore(head, els.content);

  function openPlaylistMenu() {
    const active = api.activeProfile();
    const cat = api.catalogue();
    const account = cat && cat.account;
    const items = [{ heading: tr('Playlists') }];
    for (const p of api.listProfiles()) {
      const isActive = !!active && p.id === active.id;
      items.push({
        label: p.name || p.host || p.url || tr('Playlist'),
        detail: profileDetail(p, active && active.id, isActive ? account : null),
        checked: isActive,
        onSelect: () => { if (!isActive) api.chooseProfile(p); },
      });
    }
    items.push({ divider: true });
    items.push({ label: tr('Add a playlist'), onSelect: () => api.addPlaylist() });
    items.push({ label: tr('Manage playlists'), onSelect: () => api.openSection('settings') });
    showMenu(chip, items, { placement: 'below-end', width: 280, focus: api.focus });
  }

  function paintAccount() {
    const p = api.activeProfile();
    chip.hidden = !p;
    if (!p) return;
    const cat = api.catalogue();
    const account = cat && cat.account;
    const s = chipState(account);
    chip.setAttribute('data-state', s.state);
    chipName.textContent = p.name || tr('My playlist');
    chipLine.textContent = s.line;
    chipLine.hidden = !s.line;
    chip.title = [p.name || tr('My playlist'), s.sentence, tr('Click to switch playlist')].filter(Boolean).join('\n');
  }

  let lastView = '';
  function update(view) {
    const cur = api.current();
    const name = view;
    const canBack = api.canGoBack() && !SECTION_PAGES.has(name);
    backBtn.hidden = !canBack;
    head.toggleAttribute('data-back', canBack);
    title.textContent = api.sectionLabel(cur) || tr('Home');
    const showSwitch = name === 'guide' || (name === 'live' && !(cur && cur.params && cur.params.mode === 'radio'));
    tabList.hidden = !showSwitch;
    for (const t of tabs) {
      const on = (t.getAttribute('data-view') === 'guide') === (name === 'guide');
      t.toggleAttribute('data-current', on);
      t.setAttribute('aria-selected', String(on));
    }
    crumb.textContent = name === 'detail' && cur && cur.params.item ? String(cur.params.item.title || '') : api.crumb();
    const bare = name === 'signin' && !api.hasPlaylists();
    els.app.toggleAttribute('data-bare', bare);
    head.hidden = bare;
    side.hidden = bare;
    if (lastView === 'search' && name !== 'search' && document.activeElement !== input) input.value = '';
    lastView = name;
    paintAccount();
  }

  function paintWindow(on) {
    head.toggleAttribute('data-fullscreen', !!on);
    fsBtn.replaceChildren(icon(on ? 'windowed' : 'fullscreen'));
    fsBtn.title = on ? tr('Leave full screen (F11)') : tr('Full screen (F11)');
    fsBtn.setAttribute('aria-label', on ? tr('Leave full screen') : tr('Full screen'));
  }

  return {
    update,
    setCrumb(text) { crumb.textContent = text || ''; },
    paintAccount,
    paintWindow,
    searchInput: input,
    focusSearch() { input.focus(); input.select(); },
    setSearch(value) { if (document.activeElement !== input) input.value = value || ''; },
  };
}
