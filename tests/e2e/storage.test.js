// Settings and catalogue cache in a real browser: persistence and the ways
// storage fails.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { openPage, shutdown, BLANK_PATH, makeProfileDir, removeProfile } from './harness/index.js';

after(shutdown);

const KEY = 'zarvin.settings.v1';
const DEFAULT = {
  profiles: [],
  activeProfileId: null,
  continueWatching: {},
  parental: { pinHash: null, lockedSections: [] },
  playback: {},
};

test('settings text that is missing, false or unreadable reads as the default record', async () => {
  const stored = { profiles: [{ id: 'p1', kind: 'xtream' }], activeProfileId: 'p1' };
  const cases = [
    [undefined, DEFAULT],
    ['', DEFAULT],
    ['null', DEFAULT],
    ['0', DEFAULT],
    ['false', DEFAULT],
    ['""', DEFAULT],
    ['{"profiles":[', DEFAULT],
    ['not json at all', DEFAULT],
    ['42', DEFAULT],
    ['"text"', DEFAULT],
    ['[1,2]', DEFAULT],
    [JSON.stringify(stored), stored],
  ];
  const p = await openPage({ path: BLANK_PATH });
  const results = await p.run('js/core/storage.js', (m, texts) =>
    texts.map((text) => {
      if (text === null) localStorage.removeItem('zarvin.settings.v1');
      else localStorage.setItem('zarvin.settings.v1', text);
      const a = m.settings.read();
      const b = m.settings.read();
      a.mutated = true;
      // each read is a fresh object; the unreadable text stays until a write replaces it
      return [a === b, b, localStorage.getItem('zarvin.settings.v1')];
    }), cases.map(([text]) => (text === undefined ? null : text)));
  cases.forEach(([text, want], i) => {
    const [same, record, left] = results[i];
    assert.equal(same, false, String(text));
    assert.deepEqual(record, want, String(text));
    assert.equal(left, text === undefined ? null : text, String(text));
  });
  const replaced = await p.run('js/core/storage.js', (m) => {
    localStorage.setItem('zarvin.settings.v1', 'garbage');
    const ok = m.settings.write({ ...m.settings.read(), activeProfileId: 'p2' });
    return [ok, JSON.parse(localStorage.getItem('zarvin.settings.v1')).activeProfileId];
  });
  assert.deepEqual(replaced, [true, 'p2']);
  await p.close();
});

test('update keeps changes, whether the function returns the record, a new one, or nothing', async () => {
  const p = await openPage({ path: BLANK_PATH });
  const out = await p.run('js/core/storage.js', (m) => {
    const returned = m.settings.update((r) => {
      r.favourites = { 'live:1': { id: '1', kind: 'live', at: 5 } };
      return r;
    });
    const replaced = m.settings.update((r) => ({ ...r, activeProfileId: 'p9' }));
    const inPlace = m.settings.update((r) => {
      r.watched = { 'movie:7': 11 };
    });
    return { returned: !!returned.favourites, replaced: replaced.activeProfileId, inPlace: inPlace.watched, stored: m.settings.read() };
  });
  assert.deepEqual(out.stored, {
    ...DEFAULT,
    favourites: { 'live:1': { id: '1', kind: 'live', at: 5 } },
    activeProfileId: 'p9',
    watched: { 'movie:7': 11 },
  });
  assert.equal(out.returned, true);
  assert.equal(out.replaced, 'p9');
  assert.deepEqual(out.inPlace, { 'movie:7': 11 });
  const refused = await p.run('js/core/storage.js', (m) => {
    const cyclic = {};
    cyclic.self = cyclic;
    return [m.settings.write(cyclic), m.settings.write(undefined), m.settings.write(null), m.settings.read().activeProfileId];
  });
  assert.deepEqual(refused, [false, false, false, 'p9']);
  await p.close();
});

test('a refused write leaves the previous record, and update still returns the change', async () => {
  const before = { ...DEFAULT, activeProfileId: 'kept' };
  const cases = [
    ['localStorage-quota', JSON.stringify(before)],
    ['localStorage-blocked', null],
  ];
  for (const [fault, left] of cases) {
    const p = await openPage({ storage: { [KEY]: before }, faults: [fault] });
    const out = await p.run('js/core/storage.js', (m, empty) => {
      const wrote = m.settings.write({ ...empty, activeProfileId: 'lost' });
      const updated = m.settings.update((r) => ({ ...r, activeProfileId: 'changed' }));
      return { wrote, updated: updated.activeProfileId, read: m.settings.read().activeProfileId };
    }, DEFAULT);
    assert.deepEqual(out, { wrote: false, updated: 'changed', read: left ? 'kept' : null }, fault);
    const stored = await p.page.evaluate(() => {
      try {
        return Storage.prototype.getItem.call(localStorage, 'zarvin.settings.v1');
      } catch {
        return null;
      }
    });
    assert.equal(stored, left, fault);
    // the page booted regardless
    assert.equal(await p.page.evaluate(() => document.documentElement.dataset.platform), 'linux', fault);
    assert.deepEqual(p.errors, [], fault);
    await p.close();
  }
});

const catalogue = {
  account: { status: 'Active', expiresAt: null, maxConnections: 1 },
  categories: { live: [{ id: '1', label: 'UK | News' }], movie: [], series: [] },
  streams: { live: [{ id: '10', title: 'BBC One \u00e9\u4e2d', sort: 'BBC ONE' }], movie: [], series: [] },
  guideUrl: '',
  names: 2,
};

