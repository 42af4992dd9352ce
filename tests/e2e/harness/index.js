// Browser harness: the page served from 127.0.0.1 in Debian's Chromium, with
// a fake desktop host injected exactly where the real shells put theirs.
// See README.md beside this file for the API.

import { spawn } from 'node:child_process';
import { randomBytes } from 'node:crypto';
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { startStaticServer, startFakeProxy, BLANK_PATH, WEB_ROOT } from './server.js';

export { BLANK_PATH, WEB_ROOT };

const CHROMIUM = process.env.ZARVIN_CHROMIUM || '/usr/bin/chromium';
const ARGS = [
  '--headless',
  '--no-sandbox',
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
];

const WEBKIT_RUNNER = fileURLToPath(new URL('./webkit_run.py', import.meta.url));

const DEFAULT_INFO = { build: '2026-11-01 08:55 UTC', debug: false, platform: 'linux', version: '1.7.0' };

const SNAPSHOT = { active: false, position: 0, duration: 0, paused: false, buffering: false, volume: 1, mute: false };

/** Replies of the real host's commands when a test gives none. */
const DEFAULT_REPLIES = {
  'app.info': () => ({
    build: DEFAULT_INFO.build,
    dataDir: '/tmp/zarvin-test',
    logDir: '/tmp/zarvin-test/logs',
    platform: 'linux',
    portable: false,
    store: false,
    version: DEFAULT_INFO.version,
    webview: '2.50',
  }),
  'window.fullscreen': (args) => ({ on: !!(args && args.on) }),
  'window.state': () => ({ fullscreen: false }),
  'player.snapshot': () => ({ ...SNAPSHOT }),
};
const NO_RESULT_COMMANDS = [
  'log', 'app.exit', 'app.closeReady', 'app.openExternal', 'app.openLogs', 'window.minimize',
  'player.open', 'player.stop', 'player.play', 'player.pause', 'player.toggle', 'player.seek',
  'player.volume', 'player.track', 'player.aspect', 'player.subScale', 'player.bounds',
  'player.fill', 'player.hide', 'player.config',
];

const TAG = Symbol('reply');

/** Special replies for `hostReplies`. */
export const reply = {
  /** The reply fails with this error text. @param {string} message */
  error: (message) => ({ [TAG]: 'error', message }),
  /** This exact text is posted to the page instead of a reply. @param {string} text */
  raw: (text) => ({ [TAG]: 'raw', text }),
  /** No reply at all (the page's call runs into its time-out). */
  none: () => ({ [TAG]: 'none' }),
};

/** Storage and engine faults, installed before the page's first script. */
const FAULTS = {
  'localStorage-blocked': `Object.defineProperty(window, 'localStorage', { configurable: true, get() { throw new DOMException('The operation is insecure.', 'SecurityError'); } });`,
  'localStorage-quota': `Storage.prototype.setItem = function () { throw new DOMException('The quota has been exceeded.', 'QuotaExceededError'); };`,
  'indexedDB-missing': `Object.defineProperty(window, 'indexedDB', { configurable: true, value: undefined });`,
  'indexedDB-blocked': `IDBFactory.prototype.open = function () { throw new DOMException('The user denied permission to access the database.', 'SecurityError'); };`,
  'indexedDB-open-error': `IDBFactory.prototype.open = function () {
      const req = new EventTarget();
      Object.defineProperty(req, 'error', { value: new DOMException('Internal error opening backing store', 'UnknownError') });
      setTimeout(() => { if (typeof req.onerror === 'function') req.onerror(new Event('error')); });
      return req;
    };`,
  'indexedDB-quota': `(() => {
      const put = IDBObjectStore.prototype.put;
      IDBObjectStore.prototype.put = function (...args) {
        const req = put.apply(this, args);
        this.transaction.abort();
        return req;
      };
    })();`,
  'no-idle-callback': `delete window.requestIdleCallback; delete window.cancelIdleCallback;`,
};

