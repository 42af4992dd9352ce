// The page's client of the desktop host: commands with and without replies,
// host events, page requests redirected through the loopback proxy, and
// uncaught script errors forwarded to the host log.

import { tr } from '../core/i18n.js';

const CALL_TIMEOUT_MS = 30000;
const LOG_LIMIT = 4000;

/** @type {{platform?: string, version?: string, build?: string, proxy?: string, debug?: boolean}|null} */
export const hostInfo = readHostInfo();
const channel = readChannel();
/** True inside the desktop host: its configuration and message channel both exist. */
export const hasHost = !!(hostInfo && channel);

let nextId = 1;
/** @type {Map<number, {resolve: Function, reject: Function, timer: any}>} */
const pending = new Map();
/** @type {Map<string, Set<Function>>} */
const listeners = new Map();
let forwarding = false;

function readHostInfo() {
  try {
    const info = globalThis.ZarvinHost;
    return info && typeof info === 'object' ? info : null;
  } catch {
    return null;
  }
}

function readChannel() {
  try {
    const webview = globalThis.chrome && globalThis.chrome.webview;
    return webview && typeof webview.postMessage === 'function' ? webview : null;
  } catch {
    return null;
  }
}

/** @param {unknown} raw */
function receive(raw) {
  let msg = raw;
  if (typeof msg === 'string') {
    try {
      msg = JSON.parse(msg);
    } catch {
      return;
    }
  }
  if (!msg || typeof msg !== 'object') return;
  if (msg.type === 'reply') {
    const call = pending.get(msg.id);
    if (!call) return;
    pending.delete(msg.id);
    clearTimeout(call.timer);
    if (msg.ok === true) call.resolve(msg.result);
    else call.reject(new Error(typeof msg.error === 'string' && msg.error ? msg.error : tr('The app could not do that.')));
  } else if (msg.type === 'event' && typeof msg.event === 'string') {
    const set = listeners.get(msg.event);
    if (!set) return;
    for (const fn of [...set]) {
      try {
        fn(msg.data);
      } catch (err) {
        console.error(err);
      }
    }
  }
}

if (hasHost) {
  try {
    channel.addEventListener('message', (e) => receive(e && typeof e === 'object' && 'data' in e ? e.data : e));
  } catch (err) {
    console.error(err);
  }
}

/**
 * @param {string} cmd
 * @param {unknown} args
 * @param {number} [id]
 */
function encode(cmd, args, id) {
  const msg = id === undefined ? { cmd } : { id, cmd };
  if (args !== undefined) msg.args = args;
  return JSON.stringify(msg);
}

/**
 * Asks the host and waits for its reply's result.
 * @param {string} cmd
 * @param {unknown} [args]
 * @returns {Promise<any>}
 */
export function call(cmd, args) {
  if (!hasHost) return Promise.reject(new Error(tr('Not running in the desktop app.')));
  const id = nextId++;
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => {
      if (!pending.delete(id)) return;
      reject(new Error(tr('The app did not answer.')));
    }, CALL_TIMEOUT_MS);
    pending.set(id, { resolve, reject, timer });
    try {
      channel.postMessage(encode(cmd, args, id));
    } catch (err) {
      pending.delete(id);
      clearTimeout(timer);
      reject(err instanceof Error ? err : new Error(String(err)));
    }
  });
}

/**
 * Tells the host without waiting; no reply ever comes back.
 * @param {string} cmd
 * @param {unknown} [args]
 */
export function send(cmd, args) {
  if (!hasHost) return;
  try {
    channel.postMessage(encode(cmd, args));
  } catch (err) {
    console.error(err);
  }
}

/**
 * Listens to a host event.
 * @param {string} event
 * @param {(data: any) => void} fn
 * @returns {() => void} removes the listener again
 */
export function on(event, fn) {
  let set = listeners.get(event);
  if (!set) {
    set = new Set();
    listeners.set(event, set);
  }
  set.add(fn);
  return () => {
    set.delete(fn);
  };
}

/** @param {unknown} input */
function targetOf(input) {
  let address = null;
  if (typeof input === 'string') address = input;
  else if (typeof URL !== 'undefined' && input instanceof URL) address = input.href;
  else if (typeof Request !== 'undefined' && input instanceof Request) address = input.url;
  else if (input && typeof input === 'object' && typeof input.url === 'string') address = input.url;
  else if (input !== undefined && input !== null) address = String(input);
  if (address === null) return null;
  try {
    return new URL(address, globalThis.location ? globalThis.location.href : undefined);
  } catch {
    return null;
  }
}

/**
 * Sends the page's requests to outside http and https addresses through the
 * host's loopback proxy, which can read answers that the page's origin
 * cannot. The proxy's marked failures become ordinary network errors.
 * @returns {boolean} whether it was installed by this call
 */
export function installFetchProxy() {
  if (!hasHost || !hostInfo.proxy || globalThis.__zarvinFetchProxy) return false;
  let proxyOrigin;
  try {
    proxyOrigin = new URL(hostInfo.proxy).origin;
  } catch {
    return false;
  }
  const base = String(hostInfo.proxy);
  const nativeFetch = globalThis.fetch.bind(globalThis);
  const pageOrigin = globalThis.location ? globalThis.location.origin : null;
  globalThis.__zarvinFetchProxy = true;
  globalThis.fetch = async function fetch(input, init) {
    const target = targetOf(input);
    if (
      !target ||
      (target.protocol !== 'http:' && target.protocol !== 'https:') ||
      target.origin === pageOrigin ||
      target.origin === proxyOrigin
    ) {
      return nativeFetch(input, init);
    }
    const options = Object.assign({}, init, { credentials: 'omit' });
    if (typeof Request !== 'undefined' && input instanceof Request) {
      if (options.method === undefined) options.method = input.method;
      if (options.headers === undefined) options.headers = input.headers;
      if (options.signal === undefined) options.signal = input.signal;
    }
    const res = await nativeFetch(base + '?url=' + encodeURIComponent(target.href), options);
    if (res.headers.get('X-Zarvin-Proxy') === 'error') {
      let text = '';
      try {
        text = await res.text();
      } catch {
        // the marker alone says it failed
      }
      throw new TypeError(text || 'Failed to fetch');
    }
    return res;
  };
  return true;
}

/**
 * The first 4000 UTF-16 units, without leaving half a surrogate pair at the
 * cut (the host's JSON reader refuses a lone surrogate).
 * @param {string} text
 */
function cut(text) {
  if (text.length <= LOG_LIMIT) return text;
  const code = text.charCodeAt(LOG_LIMIT - 1);
  return text.slice(0, code >= 0xd800 && code <= 0xdbff ? LOG_LIMIT - 1 : LOG_LIMIT);
}

/** @param {unknown} v */
function describe(v) {
  try {
    if (v && typeof v === 'object' && (v.stack || v.message)) return String(v.stack || v.message);
    return String(v);
  } catch {
    return 'unprintable value';
  }
}

/** Forwards uncaught script errors and unhandled failures to the host log. */
export function forwardErrors() {
  if (!hasHost || forwarding || typeof addEventListener !== 'function') return;
  forwarding = true;
  addEventListener('error', (e) => {
    const where = `${e.filename || ''}:${e.lineno || 0}:${e.colno || 0}`;
    send('log', { level: 'error', message: cut(`${e.message || describe(e.error)} at ${where}`) });
  });
  addEventListener('unhandledrejection', (e) => {
    send('log', { level: 'error', message: cut('Unhandled: ' + describe(e.reason)) });
  });
}
