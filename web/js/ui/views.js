// Screens built here: sign-in (with its tidy-up, checks and default name), the
// offline screen, and the simple screens of sections still to come.
import { h } from './dom.js';
import { icon } from './icons.js';
import { button, textInput } from './osk.js';
import { tr } from '../core/i18n.js';
import { listProfiles } from '../core/profiles.js';
import { isDemo } from '../core/demo.js';

const SCHEME_RE = /^[A-Za-z][A-Za-z0-9+.-]*:\/\//;
const HTTP_RE = /^https?:\/\/.+/i;
const PANEL_FILE_RE = /\/(?:get|player_api)\.php\/*$/i;

/** A fresh draft for the form. */
export function newDraft() {
  return { kind: 'xtream', name: '', host: '', username: '', password: '', url: '' };
}

/**
 * Mend what a viewer typed: add a missing scheme, read a login out of a pasted
 * link, drop trailing slashes, trim the login. Changes the draft in place.
 * @param {Record<string, any>} draft
 * @returns {boolean} whether anything changed
 */
export function tidyDraft(draft) {
  const before = JSON.stringify(draft);
  for (const key of ['host', 'url', 'epgUrl']) {
    if (draft[key] == null) continue;
    let v = String(draft[key]).trim();
    if (v && !SCHEME_RE.test(v)) v = 'http://' + v.replace(/^\/+/, '');
    draft[key] = v;
  }
  if (draft.kind === 'xtream' && typeof draft.host === 'string') {
    if (/\/(get|player_api)\.php\?/i.test(draft.host)) {
      try {
        const u = new URL(draft.host);
        const user = u.searchParams.get('username');
        const pass = u.searchParams.get('password');
        if (user && pass) {
          draft.host = u.origin;
          draft.username = user;
          draft.password = pass;
        }
      } catch { /* left for the checks */ }
    }
    // The panel's own file name pasted without a login: the client adds it itself.
    draft.host = draft.host.replace(PANEL_FILE_RE, '').replace(/\/+$/, '');
  }
  if (typeof draft.username === 'string') draft.username = draft.username.trim();
  if (typeof draft.password === 'string') draft.password = draft.password.trim();
  return JSON.stringify(draft) !== before;
}

/**
 * The first problem with a draft as a message, or null.
 * @param {Record<string, any>} draft
 */
export function validate(draft) {
  if (draft.kind === 'm3u') {
    if (!HTTP_RE.test(draft.url || '')) return tr('The playlist link needs to start with http:// or https://');
    if (draft.epgUrl && !HTTP_RE.test(draft.epgUrl)) return tr('The TV guide link needs to start with http:// or https://');
    return null;
  }
  if (!HTTP_RE.test(draft.host || '')) return tr('The server address needs to start with http:// or https://');
  if (!draft.username) return tr('Enter the username your provider gave you.');
  if (!draft.password) return tr('Enter the password your provider gave you.');
  return null;
}

/**
 * The name given to a playlist saved without one: the server's host name.
 * @param {Record<string, any>} draft
 */
export function defaultName(draft) {
  const addr = draft.kind === 'm3u' ? draft.url : draft.host;
  try {
    const host = new URL(String(addr || '')).hostname;
    if (host) return host;
  } catch { /* falls through */ }
  return tr('My playlist');
}

const FIELDS = {
  xtream: [
    { prop: 'name', label: 'Playlist name', placeholder: 'For example, Living room TV' },
    { prop: 'host', label: 'Server address', placeholder: 'http://panel.example.net:8080', url: true },
    { prop: 'username', label: 'Username' },
    { prop: 'password', label: 'Password', type: 'password' },
  ],
  m3u: [
    { prop: 'name', label: 'Playlist name', placeholder: 'For example, Living room TV' },
    { prop: 'url', label: 'Playlist link', placeholder: 'http://panel.example.net/get.php?username=…', url: true },
    { prop: 'epgUrl', label: 'TV guide link (optional)', placeholder: 'http://panel.example.net/xmltv.php', url: true },
  ],
};

/**
 * The sign-in screen: add an Xtream login or a playlist link, or try the demo.
 * @param {object} ctx the controller's view context
 */
