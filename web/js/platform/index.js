// Where the page runs and how it is laid out. Every platform the host names
// ("windows", "linux") is the desktop host and gets its capabilities.

import { hasHost, hostInfo, installFetchProxy, forwardErrors, send } from './host.js';

export const Platform = Object.freeze({ WINDOWS: 'windows', LINUX: 'linux', WEB: 'web' });

/** Local-storage key of the layout chosen in Settings. */
export const LAYOUT_KEY = 'zarvin.layout';
const CHOICES = ['tv', 'touch', 'desktop'];

/**
 * @typedef {object} Capabilities
 * @property {string} platform
 * @property {boolean} tenFoot arrow-key navigation, no hover
 * @property {boolean} touch
 * @property {boolean} desktop mouse, keyboard and a resizable window
 * @property {boolean} desktopLayout
 * @property {boolean} nativePlayer playback is done by the host
 * @property {boolean} needsHlsJs
 * @property {boolean} canExit
 * @property {boolean} lowPower
 */

/** @type {Map<string, Capabilities>} */
const records = new Map();

/**
 * The platform the page runs on: the host's own name inside the desktop
 * host, "web" in a plain browser.
 * @returns {string}
 */
export function detect() {
  if (!hasHost) return Platform.WEB;
  const name = hostInfo.platform;
  return typeof name === 'string' && name ? name : Platform.WINDOWS;
}

/**
 * @param {string} name
 * @returns {boolean} whether the name is a desktop host's platform
 */
export function isDesktopHost(name) {
  return typeof name === 'string' && name !== '' && name !== Platform.WEB;
}

/**
 * The capability record of a platform; one record per platform for the
 * page's life, so what boot sets is what later readers see.
 * @param {string} [platform]
 * @returns {Capabilities}
 */
export function capabilities(platform = detect()) {
  let caps = records.get(platform);
  if (!caps) {
    const host = isDesktopHost(platform);
    caps = {
      platform,
      tenFoot: false,
      touch: false,
      desktop: true,
      desktopLayout: true,
      nativePlayer: host,
      needsHlsJs: false,
      canExit: host,
      lowPower: false,
    };
    records.set(platform, caps);
  }
  return caps;
}

/** @returns {'tv'|'touch'|'desktop'|'auto'} the layout chosen in Settings */
export function layoutChoice() {
  try {
    const v = globalThis.localStorage.getItem(LAYOUT_KEY);
    return CHOICES.includes(v) ? v : 'auto';
  } catch {
    return 'auto';
  }
}

/**
 * Stores a layout choice; anything but tv, touch or desktop clears it. A
 * storage failure is ignored: the choice then does not stick.
 * @param {unknown} value
 */
export function setLayoutChoice(value) {
  try {
    if (CHOICES.includes(value)) globalThis.localStorage.setItem(LAYOUT_KEY, value);
    else globalThis.localStorage.removeItem(LAYOUT_KEY);
  } catch {
    // the choice does not stick
  }
}

/**
 * The layout a choice gives on this platform: the desktop host has only TV
 * and desktop.
 * @param {string} choice
 * @returns {'tv'|'desktop'}
 */
export function layoutFor(choice) {
  return choice === 'tv' ? 'tv' : 'desktop';
}

/**
 * Called once, first, by the application: wires the page to the host and
 * marks the document with the platform and the layout.
 * @returns {Capabilities}
 */
export function boot() {
  const platform = detect();
  const caps = capabilities(platform);
  if (isDesktopHost(platform)) {
    installFetchProxy();
    forwardErrors();
  }
  const tv = layoutFor(layoutChoice()) === 'tv';
  caps.tenFoot = tv;
  caps.desktopLayout = !tv;
  caps.lowPower = false;
  const doc = globalThis.document;
  if (doc && doc.documentElement) {
    const root = doc.documentElement;
    root.dataset.platform = platform;
    root.dataset.layout = tv ? 'tv' : 'desktop';
    root.dataset.input = 'native';
    const head = doc.head;
    if (head && !head.querySelector('meta[name="referrer"]')) {
      const meta = doc.createElement('meta');
      meta.name = 'referrer';
      meta.content = 'no-referrer';
      head.insertBefore(meta, head.firstChild);
    }
  }
  return caps;
}

/** Asks the host to close the application (its close handshake follows). */
export function exitApp() {
  if (hasHost) send('app.exit');
}
