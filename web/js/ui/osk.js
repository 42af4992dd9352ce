// Form elements shared by sign-in and other forms: buttons and real text boxes.
import { h } from './dom.js';

/**
 * A focusable button.
 * @param {string} label
 * @param {{primary?:boolean, focusDefault?:boolean, id?:string}} [options]
 */
export function button(label, { primary = false, focusDefault = false, id = '' } = {}) {
  const fid = id || 'btn-' + String(label).toLowerCase().replace(/\s+/g, '-');
  return h('button', {
    class: 'btn', type: 'button', 'data-focusable': true, 'data-focus-id': fid, tabindex: '-1',
    'data-primary': primary, 'data-focus-default': focusDefault,
  }, label);
}

/**
 * A real text box with no auto-completion or correction.
 * @param {{id?:string, value?:string, placeholder?:string, type?:string, url?:boolean}} opts
 */
export function textInput({ id = '', value = '', placeholder = '', type = 'text', url = false } = {}) {
  const el = h('input', { class: 'input', type });
  if (id) el.id = id;
  el.value = value || '';
  if (placeholder) el.placeholder = placeholder;
  el.setAttribute('autocomplete', 'off');
  el.spellcheck = false;
  el.setAttribute('spellcheck', 'false');
  el.setAttribute('autocapitalize', 'none');
  el.setAttribute('autocorrect', 'off');
  if (url) el.inputMode = 'url';
  return el;
}
