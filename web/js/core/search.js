// Search index: every word prefix (up to 12 characters) of every title, mapped to the positions
// of the items holding it. Built in idle slices; a query finishes whatever is left first.

const PREFIX_MAX = 12;
const SLICE_ITEMS = 1500;
const FORCE_BATCH = 20000;
const IDLE_TIMEOUT_MS = 400;
const TIMER_MS = 16;

const NON_WORD = /[^\p{L}\p{N}\s]+/gu;

/**
 * The words of a title or a query: lower case, punctuation as spaces.
 * @param {string} text
 * @returns {string[]}
 */
export function words(text) {
  return String(text ?? '').toLowerCase().replace(NON_WORD, ' ').split(/\s+/).filter(Boolean);
}

function idleApi() {
  const g = globalThis;
  if (typeof g.requestIdleCallback === 'function' && typeof g.cancelIdleCallback === 'function') {
    return { request: (fn) => g.requestIdleCallback(fn, { timeout: IDLE_TIMEOUT_MS }), cancel: (h) => g.cancelIdleCallback(h), idle: true };
  }
  return { request: (fn) => setTimeout(() => fn(null), TIMER_MS), cancel: (h) => clearTimeout(h), idle: false };
}

/** Inverted index of word prefixes over a list of items with `title`, `kind` and `sort`. */
export class SearchIndex {
  constructor() {
    /** @type {object[]} */
    this.items = [];
    /** @type {Map<string, number[]>} positions, ascending */
    this.byPrefix = new Map();
    this.done = 0;
    this._pending = null;
    this._api = null;
    /** @type {Map<string, number[][]>|null} */
    this._lists = null;
  }

  /**
   * Replaces the items and indexes them in the background.
   * @param {object[]} items
   */
  build(items) {
    this.items = Array.isArray(items) ? items : [];
    this.byPrefix = new Map();
    this._lists = null;
    this.done = 0;
    this._schedule();
    return this;
  }

  /** Whether every item is indexed. */
  get complete() {
    return this.done >= this.items.length;
  }

  _schedule() {
    if (this._pending !== null || this.complete) return;
    this._api ??= idleApi();
    this._pending = this._api.request((deadline) => {
      this._pending = null;
      this._run(deadline);
    });
  }

  _run(deadline) {
    const now = performance.now();
    let until;
    if (deadline && typeof deadline.timeRemaining === 'function') until = now + Math.max(4, deadline.timeRemaining());
    else until = now + 12;
    while (!this.complete && performance.now() < until) this._index(SLICE_ITEMS);
    this._schedule();
  }

  _index(count) {
    const items = this.items;
    const end = Math.min(items.length, this.done + count);
    // the position lists of a word's prefixes, looked up once per distinct word while building
    const lists = (this._lists ??= new Map());
    for (let pos = this.done; pos < end; pos++) {
      for (const w of words(items[pos]?.title)) {
        let own = lists.get(w);
        if (!own) {
          own = [];
          const top = Math.min(w.length, PREFIX_MAX);
          for (let k = 1; k <= top; k++) {
            const p = w.slice(0, k);
            let list = this.byPrefix.get(p);
            if (!list) this.byPrefix.set(p, (list = []));
            own.push(list);
          }
          lists.set(w, own);
        }
        // positions rise as items are indexed, so a prefix already holding this item has it last
        for (const list of own) if (list[list.length - 1] !== pos) list.push(pos);
      }
    }
    this.done = end;
    if (this.done >= items.length) this._lists = null;
  }

  /** Indexes what is left at once. */
  finish() {
    if (this._pending !== null) {
      this._api.cancel(this._pending);
      this._pending = null;
    }
    while (!this.complete) this._index(FORCE_BATCH);
  }

  /**
   * Items whose words start with every query word, best first.
   * @param {string} text
   * @param {{ limit?: number, kind?: string }} [opts]
   */
  query(text, opts = {}) {
    const limit = opts.limit ?? 120;
    const kind = opts.kind;
    const qwords = words(text);
    if (!qwords.length) return [];
    this.finish();
    const lists = [];
    for (const w of qwords) {
      const list = this.byPrefix.get(w.slice(0, PREFIX_MAX));
      if (!list) return [];
      lists.push(list);
    }
    // every list is in ascending position order, so walking the shortest one and finding each
    // position in the others by binary search gives the same order as walking the first word's
    lists.sort((a, b) => a.length - b.length);
    const [driver, ...others] = lists;
    const from = new Array(others.length).fill(0);
    const cap = limit * 3;
    const found = [];
    for (const pos of driver) {
      let ok = true;
      for (let k = 0; k < others.length; k++) {
        const list = others[k];
        let lo = from[k];
        let hi = list.length;
        while (lo < hi) {
          const mid = (lo + hi) >> 1;
          if (list[mid] < pos) lo = mid + 1;
          else hi = mid;
        }
        from[k] = lo;
        if (lo >= list.length) return rank(found, qwords[0], limit);
        if (list[lo] !== pos) {
          ok = false;
          break;
        }
      }
      if (!ok) continue;
      const item = this.items[pos];
      if (kind && item?.kind !== kind) continue;
      found.push(item);
      if (found.length >= cap) break;
    }
    return rank(found, qwords[0], limit);
  }
}

/** Orders the collected items: title starts with the first word, then a word does, then the rest. */
function rank(found, q, limit) {
  const scored = found.map((item) => {
    const t = String(item?.title ?? '').toLowerCase();
    const score = t.startsWith(q) ? 3 : t.includes(' ' + q) ? 2 : 1;
    return { item, score, sort: String(item?.sort ?? '') };
  });
  scored.sort((a, b) => b.score - a.score || (a.sort < b.sort ? -1 : a.sort > b.sort ? 1 : 0));
  return scored.slice(0, limit).map((s) => s.item);
}
