// Desktop home: live TV first (the channel watched last, your channels), then shelves.
import { h } from '../dom.js';
import { icon } from '../icons.js';
import { rail } from '../render.js';
import { itemName, niceName, initials, tidyName } from '../names.js';
import { tr, countOf } from '../../core/i18n.js';

export const SIDE_CHANNELS = 6;

function logoBox(ch, cls) {
  const box = h('span', { class: cls });
  const name = itemName(ch);
  const fallback = h('span', { class: 'logo-initials' }, initials(name));
  if (ch.logo) {
    const img = h('img', { alt: '', loading: 'lazy', src: ch.logo });
    img.addEventListener('error', () => { img.remove(); box.appendChild(fallback); }, { once: true });
    box.appendChild(img);
  } else box.appendChild(fallback);
  return box;
}

function heroPanel(ctx, last, tvCount) {
  const main = h('div', { class: 'dnow-main', 'data-focus-group': 'home-hero' });
  if (last) {
    const watch = h('button', { class: 'btn', type: 'button', 'data-primary': true, 'data-focus-default': true, 'data-focusable': true, 'data-focus-id': 'home-watch', tabindex: '-1' }, icon('play'), h('span', null, tr('Watch')));
    watch.addEventListener('activate', () => ctx.play(last, { list: ctx.allChannels(), group: '__all' }));
    const guide = h('button', { class: 'btn', type: 'button', 'data-focusable': true, 'data-focus-id': 'home-guide', tabindex: '-1' }, icon('guide'), h('span', null, tr('TV Guide')));
    guide.addEventListener('activate', () => ctx.go('guide', { channel: last }));
    const tag = h('span', { class: 'dnow-tag', 'data-quiet': true }, tr('Last watched'));
    const title = h('h2', { class: 'dnow-title', dir: 'auto' }, itemName(last));
    const times = h('p', { class: 'dnow-times' }, tr('No TV guide for this channel'));
    main.append(h('div', { class: 'dnow-text' }, tag,
      h('p', { class: 'dnow-channel' }, h('span', { dir: 'auto' }, itemName(last)), ' · ', tr('Channel {number}', { number: ctx.channelNumber(last) })),
      title, times, h('div', { class: 'dnow-actions' }, watch, guide)), logoBox(last, 'dnow-logo'));
  } else {
    const openLive = h('button', { class: 'btn', type: 'button', 'data-primary': true, 'data-focus-default': true, 'data-focusable': true, 'data-focus-id': 'home-open-live', tabindex: '-1' }, icon('live'), h('span', null, tr('Open Live TV')));
    openLive.addEventListener('activate', () => ctx.openSection('live'));
    const guide = h('button', { class: 'btn', type: 'button', 'data-focusable': true, 'data-focus-id': 'home-guide', tabindex: '-1' }, icon('guide'), h('span', null, tr('TV Guide')));
    guide.addEventListener('activate', () => ctx.openSection('guide'));
    main.append(h('div', { class: 'dnow-text' },
      h('span', { class: 'dnow-tag', 'data-quiet': true }, tr('Live TV')),
      h('h2', { class: 'dnow-title' }, tr('Pick a channel to start')),
      h('p', { class: 'dnow-lede' }, tr('{count} in your playlist. The one you watch last waits for you here next time.', { count: countOf(tvCount, 'channel') })),
      h('div', { class: 'dnow-actions' }, openLive, guide)),
    h('span', { class: 'dnow-art', 'aria-hidden': 'true' }, icon('live')));
  }
  return main;
}

function sidePanel(ctx, cat, last, account) {
  const seen = new Set(last ? [last] : []);
  const list = [];
  for (const ch of [...ctx.favouriteItems('live'), ...ctx.recentChannels(12)]) {
    if (seen.has(ch)) continue;
    seen.add(ch);
    list.push(ch);
    if (list.length >= SIDE_CHANNELS) break;
  }
  const all = h('button', { class: 'dnow-link', type: 'button', 'data-focusable': true, 'data-focus-id': 'home-all-channels', tabindex: '-1' }, tr('All channels'), icon('chevronRight'));
  all.addEventListener('activate', () => ctx.openSection('live'));
  const side = h('div', { class: 'dnow-side' },
    h('div', { class: 'dnow-side-head' }, h('h3', null, list.length ? tr('Your channels') : tr('Live TV')), all));
  if (list.length) {
    const rows = h('div', { class: 'dnow-rows', 'data-focus-group': 'home-channels' });
    for (const ch of list) {
      const t = tidyName(ch.title);
      const b = h('button', { class: 'dnow-row', type: 'button', 'data-focusable': true, 'data-focus-id': 'home-ch-' + ch.id, tabindex: '-1' },
        h('span', { class: 'dnow-num' }, String(ctx.channelNumber(ch) || '')), logoBox(ch, 'dnow-rowlogo'),
        h('span', { class: 'dnow-rowtext' }, h('span', { class: 'dnow-rowname', dir: t.rtl ? 'rtl' : 'auto' }, itemName(ch))));
      b.addEventListener('activate', () => ctx.play(ch, { list, group: null }));
      rows.appendChild(b);
    }
    side.appendChild(rows);
  } else {
    const stats = h('div', { class: 'dnow-stats', 'data-focus-group': 'home-stats' });
    const loading = !!cat.loadingVod;
    const counts = [
      ['live', 'live', 'Live TV', countOf((cat.televisionChannels || []).length, 'channel')],
      ['movie', 'films', 'Films', loading ? tr('Loading') : countOf(((cat.streams && cat.streams.movie) || []).length, 'film')],
      ['series', 'series', 'Series', loading ? tr('Loading') : countOf(((cat.streams && cat.streams.series) || []).length, 'series')],
    ];
    for (const [id, glyph, label, count] of counts) {
      const b = h('button', { class: 'dnow-stat', type: 'button', 'data-focusable': true, 'data-focus-id': 'home-stat-' + id, tabindex: '-1', 'data-section': id },
        h('span', { class: 'dnow-stat-glyph' }, icon(glyph)), h('span', { class: 'dnow-stat-label' }, tr(label)), h('span', { class: 'dnow-stat-count' }, count));
      b.addEventListener('activate', () => ctx.openSection(id));
      stats.appendChild(b);
    }
    side.appendChild(stats);
    if (account && account.maxConnections) {
      side.appendChild(h('p', { class: 'dnow-note' }, tr('Your subscription allows {count} at once.', { count: countOf(account.maxConnections, 'screen') })));
    }
  }
  return side;
}

