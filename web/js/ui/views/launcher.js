// The TV layout's home: which playlist, whether it is live, how much each
// section holds and when it was last brought up to date. One screen, no scrolling.
import { h } from '../dom.js';
import { icon, brandMark } from '../icons.js';
import { itemName } from '../names.js';
import { tr, trn, countOf, uiLanguage, dateLocale } from '../../core/i18n.js';

const DAY = 86400000;

// Dates follow the interface locale (installed once at start-up).
function fmt(date, opts) { return new Intl.DateTimeFormat(dateLocale(), opts).format(date); }

/** Day, short month and year in the viewer's locale. */
export function shortDate(ms) {
  return fmt(new Date(ms), { day: 'numeric', month: 'short', year: 'numeric' });
}

function hhmm(ms) { return fmt(new Date(ms), { hour: '2-digit', minute: '2-digit' }); }

/** Days until an expiry, rounded to the nearest whole day; null without one. */
export function daysLeft(expiresAt, now = Date.now()) {
  if (!expiresAt) return null;
  return Math.round((Number(expiresAt) - now) / DAY) || 0;
}

function statusLine(account) {
  if (!account) return null;
  const items = [];
  const active = String(account.status || '').toLowerCase() === 'active';
  items.push(h('span', { class: 'l9-stat', 'data-state': active ? 'ok' : 'warn' }, icon(active ? 'check' : 'close'),
    h('span', { dir: 'auto' }, active ? tr('Active') : account.status ? String(account.status) : tr('Inactive'))));
  if (account.expiresAt) {
    const days = daysLeft(account.expiresAt);
    const when = shortDate(account.expiresAt);
    const text = days < 0 ? tr('Expired {when}', { when }) : tr('Expires {when}', { when });
    const extra = days < 0 ? '' : days === 0 ? tr('today') : trn(days, '{n} day left', '{n} days left');
    items.push(h('span', { class: 'l9-stat', 'data-state': days <= 14 ? 'warn' : 'ok' }, icon('clock'),
      h('span', null, text, extra ? h('span', { class: 'l9-sub' }, ' · ' + extra) : null)));
  }
  if (account.maxConnections && account.activeConnections != null) {
    items.push(h('span', { class: 'l9-stat' }, icon('live'),
      h('span', null, tr('{used} of {max} screens in use', { used: account.activeConnections, max: account.maxConnections }))));
  }
  return h('div', { class: 'l9-status' }, items);
}

function badge(updatedAt) {
  if (!updatedAt) return null;
  const d = new Date(updatedAt);
  const today = new Date().toDateString() === d.toDateString();
  const text = today ? tr('Updated {time}', { time: hhmm(updatedAt) })
    : tr('Updated {date}, {time}', { date: fmt(d, { day: 'numeric', month: 'short' }), time: hhmm(updatedAt) });
  return h('span', { class: 'l9-badge' }, icon('clock'), h('span', null, text));
}

/**
 * The TV root.
 * @param {object} ctx
 * @param {{account:object|null, playlistName:string}} opts
 */
