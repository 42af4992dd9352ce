// Pop-up menus of the desktop layout: one at a time, placed by their anchor,
// closed by a press outside, a wheel turn outside or a resize.
import { h } from '../dom.js';
import { icon } from '../icons.js';

let open = null; // { el, anchor, focus, previous, previousTrap, cleanup }

/** Whether a menu is open. */
export function menuOpen() { return !!(open && open.el.isConnected); }

/**
 * Close the open menu; answers whether one was open.
 * @returns {boolean}
 */
export function closeMenu() {
  if (!open) return false;
  const m = open;
  open = null;
  m.cleanup();
  m.el.remove();
  if (m.anchor) m.anchor.setAttribute('aria-expanded', 'false');
  if (m.focus) {
    m.focus.setTrap(m.previousTrap && m.previousTrap.isConnected ? m.previousTrap : null);
    if (m.previous && m.previous.isConnected) m.focus.focus(m.previous, { scroll: false });
  }
  return true;
}

function place(el, anchor, at, placement) {
  const vw = window.innerWidth;
  const vh = window.innerHeight;
  const w = el.offsetWidth;
  const hgt = el.offsetHeight;
  let x;
  let y;
  if (at) { x = at.x; y = at.y; }
  else if (anchor) {
    const r = anchor.getBoundingClientRect();
    if (placement === 'above') { x = r.right - w; y = r.top - 8 - hgt; }
    else if (placement === 'right') { x = r.right + 8; y = r.bottom - hgt; }
    else if (placement === 'below-end') { x = r.right - w; y = r.bottom + 6; }
    else { x = r.left; y = r.bottom + 6; }
  } else { x = (vw - w) / 2; y = (vh - hgt) / 2; }
  x = Math.max(8, Math.min(x, vw - w - 8));
  y = Math.max(8, Math.min(y, vh - hgt - 8));
  el.style.left = Math.round(x) + 'px';
  el.style.top = Math.round(y) + 'px';
}

/**
 * Show a menu.
 * @param {HTMLElement|null} anchor
 * @param {{label?:string, detail?:string, checked?:boolean, disabled?:boolean, danger?:boolean, divider?:boolean, heading?:string, onSelect?:Function}[]} items
 * @param {{container?:HTMLElement, focus?:import('../focus.js').FocusManager, at?:{x:number,y:number}, placement?:string, title?:string, width?:number}} [options]
 */
export function showMenu(anchor, items, options = {}) {
  closeMenu();
  const { container = document.querySelector('.app') || document.body, focus = null, at = null, placement = 'below', title = '', width = 0 } = options;
  const el = h('div', { class: 'dmenu', role: 'menu', 'data-focus-group': 'menu' });
  if (width) el.style.minWidth = width + 'px';
  if (title) el.appendChild(h('div', { class: 'dmenu-title' }, title));
  let pos = 0;
  let ticked = null;
  let firstEnabled = null;
  for (const it of items) {
    if (it.divider) { el.appendChild(h('div', { class: 'dmenu-divider', role: 'separator' })); continue; }
    if (it.heading) { el.appendChild(h('div', { class: 'dmenu-heading' }, it.heading)); continue; }
    const hasCheck = typeof it.checked === 'boolean';
    const b = h('button', {
      class: 'dmenu-item', type: 'button', role: hasCheck ? 'menuitemradio' : 'menuitem', tabindex: '-1',
      'aria-checked': hasCheck ? String(it.checked) : null, 'data-checked': !!it.checked, 'data-danger': !!it.danger,
      'data-focusable': !it.disabled, 'data-focus-id': it.disabled ? null : 'menu-' + pos, 'aria-disabled': it.disabled ? 'true' : null,
    },
    h('span', { class: 'dmenu-check' }, it.checked ? icon('check') : null),
    h('span', { class: 'dmenu-text' }, h('span', { class: 'dmenu-label', dir: 'auto' }, it.label || ''),
      it.detail ? h('span', { class: 'dmenu-detail', dir: 'auto' }, it.detail) : null));
    pos++;
    if (!it.disabled) {
      if (!firstEnabled) firstEnabled = b;
      if (it.checked && !ticked) ticked = b;
      b.addEventListener('activate', () => {
        closeMenu();
        if (it.onSelect) it.onSelect();
      });
    }
    el.appendChild(b);
  }
  container.appendChild(el);
  place(el, anchor, at, placement);
  if (anchor) anchor.setAttribute('aria-expanded', 'true');

  const onPress = (e) => {
    if (el.contains(e.target) || (anchor && anchor.contains(e.target))) return;
    closeMenu();
  };
  const onWheel = (e) => { if (!el.contains(e.target)) closeMenu(); };
  const onResize = () => closeMenu();
  // From the next tick, so the opening click does not close it.
  const timer = setTimeout(() => {
    window.addEventListener('pointerdown', onPress, true);
    window.addEventListener('wheel', onWheel, true);
  }, 0);
  window.addEventListener('resize', onResize);
  const cleanup = () => {
    clearTimeout(timer);
    window.removeEventListener('pointerdown', onPress, true);
    window.removeEventListener('wheel', onWheel, true);
    window.removeEventListener('resize', onResize);
  };
  open = { el, anchor, focus, previous: focus ? focus.current : null, previousTrap: focus ? focus.trap : null, cleanup };
  if (focus) {
    focus.trap = el;
    const start = ticked || firstEnabled;
    if (start) focus.focus(start, { scroll: false });
  }
  return el;
}