export function signInView(ctx) {
  const draft = newDraft();
  let busy = false;
  const profiles = listProfiles();
  const fieldsBox = h('div', { class: 'fields' });
  const notice = h('p', { class: 'notice', role: 'alert', hidden: true });
  const connectBtn = button(tr('Connect'), { primary: true, id: 'connect' });
  const kindRow = h('div', { class: 'kind-row', 'data-focus-group': 'signin-kind' });
  const kindX = button(tr('Xtream Codes login'), { id: 'kind-xtream' });
  const kindM = button(tr('M3U playlist link'), { id: 'kind-m3u' });
  kindRow.append(kindX, kindM);
  const sheet = h('div', { class: 'sheet signin' });
  let inputs = [];

  function showNotice(text) {
    notice.textContent = text;
    notice.hidden = false;
    notice.setAttribute('data-kind', 'error');
  }

  function buildFields(focusId) {
    kindX.toggleAttribute('data-primary', draft.kind === 'xtream');
    kindM.toggleAttribute('data-primary', draft.kind === 'm3u');
    const rows = FIELDS[draft.kind];
    inputs = rows.map((f, i) => {
      const input = textInput({
        id: 'field-' + f.prop, value: draft[f.prop] || '', placeholder: f.placeholder ? tr(f.placeholder) : '',
        type: f.type || 'text', url: !!f.url,
      });
      input.enterKeyHint = i === rows.length - 1 ? 'go' : 'next';
      input.addEventListener('input', () => {
        draft[f.prop] = f.prop === 'password' ? input.value : input.value.trim();
      });
      input.addEventListener('keydown', (e) => {
        if (e.key !== 'Enter') return;
        e.preventDefault();
        if (i < inputs.length - 1) inputs[i + 1].focus();
        else { input.blur(); submit(input.id); }
      });
      input.addEventListener('focus', () => {
        sheet.setAttribute('data-typing', '');
        setTimeout(() => {
          if (document.activeElement === input) input.scrollIntoView({ behavior: 'smooth', block: 'start' });
        }, 300);
      });
      input.addEventListener('blur', () => sheet.removeAttribute('data-typing'));
      return input;
    });
    fieldsBox.replaceChildren(...rows.map((f, i) => h('label', { class: 'field', for: 'field-' + f.prop },
      h('span', { class: 'field-label' }, tr(f.label)), inputs[i])));
    if (focusId) {
      const again = inputs.find((x) => x.id === focusId);
      if (again) again.focus();
    }
  }

  function chooseKind(kind) {
    if (draft.kind === kind) return;
    draft.kind = kind;
    notice.hidden = true;
    buildFields();
    ctx.refocus && ctx.refocus();
  }
  kindX.addEventListener('activate', () => chooseKind('xtream'));
  kindM.addEventListener('activate', () => chooseKind('m3u'));

  async function submit(focusId) {
    if (busy) return;
    notice.hidden = true;
    const active = focusId || (document.activeElement && document.activeElement.id) || '';
    if (tidyDraft(draft)) buildFields(active.startsWith('field-') ? active : '');
    const problem = validate(draft);
    if (problem) { showNotice(problem); return; }
    busy = true;
    sheet.setAttribute('data-busy', '');
    connectBtn.textContent = tr('Connecting…');
    const attempt = { ...draft, name: draft.name || defaultName(draft) };
    try {
      await ctx.connect(attempt);
    } catch (err) {
      if (attempt.id) draft.id = attempt.id;
      showNotice((err && err.message) || tr('Could not connect with those details.'));
    } finally {
      busy = false;
      sheet.removeAttribute('data-busy');
      connectBtn.textContent = tr('Connect');
    }
  }
  connectBtn.addEventListener('activate', () => submit());

  const actions = h('div', { class: 'sheet-actions', 'data-focus-group': 'signin-actions' }, connectBtn);
  if (profiles.length > 0) {
    const cancel = button(tr('Cancel'), { id: 'cancel' });
    cancel.addEventListener('activate', () => ctx.back());
    actions.appendChild(cancel);
  }

  let demoBlock = null;
  if (!profiles.some((p) => isDemo(p))) {
    const demoBtn = button(tr('Try the demo'), { id: 'try-demo' });
    demoBtn.addEventListener('activate', async () => {
      if (busy) return;
      busy = true;
      notice.hidden = true;
      demoBtn.textContent = tr('Opening the demo…');
      try {
        await ctx.tryDemo();
      } catch (err) {
        showNotice((err && err.message) || tr('The demo would not open.'));
      } finally {
        busy = false;
        if (demoBtn.isConnected) demoBtn.textContent = tr('Try the demo');
      }
    });
    demoBlock = h('div', { class: 'demo-offer' },
      h('div', { class: 'demo-text' },
        h('strong', null, tr('No playlist to hand?')),
        h('span', null, tr('Try Zarvin with its demo: three open films and four channels, with a TV guide.'))),
      demoBtn);
  }

  buildFields();
  sheet.appendChild(h('div', { class: 'sheet-inner' },
    h('img', { class: 'sheet-mark', src: 'assets/icon.png', alt: '' }),
    h('h1', { class: 'sheet-title' }, tr('Add your playlist')),
    h('p', { class: 'sheet-lede' }, tr('Enter the details your provider gave you. Zarvin does not supply channels or content of its own.')),
    kindRow, fieldsBox, notice, actions, demoBlock));
  return sheet;
}

