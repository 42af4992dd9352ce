// Tiles, rails, the featured banner and small formatters.
import { h } from './dom.js';
import { icon } from './icons.js';
import { itemName, initials } from './names.js';
import { tr } from '../core/i18n.js';

const MAX_LOADS = 6;
const SLOT_MS = 12000;
let running = 0;
const waiting = [];
let observer = null;

function isTv() {
  return document.documentElement.getAttribute('data-layout') === 'tv';
}

function pump() {
  while (running < MAX_LOADS && waiting.length) {
    const job = waiting.shift();
    if (!job.tile.isConnected) continue; // left the page: no slot taken
    running++;
    let done = false;
    const free = () => {
      if (done) return;
      done = true;
      clearTimeout(timer);
      running--;
      pump();
    };
    // A slow artwork server must never hold every other image back. The stalled load is
    // dropped too: the browser keeps only six connections per server, so a load left
    // running would hold one of them however many slots we free.
    const timer = setTimeout(() => {
      if (done) return;
      job.img.removeAttribute('src');
      job.img.remove();
      job.art.setAttribute('data-failed', '');
      free();
    }, SLOT_MS);
    job.img.addEventListener('load', () => { job.art.setAttribute('data-loaded', ''); free(); }, { once: true });
    job.img.addEventListener('error', () => { job.img.remove(); job.art.setAttribute('data-failed', ''); free(); }, { once: true });
    job.img.src = job.url;
  }
}

/** How many artwork loads hold a slot now (for tests). */
export function artworkLoading() { return running; }

function observe(tile, art, img, url) {
  const job = { tile, art, img, url };
  if (typeof IntersectionObserver === 'undefined') { waiting.push(job); pump(); return; }
  if (!observer) {
    observer = new IntersectionObserver((entries) => {
      for (const e of entries) {
        if (!e.isIntersecting) continue;
        observer.unobserve(e.target);
        const j = e.target.__art;
        delete e.target.__art;
        if (j) { waiting.push(j); pump(); }
      }
    }, { rootMargin: '240px' });
  }
  tile.__art = job;
  observer.observe(tile);
}

/**
 * A focusable tile for a catalogue item; its focus id is the item key.
 * @param {object} item
 * @param {{shape?:'poster'|'logo', progress?:number, favourite?:boolean}} [opts]
 */
export function tile(item, { shape = 'poster', progress = 0, favourite = false } = {}) {
  const name = itemName(item);
  const tv = isTv();
  const live = item.kind === 'live';
  const key = item.kind + ':' + item.id;
  const art = h('div', { class: 'tile-art' });
  if (item.logo) {
    const img = h('img', { alt: '', decoding: 'async', draggable: 'false' });
    art.appendChild(img);
    art.appendChild(h('span', { class: 'tile-fallback', 'aria-hidden': 'true' }, live ? initials(name) : name));
  } else {
    art.setAttribute('data-failed', '');
    art.appendChild(h('span', { class: 'tile-fallback', 'aria-hidden': 'true' }, live ? initials(name) : name));
  }
  const badges = h('div', { class: 'tile-badges' });
  if (live) {
    if (!document.documentElement.matches('[data-layout="desktop"]')) badges.appendChild(h('span', { class: 'badge badge-live' }, tr('Live')));
  } else if (typeof item.rating === 'number' && item.rating > 0) {
    badges.appendChild(h('span', { class: 'badge badge-rating' }, item.rating.toFixed(1)));
  }
  if (item.quality) badges.appendChild(h('span', { class: 'badge badge-quality' }, item.quality));
  const heart = h('span', { class: 'tile-heart', 'data-on': favourite, 'aria-hidden': 'true' }, favourite ? '♥' : '♡');
  const overPoster = tv && shape === 'poster' && !live;
  const label = h('div', { class: 'tile-label' },
    h('span', { class: 'tile-name', dir: 'auto' },
      overPoster && item.tag ? h('b', { class: 'tile-tag' }, item.tag + ' ') : null, name));
  if (item.subtitle && (shape === 'logo' || !overPoster)) label.appendChild(h('span', { class: 'tile-sub', dir: 'auto' }, item.subtitle));
  const el = h('button', {
    class: 'tile', type: 'button', 'data-focusable': true, 'data-focus-id': key, tabindex: '-1',
    'data-shape': shape, 'data-kind': item.kind, 'data-over': overPoster, 'aria-label': name,
  }, art, badges, heart);
  if (progress > 0 && progress < 0.98) {
    art.appendChild(h('div', { class: 'tile-progress' }, h('i', { style: { width: (progress * 100).toFixed(1) + '%' } })));
  }
  if (overPoster) art.appendChild(label);
  else el.appendChild(label);
  if (item.logo) observe(el, art, art.querySelector('img'), item.logo);
  return el;
}

