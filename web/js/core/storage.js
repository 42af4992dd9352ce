// What the page remembers: the settings record (one JSON text in local
// storage) and the catalogue cache (IndexedDB rows of one JSON text each, so
// the store copies one block instead of a quarter of a million objects).
// Nothing here throws: reads give the default, writes report false.

export const SETTINGS_KEY = 'zarvin.settings.v1';
const DB_NAME = 'zarvin';
const DB_VERSION = 1;
const STORE = 'catalogue';
const DEFAULT_MAX_AGE_MS = 12 * 60 * 60 * 1000;

function defaultRecord() {
  return {
    profiles: [],
    activeProfileId: null,
    continueWatching: {},
    parental: { pinHash: null, lockedSections: [] },
    playback: {},
  };
}

/** The settings record, read and written whole. */
export const settings = {
  /**
   * A fresh copy of the stored record, or the default record when nothing
   * usable is stored.
   * @returns {Record<string, any>}
   */
  read() {
    try {
      const text = globalThis.localStorage.getItem(SETTINGS_KEY);
      if (!text) return defaultRecord();
      const value = JSON.parse(text);
      // A record that is not an object would break every reader.
      if (!value || typeof value !== 'object' || Array.isArray(value)) return defaultRecord();
      return value;
    } catch {
      return defaultRecord();
    }
  },

  /**
   * @param {Record<string, any>} next
   * @returns {boolean} false when storage refused it
   */
  write(next) {
    try {
      const text = JSON.stringify(next);
      if (typeof text !== 'string' || !next || typeof next !== 'object') return false;
      globalThis.localStorage.setItem(SETTINGS_KEY, text);
      return true;
    } catch {
      return false;
    }
  },

  /**
   * Reads, changes and writes in one step. `fn` changes and returns the
   * record (or returns a new one) and must not wait on anything. A function
   * that only changed the record in place and returned nothing still has its
   * change kept.
   * @param {(record: Record<string, any>) => Record<string, any>|void} fn
   * @returns {Record<string, any>} the changed record, whether or not it was stored
   */
  update(fn) {
    const record = settings.read();
    const returned = fn(record);
    const next = returned === undefined ? record : returned;
    settings.write(next);
    return next;
  },
};

/** @type {Promise<IDBDatabase>|null} */
let opening = null;

function openDatabase() {
  if (!opening) {
    opening = new Promise((resolve, reject) => {
      let factory = null;
      try {
        factory = globalThis.indexedDB;
      } catch {
        factory = null;
      }
      if (!factory) {
        reject(new Error('No IndexedDB'));
        return;
      }
      const req = factory.open(DB_NAME, DB_VERSION);
      req.onupgradeneeded = () => {
        const db = req.result;
        if (!db.objectStoreNames.contains(STORE)) db.createObjectStore(STORE);
      };
      req.onsuccess = () => {
        const db = req.result;
        // Let a newer page version upgrade the database instead of waiting on us.
        db.onversionchange = () => db.close();
        resolve(db);
      };
      req.onerror = () => reject(req.error || new Error('IndexedDB would not open'));
      req.onblocked = () => reject(new Error('IndexedDB is blocked'));
    });
    opening.catch(() => {});
  }
  return opening;
}

/**
 * Runs one request in a transaction of its own; settles when the
 * transaction completes, so a success is durable.
 * @param {IDBTransactionMode} mode
 * @param {(store: IDBObjectStore) => IDBRequest} makeRequest
 */
async function inTransaction(mode, makeRequest) {
  const db = await openDatabase();
  return new Promise((resolve, reject) => {
    const tx = db.transaction(STORE, mode);
    const req = makeRequest(tx.objectStore(STORE));
    let result;
    req.onsuccess = () => {
      result = req.result;
    };
    tx.oncomplete = () => resolve(result);
    tx.onerror = () => reject(tx.error || new Error('transaction failed'));
    tx.onabort = () => reject(tx.error || new Error('transaction aborted'));
  });
}

/** The catalogue cache. */
export const cache = {
  /**
   * The payload stored under a key with the row's `cachedAt`, or null.
   * @param {IDBValidKey} key
   * @returns {Promise<Record<string, any>|null>}
   */
  async get(key) {
    try {
      const row = await inTransaction('readonly', (store) => store.get(key));
      if (row === undefined || row === null) return null;
      if (typeof row !== 'object') return null;
      if (typeof row.json !== 'string') return row;
      const payload = JSON.parse(row.json);
      if (!payload || typeof payload !== 'object') return null;
      payload.cachedAt = row.cachedAt;
      return payload;
    } catch {
      return null;
    }
  },

  /**
   * Stores a payload as one JSON text with the current time.
   * @param {IDBValidKey} key
   * @param {unknown} payload
   * @returns {Promise<boolean>}
   */
  async put(key, payload) {
    try {
      const json = JSON.stringify(payload);
      if (typeof json !== 'string') return false;
      await inTransaction('readwrite', (store) => store.put({ json, cachedAt: Date.now() }, key));
      return true;
    } catch {
      return false;
    }
  },

  /**
   * Deletes the row under a key (a profile's guide row has a key of its own).
   * @param {IDBValidKey} key
   * @returns {Promise<boolean>}
   */
  async drop(key) {
    try {
      await inTransaction('readwrite', (store) => store.delete(key));
      return true;
    } catch {
      return false;
    }
  },
};

/**
 * Whether a cached row is too old (or missing) to use as it is.
 * @param {{cachedAt?: number}|null|undefined} row
 * @param {number} [maxAgeMs] 12 hours unless given
 * @returns {boolean}
 */
export function isStale(row, maxAgeMs = DEFAULT_MAX_AGE_MS) {
  if (!row || !row.cachedAt) return true;
  const at = Number(row.cachedAt);
  if (!Number.isFinite(at)) return true;
  return Date.now() - at > maxAgeMs;
}