/**
 * The screen shown when the provider cannot be reached and nothing is saved.
 * @param {object} ctx
 * @param {{message?:string}} params
 * @param {() => void} retry reopens the active profile
 */
export function offlineView(ctx, { message = '' } = {}, retry) {
  const again = button(tr('Try again'), { primary: true, focusDefault: true, id: 'offline-retry' });
  again.addEventListener('activate', () => retry && retry());
  const toSettings = button(tr('Playlists and settings'), { id: 'offline-settings' });
  toSettings.addEventListener('activate', () => ctx.go('settings'));
  return h('div', { class: 'offline' },
    h('div', { class: 'offline-box' },
      h('span', { class: 'offline-glyph' }, icon('close')),
      h('h1', null, tr('Cannot reach your provider')),
      h('p', { class: 'offline-lede' }, tr('Zarvin could not load your playlist. Check the internet connection, and that the subscription is still active, then try again.')),
      message ? h('p', { class: 'offline-detail', dir: 'auto' }, message) : null,
      h('div', { class: 'offline-actions', 'data-focus-group': 'offline-actions' }, again, toSettings)));
}

const COMING = {
  live: ['live', 'Live TV', 'Channels by category, with a preview of the one you pick and what is on now and next.'],
  radio: ['radio', 'Radio', 'The radio stations of your playlist, by category.'],
  browse: ['films', 'Browse', 'Every title by category, with sorting and filters.'],
  movie: ['films', 'Films', 'Every film by category, with sorting and filters.'],
  series: ['series', 'Series', 'Every series by category, then its seasons and episodes.'],
  search: ['search', 'Search', 'Channels, films and series found as you type.'],
  detail: ['info', 'Details', 'The plot, cast and versions of this title, with Play and Favourites.'],
  guide: ['guide', 'TV Guide', 'Every channel against the clock, with catch-up where your provider offers it.'],
  settings: ['settings', 'Settings', 'Playlists, the interface, playback, the parental PIN and key bindings.'],
  controls: ['sliders', 'Keys', 'The keys for each action, and your own choices.'],
  categories: ['list', 'Categories', 'Hide, pin and order the categories of each section.'],
  pin: ['lock', 'Parental lock', 'Four digits to open a locked section.'],
};

/**
 * A section whose screen is still to be built: says what will be here.
 * @param {object} ctx
 * @param {string} name route name
 * @param {Record<string, any>} params
 */
export function comingView(ctx, name, params = {}) {
  let key = name;
  if (name === 'browse') key = params.kind === 'series' ? 'series' : 'movie';
  if (name === 'live' && params.mode === 'radio') key = 'radio';
  const [glyph, title, line] = COMING[key] || ['home', name, ''];
  const heading = name === 'detail' && params.item ? params.item.title || tr(title) : tr(title);
  const home = button(tr('Back'), { primary: true, focusDefault: true, id: 'coming-back' });
  home.addEventListener('activate', () => { if (!ctx.back()) ctx.openSection('home'); });
  return h('div', { class: 'coming', 'data-coming': key },
    h('div', { class: 'coming-box' },
      h('span', { class: 'coming-glyph' }, icon(glyph)),
      h('h1', { class: 'coming-title', dir: 'auto' }, heading),
      h('p', { class: 'coming-line' }, tr(line)),
      h('p', { class: 'coming-note' }, tr('This screen arrives in a coming update.')),
      h('div', { class: 'coming-actions', 'data-focus-group': 'coming-actions' }, home)));
}