/**
 * A titled row of tiles.
 * @param {{id:string, title:string, items:object[], shape?:string, progressFor?:Function, favouriteFor?:Function}} opts
 */
export function rail({ id, title, items, shape = 'poster', progressFor = null, favouriteFor = null }) {
  const track = h('div', { class: 'rail-track', 'data-rail-track': true, 'data-focus-group': 'rail-' + id });
  for (const it of items || []) {
    track.appendChild(tile(it, {
      shape,
      progress: progressFor ? progressFor(it) || 0 : 0,
      favourite: favouriteFor ? !!favouriteFor(it) : false,
    }));
  }
  const n = (items || []).length;
  return h('section', { class: 'rail', 'data-rail': id, 'data-shape': shape },
    h('h2', { class: 'rail-title' }, h('span', { dir: 'auto' }, title), n > 12 ? h('span', { class: 'rail-count' }, String(n)) : null),
    track);
}

/**
 * The featured banner with Play and More info.
 * @param {object|null} item
 * @param {object|null} [info]
 */
export function hero(item, info) {
  const pic = (info && info.backdrop) || (item && (item.backdrop || item.logo)) || '';
  const bg = h('div', { class: 'hero-bg' });
  if (pic) {
    const img = new Image();
    img.onload = () => { bg.style.backgroundImage = 'url("' + encodeURI(pic).replace(/"/g, '%22') + '")'; bg.setAttribute('data-loaded', ''); };
    img.src = pic;
  }
  const meta = [];
  const rating = (info && info.rating) || (item && item.rating);
  if (typeof rating === 'number' && rating > 0) meta.push(rating.toFixed(1));
  const year = (item && item.year) || (info && info.releaseDate ? String(info.releaseDate).slice(0, 4) : '');
  if (year) meta.push(String(year));
  const genre = (info && info.genre) || (item && item.genre);
  if (genre) meta.push(String(genre));
  const rt = formatRuntime(info && info.durationSecs);
  if (rt) meta.push(rt);
  const play = h('button', { class: 'btn', type: 'button', 'data-primary': true, 'data-focusable': true, 'data-focus-default': true, 'data-focus-id': 'hero-play', 'data-action': 'play', tabindex: '-1' }, icon('play'), h('span', null, tr('Play')));
  const more = h('button', { class: 'btn', type: 'button', 'data-focusable': true, 'data-focus-id': 'hero-info', 'data-action': 'info', tabindex: '-1' }, icon('info'), h('span', null, tr('More info')));
  return h('section', { class: 'hero' }, bg,
    h('div', { class: 'hero-body' },
      meta.length ? h('div', { class: 'hero-meta' }, meta.join(' · ')) : null,
      h('h1', { class: 'hero-title', dir: 'auto' }, item ? itemName(item) : 'Zarvin'),
      info && info.plot ? h('p', { class: 'hero-plot', dir: 'auto' }, info.plot) : null,
      h('div', { class: 'hero-actions', 'data-focus-group': 'hero-actions' }, play, more)));
}

/**
 * "1h 35m" or "35m"; empty for none.
 * @param {number} seconds
 */
export function formatRuntime(seconds) {
  const s = Number(seconds);
  if (!Number.isFinite(s) || s <= 0) return '';
  const hrs = Math.floor(s / 3600);
  const mins = Math.round((s - hrs * 3600) / 60);
  return hrs > 0 ? tr('{h}h {m}m', { h: hrs, m: mins }) : tr('{m}m', { m: mins });
}

/**
 * h:mm:ss with hours, else m:ss; negative or non-finite counts as 0.
 * @param {number} seconds
 */
export function formatClock(seconds) {
  let s = Number(seconds);
  if (!Number.isFinite(s) || s < 0) s = 0;
  s = Math.floor(s);
  const hrs = Math.floor(s / 3600);
  const m = Math.floor((s % 3600) / 60);
  const sec = String(s % 60).padStart(2, '0');
  return hrs > 0 ? hrs + ':' + String(m).padStart(2, '0') + ':' + sec : m + ':' + sec;
}

/**
 * Replace the host's content with a heading and a line.
 * @param {HTMLElement} host
 * @param {{title:string, detail?:string}} opts
 */
export function emptyState(host, { title, detail = '' }) {
  host.replaceChildren(h('div', { class: 'empty' }, h('h3', { class: 'empty-title' }, title), detail ? h('p', { class: 'empty-detail' }, detail) : null));
  return host;
}
