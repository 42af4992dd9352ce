// The catalogue in a real browser: requests through the page's proxy redirection, the saved copy
// in the browser's own IndexedDB, gzip guides through the browser's decompression, and the
// Xtream password revealed through the host's secret commands.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { openPage, shutdown, BLANK_PATH } from './harness/index.js';
import { startFakeProvider } from '../fake/server.js';

let fake;
const opened = [];
before(async () => {
  fake = await startFakeProvider({ sizes: { live: 120, movie: 300, series: 40 } });
});
after(async () => {
  for (const a of opened) await a.close().catch(() => {});
  await shutdown();
  await fake.close();
});

async function open(options = {}) {
  const app = await openPage({ path: BLANK_PATH, ...options });
  opened.push(app);
  return app;
}

/** Loads a catalogue in the page and reports what the screens would see. */
function loadIn(app, profile, opts = {}) {
  return app.run('js/core/catalogue.js', async (mod, arg) => {
    const host = await import('/js/platform/host.js');
    host.installFetchProxy();
    const stages = [];
    const cat = new mod.Catalogue(arg.profile);
    try {
      await cat.load((s) => stages.push(s), arg.opts);
    } catch (e) {
      return { error: e.message, stages, saved: await cat.useSavedCopy() };
    }
    await cat.saving;
    const guide = cat.isM3U ? await cat.guideReady : null;
    return {
      stages,
      counts: { live: cat.streams.live.length, movie: cat.streams.movie.length, series: cat.streams.series.length },
      missing: cat.missing,
      search: cat.search('morning').length,
      guideChannels: guide ? guide.size : null,
      firstGuideTitle: guide && guide.size ? [...guide.values()][0][0].title : null,
    };
  }, { profile, opts });
}

const xtream = (o = {}) => ({ id: 'px', kind: 'xtream', name: 'P', host: fake.url, username: fake.username, password: fake.password, url: '', ...o });

test('an Xtream catalogue loads through the proxy, is saved in IndexedDB and starts from it next time', async () => {
  const app = await open();
  const cold = await loadIn(app, xtream());
  assert.deepEqual(cold.stages, ['signin', 'categories', 'live', 'ready', 'complete']);
  assert.deepEqual(cold.counts, { live: 120, movie: 300, series: 40 });
  assert.ok(cold.search > 0);
  assert.ok(app.proxyRequests.some((r) => r.url.includes('action=get_vod_streams')), 'requests went through the proxy');

  const warm = await loadIn(app, xtream());
  assert.deepEqual(warm.stages, ['cache']);
  assert.deepEqual(warm.counts, cold.counts);

  fake.setFault('get_vod_streams', { status: 500 });
  try {
    const refreshed = await loadIn(app, xtream(), { force: true });
    assert.deepEqual(refreshed.missing, ['films']);
    assert.equal(refreshed.counts.movie, 300, 'films kept from the saved copy');
  } finally {
    fake.setFault('get_vod_streams', null);
  }

  fake.setFault('signin', { status: 884 });
  try {
    const offline = await loadIn(app, xtream());
    assert.equal(offline.error, undefined, 'a young saved copy needs no provider');
    const forced = await loadIn(app, xtream(), { force: true });
    assert.equal(forced.error, 'The server returned an error (884).');
    assert.equal(forced.saved, true);
  } finally {
    fake.setFault('signin', null);
  }
});

test('a playlist with a gzip guide is read by the browser; a cut guide keeps the saved one', async () => {
  const app = await open();
  const profile = { id: 'pm', kind: 'm3u', name: 'M', url: fake.playlistUrl, epgUrl: `${fake.url}/guide.xml.gz`, host: '', username: '', password: '' };
  const first = await loadIn(app, profile);
  assert.deepEqual(first.stages, ['signin', 'complete']);
  assert.deepEqual(first.counts, { live: 120, movie: 300, series: 0 });
  assert.ok(first.guideChannels > 50);
  assert.match(first.firstGuideTitle, /^Show \d+ & friends on \d+$/);

  fake.setFault('guide', { truncate: true });
  try {
    const cut = await loadIn(app, profile, { force: true });
    assert.equal(cut.guideChannels, first.guideChannels);
  } finally {
    fake.setFault('guide', null);
  }

  fake.setFault('playlist', { body: '<!DOCTYPE html><html><body>Session expired</body></html>' });
  try {
    const html = await loadIn(app, { ...profile, id: 'other' });
    assert.equal(html.error, 'That does not look like an M3U playlist.');
    assert.equal(html.saved, false);
  } finally {
    fake.setFault('playlist', null);
  }
});

test('the password is stored protected by the host and revealed for signing in', async () => {
  const sealed = new Map();
  const app = await open({
    hostReplies: {
      'secret.protect': ({ text }) => {
        const value = `v1:${sealed.size}`;
        sealed.set(value, text);
        return { value };
      },
      'secret.unprotect': ({ value }) => {
        if (!sealed.has(value)) throw new Error('cannot unprotect');
        return { text: sealed.get(value) };
      },
    },
  });
  const stored = await app.run('js/core/profiles.js', async (P, arg) => {
    P.saveProfile(arg);
    await P.protectSavedPasswords();
    return localStorage.getItem('zarvin.settings.v1');
  }, xtream({ id: undefined, password: fake.password }));
  assert.equal(stored.includes(`"password":"${fake.password}"`), false);
  assert.match(stored, /"passwordProtected":"v1:0"/);

  // a fresh page knows no clear password: the catalogue asks the host for it
  await app.page.reload();
  const result = await app.run('js/core/catalogue.js', async (mod) => {
    const host = await import('/js/platform/host.js');
    host.installFetchProxy();
    const P = await import('/js/core/profiles.js');
    const profile = P.activeProfile();
    const cat = new mod.Catalogue(profile);
    await cat.load(() => {}, { force: true });
    return { password: profile.password, status: cat.account.status };
  });
  assert.deepEqual(result, { password: '', status: 'Active' });
  assert.ok(app.host.commands.some((c) => c.cmd === 'secret.unprotect'));
});