export function launcherView(ctx, { account = null, playlistName = '' } = {}) {
  const cat = ctx.catalogue;
  const root = h('div', { class: 'home9 launcher' });
  const clock = h('div', { class: 'l9-clock' }, h('span', { class: 'l9-time', 'data-clock': true }), h('span', { class: 'l9-date', 'data-date': true }));
  const brand = h('div', { class: 'l9-brand' }, brandMark(), h('span', { class: 'l9-word' }, 'Zarvin'));
  const top = h('div', { class: 'l9-top' }, brand, clock);
  root.appendChild(top);
  const info = h('div', { class: 'l9-info' });
  if (playlistName) {
    info.appendChild(h('div', { class: 'l9-playlist' }, icon('playlists'),
      h('span', { class: 'l9-label' }, tr('Current playlist')), h('strong', { dir: 'auto' }, playlistName)));
  }
  const status = statusLine(account);
  if (status) info.appendChild(status);
  root.appendChild(info);
  const footer = h('p', { class: 'l9-footer' }, tr('Zarvin is a media player. It does not include any channels, films or subscriptions.'));

  if (!cat || !cat.ready) {
    root.appendChild(h('div', { class: 'l9-wait' }, h('span', { class: 'l9-spinner', 'aria-hidden': 'true' }),
      h('h2', null, tr('Loading your playlist')), h('p', null, tr('This takes a moment the first time.'))));
    root.appendChild(footer);
    return root;
  }

  const tv = cat.televisionChannels || [];
  const radio = cat.radioStations || [];
  const films = (cat.streams && cat.streams.movie) || [];
  const series = (cat.streams && cat.streams.series) || [];
  const tiles = [
    { id: 'live', glyph: 'live', label: 'Live TV', n: tv.length, none: 'No channels', noun: 'channel' },
    { id: 'movie', glyph: 'films', label: 'Films', n: films.length, none: 'No films', noun: 'film' },
    { id: 'series', glyph: 'series', label: 'Series', n: series.length, none: 'No series', noun: 'series' },
  ];
  if (radio.length > 0) tiles.push({ id: 'radio', glyph: 'radio', label: 'Radio', n: radio.length, none: 'No stations', noun: 'station' });
  const last = ctx.recentChannels ? (ctx.recentChannels(1) || [])[0] : null;
  let cont = null;
  if (ctx.recentItems && ctx.progressFor) {
    cont = (ctx.recentItems('movie', 6) || []).find((it) => (ctx.progressFor(it) || 0) > 0) || null;
  }
  const row = h('div', { class: 'l9-tiles', 'data-focus-group': 'home-tiles', 'data-count': String(tiles.length) });
  for (const t of tiles) {
    let extra = '';
    if (t.id === 'live' && last) extra = tr('Last watched: {title}', { title: itemName(last) });
    if (t.id === 'movie' && cont) extra = tr('Continue: {title}', { title: itemName(cont) });
    const b = h('button', {
      class: 'home9-tile', type: 'button', 'data-focusable': true, 'data-focus-id': 'launch-' + t.id, tabindex: '-1',
      'data-section': t.id, 'data-focus-default': t.id === 'live', 'data-empty': t.n === 0 && t.id !== 'radio',
    },
    h('span', { class: 'l9-glyph' }, icon(t.glyph)),
    h('span', { class: 'l9-name' }, tr(t.label)),
    h('span', { class: 'l9-count' }, t.n === 0 ? tr(t.none) : countOf(t.n, t.noun)),
    extra ? h('span', { class: 'l9-extra', dir: 'auto' }, extra) : null,
    badge(cat.updatedAt));
    b.addEventListener('activate', () => ctx.openSection(t.id));
    row.appendChild(b);
  }
  root.appendChild(row);

  const lang = uiLanguage();
  const fs = ctx.isFullscreen ? ctx.isFullscreen() : false;
  const actions = [
    { id: 'refresh', label: tr('Refresh'), glyph: 'refresh', text: true, run: () => ctx.refresh() },
    { id: 'playlists', label: tr('Playlists'), glyph: 'playlists', text: true, run: () => ctx.go('settings') },
    { id: 'search', label: tr('Search'), glyph: 'search', text: true, run: () => ctx.openSection('search') },
    { id: 'language', label: tr('Language') + ' (' + String((lang && lang.code) || 'en').toUpperCase() + ')', glyph: 'language', text: true, run: (b) => ctx.openLanguagePicker && ctx.openLanguagePicker(b) },
    { id: 'fullscreen', label: fs ? tr('Leave full screen') : tr('Full screen'), glyph: fs ? 'windowed' : 'fullscreen', fs: true, run: () => ctx.setFullscreen(!ctx.isFullscreen()) },
    { id: 'settings', label: tr('Settings'), glyph: 'settings', run: () => ctx.go('settings') },
    { id: 'exit', label: tr('Exit'), glyph: 'power', run: () => ctx.exitApp() },
  ];
  const bar = h('div', { class: 'l9-actions', 'data-focus-group': 'home-actions' });
  for (const a of actions) {
    const b = h('button', {
      class: 'l9-action' + (a.text ? ' l9-action-text' : ''), type: 'button', 'data-focusable': true,
      'data-focus-id': 'launch-' + a.id, tabindex: '-1', 'aria-label': a.label, 'data-fs-toggle': !!a.fs,
      title: a.fs ? a.label + ' (F11)' : a.text ? null : a.label,
    }, icon(a.glyph), a.text ? h('span', null, a.label) : null);
    b.addEventListener('activate', () => a.run(b));
    bar.appendChild(b);
  }
  root.appendChild(bar);
  root.appendChild(footer);
  return root;
}