test('catalogue rows: round trip, replace, drop, older rows and bad rows', async () => {
  const p = await openPage({ path: BLANK_PATH });
  const out = await p.run('js/core/storage.js', async (m, payload) => {
    const results = {};
    results.empty = await m.cache.get('p1');
    const t0 = Date.now();
    results.put = await m.cache.put('p1', payload);
    results.guide = await m.cache.put('p1:guide', { url: 'http://g/x.xml', channels: [['c', [[1, 2, 'News', '']]]] });
    const got = await m.cache.get('p1');
    results.cachedAtFresh = got.cachedAt >= t0 && got.cachedAt <= Date.now();
    delete got.cachedAt;
    results.got = got;
    results.stale = m.isStale(await m.cache.get('p1'));
    await m.cache.put('p1', { names: 3 });
    results.replaced = (await m.cache.get('p1')).names;
    results.drop = await m.cache.drop('p1');
    results.afterDrop = await m.cache.get('p1');
    results.guideLeft = (await m.cache.get('p1:guide')).url;
    results.dropMissing = await m.cache.drop('never-there');

    // rows written straight into the store: an older structured row and a broken text row
    await new Promise((resolve, reject) => {
      const open = indexedDB.open('zarvin', 1);
      open.onsuccess = () => {
        const tx = open.result.transaction('catalogue', 'readwrite');
        tx.objectStore('catalogue').put({ streams: { live: [] }, cachedAt: 1234 }, 'old');
        tx.objectStore('catalogue').put({ json: '{"streams":', cachedAt: 5 }, 'broken');
        tx.objectStore('catalogue').put({ json: '17', cachedAt: 5 }, 'number');
        tx.oncomplete = () => {
          open.result.close();
          resolve();
        };
        tx.onerror = () => reject(tx.error);
      };
      open.onerror = () => reject(open.error);
    });
    results.old = await m.cache.get('old');
    results.broken = await m.cache.get('broken');
    results.number = await m.cache.get('number');

    const cyclic = {};
    cyclic.self = cyclic;
    results.cyclic = await m.cache.put('c', cyclic);
    results.bigint = await m.cache.put('c', { n: 10n });
    results.undef = await m.cache.put('c', undefined);
    results.badKeyGet = await m.cache.get({ not: 'a key' });
    results.badKeyPut = await m.cache.put(null, { a: 1 });
    results.badKeyDrop = await m.cache.drop(undefined);
    return results;
  }, catalogue);
  assert.deepEqual(out, {
    empty: null,
    put: true,
    guide: true,
    cachedAtFresh: true,
    got: catalogue,
    stale: false,
    replaced: 3,
    drop: true,
    afterDrop: null,
    guideLeft: 'http://g/x.xml',
    dropMissing: true,
    old: { streams: { live: [] }, cachedAt: 1234 },
    broken: null,
    number: null,
    cyclic: false,
    bigint: false,
    undef: false,
    badKeyGet: null,
    badKeyPut: false,
    badKeyDrop: false,
  });
  assert.deepEqual(p.errors, []);
  await p.close();
});

test('without a usable IndexedDB every cache operation reports failure, every time', async () => {
  for (const fault of ['indexedDB-missing', 'indexedDB-blocked', 'indexedDB-open-error']) {
    const p = await openPage({ faults: [fault] });
    const out = await p.run('js/core/storage.js', async (m) => {
      const rounds = [];
      for (let i = 0; i < 2; i++) {
        rounds.push([await m.cache.get('p1'), await m.cache.put('p1', { a: 1 }), await m.cache.drop('p1')]);
      }
      return rounds;
    });
    assert.deepEqual(out, [[null, false, false], [null, false, false]], fault);
    assert.equal(await p.page.evaluate(() => document.documentElement.dataset.platform), 'linux', fault);
    assert.deepEqual(p.errors, [], fault);
    await p.close();
  }
});

test('a write the store aborts (full disk) reports false and keeps the old row', async () => {
  const p = await openPage({ path: BLANK_PATH, faults: ['indexedDB-quota'] });
  const out = await p.run('js/core/storage.js', async (m) => {
    // first row goes in with add(), which the fault leaves alone
    const first = await m.cache.get('warm-up');
    await new Promise((resolve) => {
      const open = indexedDB.open('zarvin', 1);
      open.onsuccess = () => {
        const tx = open.result.transaction('catalogue', 'readwrite');
        tx.objectStore('catalogue').add({ json: '{"names":2}', cachedAt: Date.now() }, 'p1');
        tx.oncomplete = () => resolve();
      };
    });
    return [first, await m.cache.put('p1', { names: 3 }), (await m.cache.get('p1')).names];
  });
  assert.deepEqual(out, [null, false, 2]);
  await p.close();
});

test('settings and cache survive a reload and a browser restart', async () => {
  const dir = await makeProfileDir();
  try {
    let p = await openPage({ profileDir: dir, path: BLANK_PATH });
    await p.run('js/core/storage.js', async (m, payload) => {
      m.settings.update((r) => ({ ...r, activeProfileId: 'p1' }));
      await m.cache.put('p1', payload);
    }, catalogue);
    await p.page.reload();
    const reloaded = await p.run('js/core/storage.js', async (m) => [m.settings.read().activeProfileId, (await m.cache.get('p1')).names]);
    assert.deepEqual(reloaded, ['p1', 2]);
    await p.close();

    p = await openPage({ profileDir: dir, path: BLANK_PATH });
    const restarted = await p.run('js/core/storage.js', async (m) => {
      const row = await m.cache.get('p1');
      return [m.settings.read().activeProfileId, row.streams.live[0].title, typeof row.cachedAt];
    });
    assert.deepEqual(restarted, ['p1', catalogue.streams.live[0].title, 'number']);
    await p.close();
  } finally {
    await removeProfile(dir);
  }
});
