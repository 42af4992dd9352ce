// The three layers above the current view: a dialog, a drop-down list and the toast.
// The controller owns them; views reach them through their view context.
import { h } from './dom.js';

const TYPE_AHEAD_MS = 900;
const TOAST_MS = 3200;

/**
 * @param {{container:HTMLElement, content:HTMLElement, toastEl:HTMLElement, focus:import('./focus.js').FocusManager}} deps
 */
export function createLayers({ container, content, toastEl, focus }) {
  const current = { dialog: null, dropdown: null, toastTimer: 0 };

  function pressBeside(layer, onBeside) {
    let downOnLayer = false;
    layer.addEventListener('pointerdown', (e) => { downOnLayer = e.target === layer; });
    layer.addEventListener('click', (e) => {
      if (e.target === layer && downOnLayer) onBeside();
      downOnLayer = false;
    });
  }

  function openDialog(panel, { onClose = null } = {}) {
    closeDialog({ quiet: true });
    const layer = h('div', { class: 'dlg-layer' }, panel.el || panel);
    const record = { layer, panel, onClose, previous: { focus: focus.current, trap: focus.trap } };
    pressBeside(layer, () => { if (current.dialog === record) closeDialog(); });
    container.appendChild(layer);
    current.dialog = record;
    focus.setTrap(panel.el || panel);
    requestAnimationFrame(() => layer.setAttribute('data-open', ''));
    return { close: () => { if (current.dialog === record) closeDialog(); }, panel };
  }

  function restore(previous) {
    focus.trap = previous.trap && previous.trap.isConnected ? previous.trap : null;
    if (previous.focus && previous.focus.isConnected) focus.focus(previous.focus, { scroll: false });
    else focus.reset(content.querySelector('[data-focus-default]'));
  }

  function closeDialog({ quiet = false } = {}) {
    const d = current.dialog;
    if (!d) return false;
    current.dialog = null;
    d.layer.remove();
    restore(d.previous);
    if (!quiet && d.onClose) d.onClose();
    return true;
  }

  function placeDropdown(panel, anchor) {
    const vw = window.innerWidth;
    const vh = window.innerHeight;
    const margin = Math.round(Math.min(vw, vh) * 0.025);
    const r = anchor ? anchor.getBoundingClientRect() : { left: vw / 2, right: vw / 2, top: vh / 2, bottom: vh / 2, width: 0 };
    panel.style.minWidth = Math.round(r.width) + 'px';
    panel.style.maxHeight = 'none';
    panel.style.height = 'auto';
    const natural = panel.scrollHeight;
    const below = vh - r.bottom - margin;
    const above = r.top - margin;
    const down = below >= Math.min(natural, vh * 0.45) || below >= above;
    const room = Math.max(Math.min(natural, vh * 0.3), down ? below : above);
    const height = Math.min(natural, room);
    panel.style.maxHeight = Math.round(room) + 'px';
    panel.style.height = Math.round(height) + 'px';
    const gap = Math.round(vh * 0.008);
    let top = down ? r.bottom + gap : r.top - gap - height;
    const w = panel.offsetWidth;
    let left = (r.left + r.right) / 2 > vw / 2 ? r.right - w : r.left;
    left = Math.min(Math.max(left, margin), vw - w - margin);
    top = Math.min(Math.max(top, margin), vh - margin - height);
    panel.style.left = Math.round(left) + 'px';
    panel.style.top = Math.round(top) + 'px';
    panel.setAttribute('data-side', down ? 'below' : 'above');
  }

  function centreInDropdown(el) {
    const list = el.closest('.dd-list');
    if (!list || list.scrollHeight <= list.clientHeight) return;
    const top = el.getBoundingClientRect().top - list.getBoundingClientRect().top + list.scrollTop;
    list.scrollTop = Math.max(0, top - (list.clientHeight - el.offsetHeight) / 2);
  }

  function typingInDropdown() {
    const d = current.dropdown;
    return !!d && !!d.typed && Date.now() - d.typedAt < TYPE_AHEAD_MS;
  }

  function dropdownTypeAhead(e) {
    const d = current.dropdown;
    if (!d || e.ctrlKey || e.altKey || e.metaKey) return;
    if (typeof e.key !== 'string' || [...e.key].length !== 1) return;
    if (e.key === ' ' && !typingInDropdown()) return;
    const ch = e.key.toLowerCase();
    const now = Date.now();
    d.typed = d.typed && now - d.typedAt < TYPE_AHEAD_MS ? d.typed + ch : ch;
    d.typedAt = now;
    const items = [...d.panel.querySelectorAll('[data-focusable]')];
    const label = (el) => (el.getAttribute('data-label') || el.textContent || '').toLowerCase();
    const hit = items.find((el) => label(el).startsWith(d.typed)) || items.find((el) => label(el).startsWith(ch));
    if (hit) { focus.focus(hit, { scroll: false }); centreInDropdown(hit); }
    e.preventDefault();
    e.stopImmediatePropagation();
  }

  function openDropdown(panel, { anchor = null, start = null, onClose = null } = {}) {
    closeDropdown({ quiet: true });
    const layer = h('div', { class: 'dd-layer' }, panel);
    const record = { layer, panel, anchor, onClose, typed: '', typedAt: 0, previous: { focus: focus.current, trap: focus.trap }, cleanup: null };
    pressBeside(layer, () => { if (current.dropdown === record) closeDropdown(); });
    container.appendChild(layer);
    placeDropdown(panel, anchor);
    const onKey = (e) => { if (current.dropdown === record) dropdownTypeAhead(e); };
    const onResize = () => { if (current.dropdown === record) closeDropdown(); };
    window.addEventListener('keydown', onKey, true);
    window.addEventListener('resize', onResize);
    record.cleanup = () => { window.removeEventListener('keydown', onKey, true); window.removeEventListener('resize', onResize); };
    current.dropdown = record;
    if (anchor) anchor.setAttribute('aria-expanded', 'true');
    focus.trap = panel;
    const first = start && panel.contains(start) ? start : panel.querySelector('[data-focusable]');
    if (first) { focus.focus(first, { scroll: false }); centreInDropdown(first); }
    requestAnimationFrame(() => layer.setAttribute('data-open', ''));
    return { close: () => { if (current.dropdown === record) closeDropdown(); }, panel };
  }

  function closeDropdown({ quiet = false } = {}) {
    const d = current.dropdown;
    if (!d) return false;
    current.dropdown = null;
    d.cleanup();
    d.layer.remove();
    if (d.anchor) d.anchor.setAttribute('aria-expanded', 'false');
    restore(d.previous);
    if (!quiet && d.onClose) d.onClose();
    return true;
  }

  function toast(message) {
    toastEl.textContent = message == null ? '' : String(message);
    toastEl.setAttribute('data-show', '');
    clearTimeout(current.toastTimer);
    current.toastTimer = setTimeout(() => toastEl.removeAttribute('data-show'), TOAST_MS);
  }

  return {
    /** The open dialog record, or null. */
    get dialog() { return current.dialog; },
    /** The open drop-down record, or null. */
    get dropdown() { return current.dropdown; },
    openDialog, closeDialog, openDropdown, closeDropdown, toast, typingInDropdown, placeDropdown,
  };
}
