import { test } from 'node:test';
import assert from 'node:assert/strict';
import { isStale, settings, cache } from '../../web/js/core/storage.js';

const HOUR = 60 * 60 * 1000;

test('isStale: missing rows and times, and the age limit', (t) => {
  t.mock.timers.enable({ apis: ['Date'], now: 1_800_000_000_000 });
  const now = Date.now();
  const cases = [
    [null, undefined, true],
    [undefined, undefined, true],
    [{}, undefined, true],
    [{ cachedAt: 0 }, undefined, true],
    [{ cachedAt: 'yesterday' }, undefined, true],
    [{ cachedAt: now - 12 * HOUR }, undefined, false],
    [{ cachedAt: now - 12 * HOUR - 1 }, undefined, true],
    [{ cachedAt: now }, undefined, false],
    [{ cachedAt: now - 3 * HOUR }, 3 * HOUR, false],
    [{ cachedAt: now - 3 * HOUR - 1 }, 3 * HOUR, true],
    [{ cachedAt: now - 5 * HOUR }, 6 * HOUR, false],
    [{ cachedAt: now + HOUR }, undefined, false],
  ];
  for (const [row, maxAge, want] of cases) {
    assert.equal(isStale(row, maxAge), want, JSON.stringify([row, maxAge]));
  }
});

test('without local storage or IndexedDB nothing throws', async () => {
  assert.deepEqual(settings.read(), {
    profiles: [],
    activeProfileId: null,
    continueWatching: {},
    parental: { pinHash: null, lockedSections: [] },
    playback: {},
  });
  assert.equal(settings.write({ profiles: [] }), false);
  assert.equal(settings.update((r) => ({ ...r, activeProfileId: 'p1' })).activeProfileId, 'p1');
  assert.equal(await cache.get('p1'), null);
  assert.equal(await cache.put('p1', { streams: {} }), false);
  assert.equal(await cache.drop('p1'), false);
});
