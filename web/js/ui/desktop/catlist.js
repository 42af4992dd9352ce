// The category list shared by the desktop guide, films and series pages.
import { h } from '../dom.js';
import { icon } from '../icons.js';
import { tidyCategory, distinguishingMarks } from '../names.js';
import { tr, formatCount } from '../../core/i18n.js';

const PSEUDO_GLYPH = { __trend: 'trending', __fav: 'favourites', __recent: 'recent', __new: 'added', __all: 'list' };

/**
 * @param {{title:string, groups:{id:string, label:string, cat?:object, count:number, locked?:boolean}[], currentId?:string, unit:(n:number)=>string, onSelect:Function, focusPrefix:string}} opts
 * @returns {{el:HTMLElement, pane:HTMLElement, setCurrent(id:string):void, row(id:string):HTMLElement|undefined}}
 */
export function categoryPanel({ title, groups, currentId = null, unit, onSelect, focusPrefix }) {
  const own = groups.filter((g) => String(g.id).startsWith('__'));
  const theirs = distinguishingMarks(groups.filter((g) => !String(g.id).startsWith('__'))
    .map((g) => ({ g, tidy: g.cat ? tidyCategory(g.cat) : tidyCategory({ label: g.label }) })));
  const pane = h('div', { class: 'cat-pane', 'data-focus-group': focusPrefix + '-categories', 'data-scroll-page': true });
  const rows = new Map();
  const names = new Map();
  const makeRow = (g, tidy, marks) => {
    const pseudo = String(g.id).startsWith('__');
    const name = pseudo ? g.label : tidy.main;
    const alt = pseudo ? '' : tidy.alt;
    const allMarks = pseudo ? [] : tidy.marks;
    const row = h('button', {
      class: 'cat-row', type: 'button', 'data-focusable': true, 'data-focus-id': focusPrefix + '-' + g.id, tabindex: '-1',
      'data-pseudo': pseudo, 'data-current': g.id === currentId,
      title: [name, alt, allMarks.join(' · '), unit(g.count)].filter(Boolean).join('\n'),
    },
    pseudo ? h('span', { class: 'cat-glyph' }, icon(PSEUDO_GLYPH[g.id] || 'list')) : null,
    h('span', { class: 'cat-text' },
      h('span', { class: 'cat-name', dir: !pseudo && tidy.rtl ? 'rtl' : 'auto' }, name),
      h('span', { class: 'cat-count' }, unit(g.count), alt ? h('span', { class: 'cat-alt', dir: 'rtl' }, alt) : null)),
    (marks || []).map((m) => h('span', { class: 'cat-mark' }, m)),
    g.locked ? h('span', { class: 'cat-lock', title: tr('Locked with your PIN') }, icon('lock')) : null);
    row.addEventListener('activate', (e) => onSelect(g, e));
    rows.set(g.id, row);
    names.set(row, [name, g.label, alt].filter(Boolean).join(' ').toLowerCase());
    return row;
  };
  for (const g of own) pane.appendChild(makeRow(g, null, []));
  if (own.length && theirs.length) pane.appendChild(h('div', { class: 'cat-rule', role: 'separator' }));
  for (const r of theirs) pane.appendChild(makeRow(r.g, r.tidy, r.shownMarks));
  const filter = h('input', { class: 'input cat-filter', type: 'search', placeholder: tr('Filter categories'), 'aria-label': tr('Filter categories'), autocomplete: 'off', spellcheck: 'false' });
  let timer = 0;
  filter.addEventListener('input', () => {
    clearTimeout(timer);
    timer = setTimeout(() => {
      const q = filter.value.trim().toLowerCase();
      for (const [row, text] of names) row.hidden = !!q && !text.includes(q);
      for (const rule of pane.querySelectorAll('.cat-rule')) rule.hidden = !!q;
    }, 100);
  });
  const el = h('section', { class: 'lt-panel lt-cats' },
    h('h2', { class: 'cat-head' }, h('span', null, title), h('span', { class: 'cat-total' }, formatCount(theirs.length))),
    filter, pane);
  return {
    el,
    pane,
    setCurrent(id) { for (const [gid, row] of rows) row.toggleAttribute('data-current', gid === id); },
    row(id) { return rows.get(id); },
  };
}
