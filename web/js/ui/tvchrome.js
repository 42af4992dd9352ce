// The TV layout's chrome: the sidebar rail that opens while it holds focus, and the header
// with Back, the section, Live TV's view switch, the playlist and subscription cards.
import { h } from './dom.js';
import { icon } from './icons.js';
import { shortDate, daysLeft } from './views/launcher.js';
import { tr, trn } from '../core/i18n.js';

const NO_HEAD = new Set(['launcher', 'signin', 'offline', 'pin', 'home']);

/**
 * Builds the sidebar and the header once.
 * @param {Record<string, HTMLElement>} els the controller's element handles (sideClock is set here)
 * @param {{nav:object[], util:object[], openSection:Function, back:Function, switchLive:Function,
 *   toggleFullscreen:Function}} api
 * @returns {{update(view:string, info:{entry:object, depth:number, label:string, crumb:string, profile:object|null, account:object|null}):void,
 *   setCrumb(text:string):void, paintFullscreen(on:boolean):void}}
 */
export function buildTvChrome(els, api) {
  const navItem = (n) => {
    const b = h('button', {
      class: 'side-item', type: 'button', 'data-focusable': true, 'data-focus-id': 'nav-' + n.id, 'data-nav': n.id,
      tabindex: '-1', 'aria-label': tr(n.label), title: tr(n.label), 'data-label': tr(n.label),
    }, h('span', { class: 'side-glyph' }, icon(n.icon)), h('span', { class: 'side-label' }, tr(n.label)),
    h('span', { class: 'side-plate', 'aria-hidden': 'true' }, tr(n.label)));
    b.addEventListener('activate', () => api.openSection(n.id));
    return b;
  };
  const clock = h('div', { class: 'sidebar-clock' });
  els.sideClock = clock;
  els.sidebar.replaceChildren(
    h('div', { class: 'side-brand' }, h('img', { src: 'assets/icon.png', alt: '' }), h('span', { class: 'side-word' }, 'Zarvin')),
    h('div', { class: 'side-group', 'data-focus-group': 'nav-main' }, api.nav.map(navItem)),
    h('div', { class: 'side-spacer' }),
    h('div', { class: 'side-group side-foot', 'data-focus-group': 'nav-util' }, api.util.map(navItem)),
    clock);
  // The rail opens while it holds focus and closes the moment focus moves into the page.
  els.app.addEventListener('focusenter', (e) => {
    els.sidebar.toggleAttribute('data-open', els.sidebar.contains(e.target));
  });

  const backBtn = h('button', { class: 'tvh-back', type: 'button', 'data-focusable': true, 'data-focus-id': 'head-back', tabindex: '-1', 'aria-label': tr('Back (Esc)'), title: tr('Back (Esc)') }, icon('back'));
  backBtn.addEventListener('activate', () => api.back());
  const pill = h('span', { class: 'tvh-pill' });
  const crumb = h('span', { class: 'tvh-crumb', dir: 'auto' });
  const sw = h('div', { class: 'tvh-switch', role: 'tablist', 'aria-label': tr('Live TV view'), 'data-focus-group': 'live-view', 'data-focus-current': true });
  const tabs = ['list', 'guide'].map((v) => {
    const b = h('button', { class: 'tvh-tab', type: 'button', role: 'tab', 'data-focusable': true, 'data-focus-id': 'live-view-' + v, 'data-view': v, tabindex: '-1' }, tr(v === 'list' ? 'List' : 'Guide'));
    b.addEventListener('activate', () => api.switchLive(v));
    sw.appendChild(b);
    return b;
  });
  const playlist = h('div', { class: 'tvh-card tvh-playlist' });
  const status = h('div', { class: 'tvh-card tvh-status' });
  const fs = h('button', { class: 'tvh-fs', type: 'button', 'data-focusable': true, 'data-focus-id': 'head-fullscreen', tabindex: '-1', 'aria-label': tr('Full screen (F11)'), title: tr('Full screen (F11)'), 'data-fs-toggle': true }, icon('fullscreen'));
  fs.addEventListener('activate', () => api.toggleFullscreen());
  const head = h('header', { class: 'tv-head', 'data-focus-region': 'head' },
    backBtn, h('div', { class: 'tvh-left' }, pill, crumb), sw,
    h('div', { class: 'tvh-right' }, playlist, status, fs));
  els.shell.insertBefore(head, els.content);
  els.tvHead = head;

  function update(view, { entry, depth, label, crumb: crumbText, profile, account }) {
    head.hidden = NO_HEAD.has(view);
    if (head.hidden) return;
    backBtn.hidden = depth < 2;
    sw.hidden = !(view === 'guide' || (view === 'live' && entry.params.mode !== 'radio'));
    for (const b of tabs) {
      const on = (b.getAttribute('data-view') === 'guide') === (view === 'guide');
      b.toggleAttribute('data-current', on);
      b.setAttribute('aria-selected', String(on));
    }
    pill.textContent = label;
    crumb.textContent = view === 'detail' && entry.params.item ? String(entry.params.item.title || '') : crumbText;
    playlist.hidden = !profile || !profile.name;
    if (!playlist.hidden) {
      playlist.replaceChildren(h('span', null, tr('Playlist:'), ' ', h('b', { dir: 'auto' }, profile.name)),
        account && account.expiresAt ? h('span', { class: 'tvh-sub' }, tr('Expires {date}', { date: shortDate(account.expiresAt) })) : null);
    }
    status.hidden = !account;
    if (!account) return;
    const active = String(account.status || '').toLowerCase() === 'active';
    const days = daysLeft(account.expiresAt);
    status.setAttribute('data-state', active && (days === null || days > 14) ? 'active' : 'warn');
    const parts = [];
    if (days !== null) parts.push(days < 0 ? tr('Expired') : days === 0 ? tr('Expires today') : trn(days, '{n} day left', '{n} days left'));
    if (account.maxConnections && account.activeConnections != null) parts.push(tr('{used} of {max} screens', { used: account.activeConnections, max: account.maxConnections }));
    status.replaceChildren(icon(active ? 'check' : 'close'),
      h('span', null, h('b', null, active ? tr('Active') : account.status ? String(account.status) : tr('Inactive')),
        parts.length ? h('span', { class: 'tvh-sub' }, parts.join(' · ')) : null));
  }

  return {
    update,
    setCrumb(text) { crumb.textContent = text || ''; },
    paintFullscreen(on) {
      const label = on ? tr('Leave full screen (F11)') : tr('Full screen (F11)');
      fs.replaceChildren(icon(on ? 'windowed' : 'fullscreen'));
      fs.title = label;
      fs.setAttribute('aria-label', label);
    },
  };
}
