// The dialog panel the controller's dialog layer shows.
import { h } from './dom.js';
import { icon } from './icons.js';

/**
 * A plain element with an optional class and text.
 * @param {string} tag
 * @param {string} [className]
 * @param {string} [text]
 */
export function mk(tag, className, text) {
  const el = document.createElement(tag);
  if (className) el.className = className;
  if (text != null) el.textContent = String(text);
  return el;
}

let serial = 0;

/**
 * A modal panel: head (glyph, title, line under it), body, foot.
 * @param {{title?:string, glyph?:string, sub?:string, className?:string}} opts
 * @returns {{el:HTMLElement, body:HTMLElement, foot:HTMLElement, sub:HTMLElement|null}}
 */
export function dialogPanel({ title = '', glyph = '', sub = '', className = '' } = {}) {
  const tid = 'dlg-title-' + ++serial;
  const subEl = sub ? mk('p', 'dlg-sub', sub) : null;
  const head = h('div', { class: 'dlg-head' },
    glyph ? h('span', { class: 'dlg-glyph' }, icon(glyph)) : null,
    h('div', { class: 'dlg-titles' }, h('h2', { class: 'dlg-title', id: tid }, title), subEl));
  const body = mk('div', 'dlg-body');
  const foot = mk('div', 'dlg-foot');
  foot.setAttribute('data-focus-group', 'dlg-foot');
  const el = h('div', { class: 'dlg' + (className ? ' ' + className : ''), role: 'dialog', 'aria-modal': 'true', 'aria-labelledby': tid },
    head, body, foot);
  return { el, body, foot, sub: subEl };
}

/**
 * A focusable dialog button.
 * @param {string} label
 * @param {{id?:string, glyph?:string, primary?:boolean, onActivate?:Function, title?:string}} [opts]
 */
export function dlgButton(label, { id = '', glyph = '', primary = false, onActivate = null, title = '' } = {}) {
  const b = h('button', {
    class: 'dlg-btn', type: 'button', 'data-focusable': true, tabindex: '-1',
    'data-focus-id': id || 'dlg-' + String(label || title).toLowerCase().replace(/\s+/g, '-'),
    'data-primary': primary,
  }, glyph ? icon(glyph) : null, label ? h('span', null, label) : null);
  if (title) {
    b.title = title;
    if (!label) b.setAttribute('aria-label', title);
  }
  if (onActivate) b.addEventListener('activate', (e) => onActivate(e));
  return b;
}
