// Spatial focus: one element holds the ring; arrows move it by screen geometry.
// Views declare navigation with data attributes only (see the markup below).

const FOCUSABLE = '[data-focusable]';

function hasArea(el) {
  const r = el.getBoundingClientRect();
  return r.width > 0 && r.height > 0;
}

function usable(el) {
  return el.matches(FOCUSABLE) && !el.hidden && !el.hasAttribute('hidden') &&
    !el.hasAttribute('data-disabled') && hasArea(el);
}

function regionOf(el) {
  const r = el.closest('[data-focus-region]');
  return r ? r.getAttribute('data-focus-region') : 'main';
}

function groupOf(el) {
  return el.closest('[data-focus-group]');
}

function centre(r) {
  return { x: r.left + r.width / 2, y: r.top + r.height / 2 };
}

const ROUTE = { left: 'data-focus-left', right: 'data-focus-right', up: 'data-focus-up', down: 'data-focus-down' };

/** The spatial navigator, created once over the app element. */
export class FocusManager {
  /** @param {Element} root */
  constructor(root) {
    this.root = root;
    /** @type {HTMLElement|null} */
    this.current = null;
    /** @type {Map<string,string>} */
    this.memory = new Map();
    /** @type {HTMLElement|null} */
    this.trap = null;
  }

  get scope() { return this.trap || this.root; }

  /** Set or clear the element focus cannot leave. */
  setTrap(element) {
    this.trap = element || null;
    if (!this.trap) return;
    const def = this.trap.querySelector('[data-focus-default]');
    const target = def && usable(def) ? def : this.candidates()[0];
    if (target) this.focus(target, { scroll: false });
  }

  /** Focusable elements in scope with area on screen, in document order. */
  candidates() {
    return [...this.scope.querySelectorAll(FOCUSABLE)].filter(usable);
  }

  /**
   * Focus an element; focusing the current one again does nothing.
   * @param {HTMLElement} element
   * @param {{scroll?: boolean}} [opts]
   */
  focus(element, { scroll = true } = {}) {
    if (!element) return element;
    if (element === this.current && element.isConnected && element.classList.contains('is-focused')) return element;
    const doc = element.ownerDocument || document;
    for (const el of doc.querySelectorAll('.is-focused')) {
      if (el !== element) { el.classList.remove('is-focused'); el.setAttribute('tabindex', '-1'); }
    }
    if (this.current && this.current !== element) {
      this.current.classList.remove('is-focused');
      this.current.setAttribute('tabindex', '-1');
    }
    this.current = element;
    element.classList.add('is-focused');
    element.setAttribute('tabindex', '0');
    try { element.focus({ preventScroll: true }); } catch { /* detached */ }
    const g = groupOf(element);
    if (g) this.memory.set(g.getAttribute('data-focus-group'), element.getAttribute('data-focus-id') || '');
    if (scroll) this.#scrollIntoView(element);
    element.dispatchEvent(new CustomEvent('focusenter', { bubbles: true }));
    return element;
  }

  /**
   * Move the ring one step; false when nothing lies that way.
   * @param {'left'|'right'|'up'|'down'} direction
   */
  move(direction) {
    const cur = this.current;
    if (!cur || !cur.isConnected) {
      const first = this.candidates()[0];
      if (!first) return false;
      this.focus(first);
      return true;
    }
    const rect = cur.getBoundingClientRect();
    const routed = cur.closest('[' + ROUTE[direction] + ']');
    if (routed) {
      const group = this.#group(routed.getAttribute(ROUTE[direction]));
      const hit = group && this.#recall(group, rect);
      if (hit) { this.focus(hit); return true; }
    }
    let best = this.#bestInDirection(cur, rect, direction);
    if (!best) return false;
    const bg = groupOf(best);
    if (bg && bg !== groupOf(cur) && (direction === 'up' || direction === 'down')) {
      const hit = this.#recall(bg, rect);
      if (hit) best = hit;
    }
    this.focus(best);
    return true;
  }

  /** Activate the focused element. */
  enter(detail = null) {
    if (!this.current || !this.current.isConnected) return false;
    this.current.dispatchEvent(new CustomEvent('activate', { bubbles: true, detail }));
    return true;
  }

  /** After a re-render: refocus when the focused element left the document. */
  revalidate(preferred) {
    if (this.current && this.current.isConnected) return false;
    const target = preferred && preferred.isConnected ? preferred : this.candidates()[0];
    this.current = null;
    if (target) this.focus(target);
    return true;
  }

