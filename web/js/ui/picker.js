// The drop-down list (a listbox under its anchor) and the interface-language list.
import { h } from './dom.js';
import { icon } from './icons.js';
import { tr, LANGUAGES, uiLanguage, setUiLanguage } from '../core/i18n.js';

/**
 * Open a drop-down list as the controller's drop-down layer.
 * @param {object} ctx the view context (openDropdown, closeDropdown)
 * @param {{anchor?:HTMLElement, title?:string, options:{id:string, label?:string, detail?:string, code?:string, heading?:string}[], current?:string, onSelect?:Function, className?:string, reserveDetail?:boolean}} opts
 * @returns {{setDetail(id:string, text:string):void, close():void}}
 */
export function openPicker(ctx, { anchor = null, title = '', options = [], current = null, onSelect = null, className = '', reserveDetail = false }) {
  const list = h('div', { class: 'dd-list', 'data-focus-group': 'dropdown', 'data-scroll-page': true });
  const panel = h('div', { class: 'dd' + (className ? ' ' + className : ''), role: 'listbox' },
    title ? h('div', { class: 'dd-title' }, title) : null, list);
  const details = new Map();
  let start = null;
  let handle = null;
  let pos = 0;
  for (const o of options) {
    if (o.heading) { list.appendChild(h('div', { class: 'dd-heading' }, o.heading)); continue; }
    const isCurrent = current != null && o.id === current;
    const detail = h('span', { class: 'dd-detail', dir: 'auto', hidden: !o.detail && !reserveDetail }, o.detail || '');
    details.set(o.id, detail);
    const b = h('button', {
      class: 'dd-item', type: 'button', role: 'option', 'data-focusable': true, 'data-focus-id': 'dd-' + pos++,
      'data-label': o.label || '', tabindex: '-1', 'data-current': isCurrent, 'aria-selected': isCurrent ? 'true' : 'false',
    },
    h('span', { class: 'dd-check' }, isCurrent ? icon('check') : null),
    h('span', { class: 'dd-text' }, h('span', { class: 'dd-label' }, h('span', { dir: 'auto' }, o.label || ''), o.code ? h('span', { class: 'dd-code' }, o.code) : null), detail));
    if (isCurrent) start = b;
    b.addEventListener('activate', () => {
      if (handle) handle.close();
      if (!isCurrent && onSelect) onSelect(o);
    });
    list.appendChild(b);
  }
  handle = ctx.openDropdown(panel, { anchor, start });
  return {
    setDetail(id, text) {
      const d = details.get(id);
      if (!d) return;
      d.textContent = text || '';
      d.hidden = !text && !reserveDetail;
    },
    close() { if (panel.isConnected && handle) handle.close(); },
  };
}

/**
 * The interface languages, each in its own name.
 * @param {object} ctx
 * @param {HTMLElement} anchor
 */
export function openLanguagePicker(ctx, anchor) {
  const cur = uiLanguage();
  let names = null;
  try { names = new Intl.DisplayNames([cur.locale || 'en'], { type: 'language' }); } catch { names = null; }
  const options = LANGUAGES.map((l) => {
    let detail;
    if (l.code === 'en') detail = tr('Default');
    else {
      let inCurrent = '';
      try { inCurrent = names ? names.of(l.code) : ''; } catch { inCurrent = ''; }
      inCurrent = inCurrent && inCurrent !== l.code ? inCurrent : l.name;
      detail = inCurrent !== l.native ? inCurrent : '';
    }
    return { id: l.code, label: l.native, code: l.code.toUpperCase(), detail };
  });
  return openPicker(ctx, {
    anchor, options, current: cur.code, className: 'dd-long dd-language',
    onSelect: (o) => { ctx.toast(o.label); setUiLanguage(o.id); },
  });
}