/** @param {object} config */
function hostScript(config) {
  return `(() => {
  const config = ${JSON.stringify(config)};
  const listeners = [];
  Object.defineProperty(window, '__zarvinHostDeliver', {
    value: (text) => {
      for (const fn of listeners.slice()) {
        try { fn(new MessageEvent('message', { data: text })); } catch (e) { setTimeout(() => { throw e; }); }
      }
    },
  });
  if (config.info) {
    Object.defineProperty(window, 'ZarvinHost', { value: Object.freeze(config.info), writable: false, configurable: false, enumerable: true });
  }
  if (config.channel) {
    const webview = Object.freeze({
      postMessage(message) {
        window.__zarvinHostPost(typeof message === 'string' ? message : { notText: true, value: String(message) });
      },
      addEventListener(type, fn) { if (type === 'message' && typeof fn === 'function') listeners.push(fn); },
      removeEventListener(type, fn) { const i = listeners.indexOf(fn); if (type === 'message' && i >= 0) listeners.splice(i, 1); },
    });
    if (window.chrome && typeof window.chrome === 'object') {
      Object.defineProperty(window.chrome, 'webview', { value: webview, writable: false, configurable: false, enumerable: true });
    } else {
      Object.defineProperty(window, 'chrome', { value: Object.freeze({ webview }), writable: false, configurable: false, enumerable: true });
    }
  }
})();`;
}

let servers = null;
let browser = null;

function startServers() {
  if (!servers) {
    servers = (async () => {
      let staticServer = null;
      const proxy = await startFakeProxy({ allowedOrigin: () => (staticServer ? staticServer.origin : '') });
      staticServer = await startStaticServer({ proxyAddress: proxy.address });
      return { proxy, staticServer };
    })();
  }
  return servers;
}

async function environment() {
  const env = await startServers();
  if (!browser) browser = chromium.launch({ executablePath: CHROMIUM, args: ARGS, headless: true });
  return { ...env, browser: await browser };
}

/** The origin the page is served from (starts the servers if need be). */
export async function pageOrigin() {
  return (await startServers()).staticServer.origin;
}

/**
 * Loads a page of the app's origin in WebKitGTK, the engine of the Linux
 * build, under a private Xvfb display and empty profile folders, and runs
 * `body` there as the body of an async function; resolves with what it
 * returns (text: return JSON.stringify of what you need).
 * @param {string} pagePath e.g. BLANK_PATH
 * @param {string} body
 * @param {{timeout?: number}} [options] seconds
 * @returns {Promise<string>}
 */
export async function runInWebKit(pagePath, body, { timeout = 90 } = {}) {
  const origin = await pageOrigin();
  const home = await mkdtemp(path.join(tmpdir(), 'zarvin-webkit-'));
  try {
    const env = { ...process.env, HOME: home, XDG_DATA_HOME: path.join(home, 'data'), XDG_CACHE_HOME: path.join(home, 'cache'), XDG_CONFIG_HOME: path.join(home, 'config') };
    const child = spawn('xvfb-run', ['-a', '/usr/bin/python3', WEBKIT_RUNNER, origin + pagePath, String(timeout)], { env, stdio: ['pipe', 'pipe', 'pipe'] });
    let out = '';
    let err = '';
    child.stdout.on('data', (d) => (out += d));
    child.stderr.on('data', (d) => (err += d));
    child.stdin.end(body);
    const code = await new Promise((resolve) => child.on('close', resolve));
    const line = out.trim().split('\n').pop() || '';
    let result;
    try {
      result = JSON.parse(line);
    } catch {
      throw new Error(`WebKit runner exited ${code}: ${err.trim() || out.trim()}`);
    }
    if (result.error) throw new Error(`WebKit: ${result.error}`);
    return result.value;
  } finally {
    await rm(home, { recursive: true, force: true });
  }
}

/**
 * @typedef {object} Command
 * @property {number|undefined} id
 * @property {string|undefined} cmd
 * @property {unknown} args
 * @property {string|null} raw the text as posted (null when the page posted something else)
 */

/**
 * @typedef {object} OpenPageOptions
 * @property {string} [path] what to load: '/index.html' (default) or BLANK_PATH for an empty page at the same origin
 * @property {Record<string, unknown>} [storage] local-storage entries present before the page starts (non-text values are stored as JSON)
 * @property {Record<string, Function|object>} [hostReplies] per command: a function (args, command) returning the result
 *   (throwing fails the call with its message), or reply.error(text), reply.raw(text), reply.none()
 * @property {false|Record<string, unknown>} [host] false: no host at all; otherwise fields that replace ZarvinHost's defaults
 *   (platform "linux", version, build, debug; proxy is the fake proxy unless given, null leaves it out)
 * @property {boolean} [channel] false leaves chrome.webview out (ZarvinHost alone)
 * @property {(target: URL, request: object) => any} [proxy] answers the page's proxied requests: {status, headers, body} or
 *   {error, status} for the proxy's marked failure; undefined relays loopback targets and fails others
 * @property {string[]} [faults] names from FAULTS, installed before the page's first script
 * @property {string|Function} [init] more script to run before the page's first script
 * @property {string} [locale] the browser's language (navigator.language), e.g. 'fr-CA'
 * @property {string} [profileDir] keep the browser profile in this folder (a separate browser that survives close/reopen)
 * @property {boolean} [wait] wait for the app's boot (html[data-platform]); true for index.html
 */