  /** Forget the current element and focus preferred, the default, or the first. */
  reset(preferred) {
    for (const el of this.root.querySelectorAll('.is-focused')) {
      el.classList.remove('is-focused');
      el.setAttribute('tabindex', '-1');
    }
    this.current = null;
    let target = preferred && preferred.isConnected ? preferred : null;
    if (!target) {
      const def = [...this.scope.querySelectorAll('[data-focus-default]')].find(usable);
      target = def || this.candidates()[0];
    }
    if (target) this.focus(target);
    return target || null;
  }

  #group(name) {
    if (!name) return null;
    const sel = '[data-focus-group="' + CSS.escape(name) + '"]';
    return this.scope.matches(sel) ? this.scope : this.scope.querySelector(sel);
  }

  #members(group) {
    return [...group.querySelectorAll(FOCUSABLE)].filter((el) => usable(el) && groupOf(el) === group);
  }

  #recall(group, fromRect) {
    const members = this.#members(group);
    if (group.hasAttribute('data-focus-current')) {
      const cur = members.find((m) => m.hasAttribute('data-current'));
      if (cur) return cur;
    }
    if (!group.hasAttribute('data-focus-nearest')) {
      const name = group.getAttribute('data-focus-group');
      if (this.memory.has(name)) {
        const id = this.memory.get(name);
        const hit = id ? members.find((m) => m.getAttribute('data-focus-id') === id) : null;
        if (hit) return hit;
      }
    }
    const cx = fromRect.left + fromRect.width / 2;
    let best = null;
    let bestD = Infinity;
    for (const m of members) {
      const d = Math.abs(centre(m.getBoundingClientRect()).x - cx);
      if (d < bestD) { bestD = d; best = m; }
    }
    return best;
  }

  #bestInDirection(cur, rect, direction) {
    const from = centre(rect);
    const vertical = direction === 'up' || direction === 'down';
    const region = regionOf(cur);
    let best = null;
    let bestScore = Infinity;
    for (const el of this.candidates()) {
      if (el === cur) continue;
      if (vertical && regionOf(el) !== region) continue;
      const r = el.getBoundingClientRect();
      const c = centre(r);
      const along = direction === 'left' ? from.x - c.x : direction === 'right' ? c.x - from.x
        : direction === 'up' ? from.y - c.y : c.y - from.y;
      if (along <= 1) continue;
      const overlaps = vertical
        ? Math.min(rect.right, r.right) - Math.max(rect.left, r.left) > 0
        : Math.min(rect.bottom, r.bottom) - Math.max(rect.top, r.top) > 0;
      const drift = vertical ? Math.abs(c.x - from.x) : Math.abs(c.y - from.y);
      const score = along + 0.35 * drift + (overlaps ? 0 : 4000);
      if (score < bestScore) { bestScore = score; best = el; }
    }
    return best;
  }

  #scrollIntoView(el) {
    const r = el.getBoundingClientRect();
    const rail = el.closest('[data-rail-track]');
    if (rail) {
      const rr = rail.getBoundingClientRect();
      const pad = rr.width * 0.08;
      if (r.left < rr.left + pad) rail.scrollBy({ left: r.left - (rr.left + pad), behavior: 'smooth' });
      else if (r.right > rr.right - pad) rail.scrollBy({ left: r.right - (rr.right - pad), behavior: 'smooth' });
    }
    const side = el.closest('[data-scroll-x]');
    let dx = 0;
    if (side) {
      const sr = side.getBoundingClientRect();
      const stickSel = side.getAttribute('data-scroll-stick');
      const stick = stickSel ? side.querySelector(stickSel) : null;
      const inset = stick ? stick.getBoundingClientRect().width : 0;
      const pad = sr.width * 0.04;
      if (r.left < sr.left + inset + pad) dx = r.left - (sr.left + inset + pad);
      else if (r.right > sr.right - pad) dx = r.right - (sr.right - pad);
    }
    const page = el.closest('[data-scroll-page]');
    let dy = 0;
    if (page) {
      const pr = page.getBoundingClientRect();
      const pad = pr.height * 0.18;
      if (r.top < pr.top + pad) dy = r.top - (pr.top + pad);
      else if (r.bottom > pr.bottom - pad) dy = r.bottom - (pr.bottom - pad);
    }
    if (side && page && side === page) {
      if (dx || dy) page.scrollBy({ left: dx, top: dy, behavior: 'smooth' });
      return;
    }
    if (side && dx) side.scrollBy({ left: dx, behavior: 'smooth' });
    if (page && dy) page.scrollBy({ top: dy, behavior: 'smooth' });
  }
}