function seeAllTarget(id) {
  if (id.startsWith('live-')) return 'live';
  if (/series/.test(id)) return 'series';
  if (/film|movie|top|new/.test(id)) return 'movie';
  return null;
}

function shelf(ctx, r) {
  const live = r.id.startsWith('live-');
  const title = r.id === 'continue' ? tr('Continue watching') : r.id === 'new-films' ? tr('New films') : live ? niceName(r.title) : r.title;
  const el = rail({
    id: r.id, title, items: r.items, shape: live ? 'logo' : 'poster',
    progressFor: ctx.progressFor, favouriteFor: ctx.isFavourite,
  });
  el.classList.add('drail');
  const head = el.querySelector('.rail-title');
  const count = head.querySelector('.rail-count');
  if (count) count.remove();
  const track = el.querySelector('.rail-track');
  const tools = h('div', { class: 'drail-tools' });
  const target = seeAllTarget(r.id);
  if (target) {
    const see = h('button', { class: 'drail-see', type: 'button', 'data-focusable': true, 'data-focus-id': 'see-' + r.id, tabindex: '-1' }, tr('See all'));
    see.addEventListener('activate', () => ctx.openSection(target));
    tools.appendChild(see);
  }
  const arrow = (dir) => {
    const b = h('button', { class: 'drail-arrow', type: 'button', 'aria-label': dir < 0 ? tr('Scroll left') : tr('Scroll right'), title: dir < 0 ? tr('Scroll left') : tr('Scroll right') }, icon(dir < 0 ? 'chevronLeft' : 'chevronRight'));
    b.addEventListener('click', () => track.scrollBy({ left: dir * Math.max(240, track.clientWidth * 0.85), behavior: 'smooth' }));
    return b;
  };
  const left = arrow(-1);
  const right = arrow(1);
  tools.append(left, right);
  const paint = () => {
    const max = track.scrollWidth - track.clientWidth;
    tools.toggleAttribute('data-static', max <= 2);
    left.disabled = track.scrollLeft <= 2;
    right.disabled = track.scrollLeft >= max - 2;
  };
  track.addEventListener('scroll', paint, { passive: true });
  if (typeof ResizeObserver !== 'undefined') new ResizeObserver(paint).observe(track);
  head.appendChild(tools);
  track.addEventListener('activate', (e) => {
    const t = e.target.closest('.tile');
    if (!t) return;
    const item = r.items.find((it) => it.kind + ':' + it.id === t.getAttribute('data-focus-id'));
    if (!item) return;
    if (item.kind === 'live') ctx.play(item, { list: r.items, group: null });
    else ctx.open(item);
  });
  return el;
}

/**
 * The desktop root.
 * @param {object} ctx
 * @param {{account:object|null}} opts
 */
export function desktopHomeView(ctx, { account = null } = {}) {
  const cat = ctx.catalogue;
  const page = h('div', { class: 'dhome', 'data-scroll-page': true });
  if (!cat || !cat.ready) {
    page.appendChild(h('div', { class: 'dhome-wait' }, h('span', { class: 'l9-spinner', 'aria-hidden': 'true' }),
      h('h2', null, tr('Loading your playlist')), h('p', null, tr('The first load takes a moment. After that, Zarvin opens straight away.'))));
    return page;
  }
  const last = ctx.recentChannels(1)[0] || null;
  const tvCount = (cat.televisionChannels || []).length;
  page.appendChild(h('section', { class: 'dnow' }, heroPanel(ctx, last, tvCount), sidePanel(ctx, cat, last, account)));
  let rails = [];
  try {
    const lookup = ctx.withExtras(cat.byKey);
    rails = cat.rails({ continueWatching: ctx.continueItems(lookup) }) || [];
  } catch (err) {
    console.error('home shelves:', err);
  }
  const favs = ctx.favouriteItems().filter((it) => it.kind !== 'live');
  if (favs.length) {
    const at = rails.length && rails[0].id === 'continue' ? 1 : 0;
    rails.splice(at, 0, { id: 'favourites', title: tr('Your favourites'), items: favs.slice(0, 24) });
  }
  const shelves = h('div', { class: 'dhome-shelves' });
  for (const r of rails) if (r.items && r.items.length) shelves.appendChild(shelf(ctx, r));
  page.appendChild(shelves);
  if (!page.querySelector('.tile') && tvCount === 0 && !(cat.streams && ((cat.streams.movie || []).length || (cat.streams.series || []).length))) {
    page.replaceChildren(h('div', { class: 'dhome-wait' }, h('h2', null, tr('Your playlist is empty')),
      h('p', null, tr('It loaded, but your provider sent no channels, films or series. Check the subscription with them.'))));
  }
  return page;
}
