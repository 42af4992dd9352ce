// The Xtream password at rest, with a host that protects texts (and one that cannot).
import { test, beforeEach } from 'node:test';
import assert from 'node:assert/strict';

class MemoryStorage {
  constructor() {
    this.data = new Map();
  }
  getItem(k) {
    return this.data.has(k) ? this.data.get(k) : null;
  }
  setItem(k, v) {
    this.data.set(k, String(v));
  }
  removeItem(k) {
    this.data.delete(k);
  }
}

/** A host channel that answers the secret commands by sealing with a made-up reversible form. */
const host = {
  listeners: [],
  posted: [],
  supports: true,
  broken: false,
  postMessage(text) {
    const msg = JSON.parse(text);
    this.posted.push(msg);
    setTimeout(() => {
      let out;
      if (!this.supports) out = { type: 'reply', id: msg.id, ok: false, error: 'unknown command' };
      else if (msg.cmd === 'secret.protect') out = { type: 'reply', id: msg.id, ok: true, result: { value: 'sealed:' + [...msg.args.text].reverse().join('') } };
      else if (msg.cmd === 'secret.unprotect' && !this.broken) out = { type: 'reply', id: msg.id, ok: true, result: { text: [...msg.args.value.slice(7)].reverse().join('') } };
      else out = { type: 'reply', id: msg.id, ok: false, error: 'cannot unseal' };
      for (const fn of this.listeners) fn({ data: JSON.stringify(out) });
    }, 1);
  },
  addEventListener(type, fn) {
    if (type === 'message') this.listeners.push(fn);
  },
};
globalThis.ZarvinHost = { platform: 'linux', proxy: '' };
globalThis.chrome = { webview: host };
globalThis.localStorage = new MemoryStorage();

const P = await import('../../web/js/core/profiles.js');

const stored = () => JSON.parse(localStorage.getItem('zarvin.settings.v1'));
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

beforeEach(() => {
  globalThis.localStorage = new MemoryStorage();
  host.posted.length = 0;
  host.broken = false;
});

test('a saved password never reaches storage in clear and is usable at once', async () => {
  const id = P.saveProfile({ kind: 'xtream', name: 'X', host: 'http://h', username: 'u', password: 'pa ss&1', url: '' });
  assert.equal(localStorage.getItem('zarvin.settings.v1').includes('pa ss&1'), false);
  assert.equal(P.activeProfile().password, 'pa ss&1');
  await P.protectSavedPasswords();
  const rec = stored().profiles.find((p) => p.id === id);
  assert.deepEqual([rec.password, rec.passwordProtected], ['', 'sealed:1&ss ap']);
  assert.equal(localStorage.getItem('zarvin.settings.v1').includes('pa ss&1'), false);
  assert.equal(P.listProfiles()[0].password, 'pa ss&1');
});

test('a record saved in clear by an older version is read and re-saved protected', async () => {
  localStorage.setItem('zarvin.settings.v1', JSON.stringify({
    profiles: [
      { id: 'old', kind: 'xtream', name: 'Old', host: 'http://h', username: 'u', password: 'plain', url: '' },
      { id: 'm', kind: 'm3u', name: 'M', url: 'http://list', password: '' },
    ],
    activeProfileId: 'old',
  }));
  assert.equal(P.activeProfile().password, 'plain');
  assert.equal(await P.protectSavedPasswords(), 1);
  const rec = stored().profiles[0];
  assert.deepEqual([rec.password, rec.passwordProtected], ['', 'sealed:nialp']);
  assert.equal(stored().profiles[1].passwordProtected, undefined);
});

test('a protected password is revealed through the host when this page does not know it', async () => {
  localStorage.setItem('zarvin.settings.v1', JSON.stringify({
    profiles: [{ id: 'q', kind: 'xtream', host: 'http://h', username: 'u', password: '', passwordProtected: 'sealed:terces' }],
    activeProfileId: 'q',
  }));
  const p = await P.revealProfile(P.activeProfile());
  assert.equal(p.password, 'secret');
  assert.ok(host.posted.some((m) => m.cmd === 'secret.unprotect' && m.args.value === 'sealed:terces'));
});

test('a value the host can no longer read gives an empty password, nothing thrown', async () => {
  localStorage.setItem('zarvin.settings.v1', JSON.stringify({
    profiles: [{ id: 'z', kind: 'xtream', host: 'http://h', username: 'u', password: '', passwordProtected: 'sealed:lost' }],
    activeProfileId: 'z',
  }));
  host.broken = true;
  assert.equal((await P.revealProfile(P.activeProfile())).password, '');
});

test('a host without the secret commands keeps the password as given', async () => {
  host.supports = false;
  try {
    const id = P.saveProfile({ kind: 'xtream', host: 'http://h', username: 'u', password: 'kept', url: '' });
    await P.protectSavedPasswords();
    await sleep(5);
    assert.equal(stored().profiles.find((p) => p.id === id).password, 'kept');
    assert.equal(P.activeProfile().password, 'kept');
  } finally {
    host.supports = true;
  }
});