/**
 * Opens the page in a fresh browser context with the fake host.
 * @param {OpenPageOptions} [options]
 */
export async function openPage(options = {}) {
  const env = await environment();
  const pagePath = options.path || '/index.html';
  const token = randomBytes(16).toString('hex');
  const route = env.proxy.addRoute(token, options.proxy);
  const proxyBase = `http://${env.proxy.address}/${token}/proxy`;

  const hostOn = options.host !== false;
  const info = { ...DEFAULT_INFO, proxy: proxyBase, ...(hostOn ? options.host : {}) };
  if (info.proxy === null) delete info.proxy;
  const sorted = Object.fromEntries(Object.keys(info).sort().map((k) => [k, info[k]]));

  let ownBrowser = null;
  let context;
  if (options.profileDir) {
    context = await chromium.launchPersistentContext(options.profileDir, {
      executablePath: CHROMIUM,
      args: ARGS,
      headless: true,
      locale: options.locale,
    });
    ownBrowser = context;
  } else {
    context = await env.browser.newContext({ locale: options.locale });
  }

  /** @type {Command[]} */
  const commands = [];
  const errors = [];
  const waiters = [];
  const replies = { ...options.hostReplies };
  let page;

  const deliver = async (text) => {
    try {
      await page.evaluate((t) => window.__zarvinHostDeliver(t), text);
    } catch (err) {
      if (!page.isClosed()) throw err;
    }
  };

  const answer = async (command) => {
    const planned = Object.prototype.hasOwnProperty.call(replies, command.cmd) ? replies[command.cmd] : undefined;
    let msg;
    if (planned && planned[TAG] === 'none') return;
    if (planned && planned[TAG] === 'raw') return deliver(planned.text);
    if (planned && planned[TAG] === 'error') {
      msg = { type: 'reply', id: command.id, ok: false, error: planned.message };
    } else if (typeof planned === 'function' || DEFAULT_REPLIES[command.cmd]) {
      try {
        const result = await (planned || DEFAULT_REPLIES[command.cmd])(command.args, command);
        msg = { type: 'reply', id: command.id, ok: true };
        if (result !== undefined) msg.result = result;
      } catch (err) {
        msg = { type: 'reply', id: command.id, ok: false, error: err && err.message ? err.message : String(err) };
      }
    } else if (planned !== undefined || NO_RESULT_COMMANDS.includes(command.cmd)) {
      msg = { type: 'reply', id: command.id, ok: true };
      if (planned !== undefined) msg.result = planned;
    } else {
      msg = { type: 'reply', id: command.id, ok: false, error: `unknown command ${JSON.stringify(String(command.cmd))}` };
    }
    return deliver(JSON.stringify(msg));
  };

  await context.exposeBinding('__zarvinHostPost', async (_source, message) => {
    /** @type {Command} */
    let command = { id: undefined, cmd: undefined, args: undefined, raw: typeof message === 'string' ? message : null };
    if (typeof message === 'string') {
      try {
        const parsed = JSON.parse(message);
        if (parsed && typeof parsed === 'object') command = { id: parsed.id, cmd: parsed.cmd, args: parsed.args, raw: message };
      } catch {
        // recorded as it came; the real host ignores it too
      }
    }
    commands.push(command);
    for (const w of waiters.slice()) w();
    if (typeof command.id === 'number' && command.id !== 0 && command.cmd) await answer(command);
  });
  if (hostOn) await context.addInitScript({ content: hostScript({ info: sorted, channel: options.channel !== false }) });

  page = context.pages()[0] || (await context.newPage());
  page.on('pageerror', (err) => errors.push(err));

  const origin = env.staticServer.origin;
  if (options.storage && Object.keys(options.storage).length) {
    await page.goto(origin + BLANK_PATH);
    await page.evaluate((entries) => {
      for (const [k, v] of entries) localStorage.setItem(k, v);
    }, Object.entries(options.storage).map(([k, v]) => [k, typeof v === 'string' ? v : JSON.stringify(v)]));
  }
  for (const name of options.faults || []) {
    if (!FAULTS[name]) throw new Error(`unknown fault ${name}; known: ${Object.keys(FAULTS).join(', ')}`);
    await context.addInitScript({ content: FAULTS[name] });
  }
  if (options.init) {
    await context.addInitScript(typeof options.init === 'function' ? options.init : { content: options.init });
  }

  const requestStart = env.staticServer.requests.length;
  await page.goto(origin + pagePath);
  if (options.wait ?? pagePath === '/index.html') {
    await page.waitForSelector('html[data-platform]', { state: 'attached', timeout: 10000 });
  }

  const host = {
    /** Every command the page posted, in order. */
    commands,
    /**
     * Resolves with the first recorded command matching `cmd` (a name or a predicate), waiting for it if need be.
     * @param {string|((c: Command) => boolean)} cmd
     * @param {{timeout?: number, after?: number}} [opts] after: skip the first n recorded commands
     */
    waitForCommand(cmd, { timeout = 5000, after = 0 } = {}) {
      const match = typeof cmd === 'function' ? cmd : (c) => c.cmd === cmd;
      return new Promise((resolve, reject) => {
        const check = () => {
          const found = commands.slice(after).find(match);
          if (!found) return false;
          clearTimeout(timer);
          waiters.splice(waiters.indexOf(check), 1);
          resolve(found);
          return true;
        };
        const timer = setTimeout(() => {
          waiters.splice(waiters.indexOf(check), 1);
          reject(new Error(`no ${typeof cmd === 'string' ? cmd : 'matching'} command within ${timeout} ms`));
        }, timeout);
        waiters.push(check);
        check();
      });
    },
    /** Sends a host event to the page. @param {string} event @param {unknown} [data] */
    emit(event, data) {
      const msg = { type: 'event', event };
      if (data !== undefined) msg.data = data;
      return deliver(JSON.stringify(msg));
    },
    /** Sends a reply by hand (for calls answered with reply.none()). */
    reply(id, ok, result, error) {
      const msg = { type: 'reply', id, ok };
      if (result !== undefined) msg.result = result;
      if (error !== undefined) msg.error = error;
      return deliver(JSON.stringify(msg));
    },
    /** Posts any text (or value) to the page's message listeners. */
    post: (value) => deliver(value),
    /** Changes or adds replies for later commands. */
    setReply(cmd, planned) {
      replies[cmd] = planned;
    },
  };

  return {
    page,
    context,
    origin,
    host,
    /** Requests the page sent through the proxy: {method, url, headers, body}. */
    proxyRequests: route.requests,
    proxyBase,
    /** Uncaught exceptions of the page. */
    errors,
    /** Paths the page asked the file server for since this page was opened. */
    fileRequests: () => env.staticServer.requests.slice(requestStart),
    /**
     * Imports a page module (path from web/, e.g. 'js/core/storage.js') and runs fn(module, arg) in the page.
     * `fn` is sent as source text: it may use only its arguments and page globals.
     * @param {string} modulePath
     * @param {(mod: any, arg: any) => any} fn
     * @param {unknown} [arg] anything JSON can carry
     */
    run(modulePath, fn, arg) {
      const p = JSON.stringify('/' + modulePath.replace(/^\//, ''));
      return page.evaluate(`(async () => (${fn.toString()})(await import(${p}), ${JSON.stringify(arg ?? null)}))()`);
    },
    async close() {
      env.proxy.removeRoute(token);
      if (ownBrowser) await ownBrowser.close();
      else await context.close();
    },
  };
}

/** A fresh folder for a browser profile; removed by removeProfile. */
export function makeProfileDir() {
  return mkdtemp(path.join(tmpdir(), 'zarvin-profile-'));
}

/** @param {string} dir */
export function removeProfile(dir) {
  return rm(dir, { recursive: true, force: true });
}

/** Closes the shared browser and servers; call once in the test file's `after`. */
export async function shutdown() {
  const b = browser;
  const env = servers;
  browser = null;
  servers = null;
  if (b) await (await b).close();
  if (env) {
    const { staticServer, proxy } = await env;
    await staticServer.close();
    await proxy.close();
  }
}
