import { test } from 'node:test';
import assert from 'node:assert/strict';
import { chipState } from '../../web/js/ui/desktop/shell.js';
import { daysLeft } from '../../web/js/ui/views/launcher.js';
import { formatRuntime, formatClock } from '../../web/js/ui/render.js';

const DAY = 86400000;
const NOW = Date.UTC(2026, 11, 15, 12, 0, 0);

test('the playlist chip: state and short line from the account', () => {
  const acc = (o) => ({ status: 'Active', expiresAt: null, maxConnections: 2, activeConnections: 1, ...o });
  const cases = [
    { why: 'no account', account: null, state: 'none', line: '' },
    { why: 'active, no expiry', account: acc({}), state: 'ok', line: 'Active' },
    { why: 'three days and a bit', account: acc({ expiresAt: NOW + 3 * DAY + 3600e3 }), state: 'warn', line: '3 days left' },
    { why: 'one day', account: acc({ expiresAt: NOW + DAY + 60e3 }), state: 'warn', line: '1 day left' },
    { why: 'later today', account: acc({ expiresAt: NOW + 3600e3 }), state: 'warn', line: 'Ends today' },
    { why: 'ended', account: acc({ expiresAt: NOW - 3600e3 }), state: 'bad', line: 'Expired' },
    { why: 'fourteen days is still a warning', account: acc({ expiresAt: NOW + 14 * DAY + 60e3 }), state: 'warn', line: '14 days left' },
    { why: 'beyond two weeks shows the date', account: acc({ expiresAt: NOW + 40 * DAY }), state: 'ok', line: /^Ends \S/ },
    { why: 'not active', account: acc({ status: 'BANNED', expiresAt: NOW + 40 * DAY }), state: 'bad', line: 'Banned' },
    { why: 'no status word', account: acc({ status: '' }), state: 'bad', line: 'Inactive' },
  ];
  for (const c of cases) {
    const s = chipState(c.account, NOW);
    assert.equal(s.state, c.state, c.why);
    if (c.line instanceof RegExp) assert.match(s.line, c.line, c.why);
    else assert.equal(s.line, c.line, c.why);
  }
  const withScreens = chipState(acc({ expiresAt: NOW + 40 * DAY, activeConnections: undefined }), NOW);
  assert.match(withScreens.sentence, /^Subscription ends .+\nScreens: 0 of 2 in use$/);
  assert.equal(chipState(acc({}), NOW).sentence, '');
});

test('days left round to the nearest day on the launcher', () => {
  const cases = [[null, null], [NOW + 10 * DAY, 10], [NOW + 10.6 * DAY, 11], [NOW - 0.4 * DAY, 0], [NOW - 2 * DAY, -2]];
  for (const [exp, want] of cases) assert.equal(daysLeft(exp, NOW), want, String(exp));
});

test('running times and clocks', () => {
  const runtime = [[0, ''], [null, ''], [-5, ''], [NaN, ''], [59, '1m'], [35 * 60, '35m'], [95 * 60 + 20, '1h 35m'], [7200, '2h 0m']];
  for (const [s, want] of runtime) assert.equal(formatRuntime(s), want, String(s));
  const clock = [[0, '0:00'], [-3, '0:00'], [Infinity, '0:00'], [59.9, '0:59'], [61, '1:01'], [3600, '1:00:00'], [3725, '1:02:05']];
  for (const [s, want] of clock) assert.equal(formatClock(s), want, String(s));
});
