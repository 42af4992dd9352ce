// The page's client of the host and its boot, in a real browser with the
// fake desktop host.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { openPage, shutdown, reply, BLANK_PATH } from './harness/index.js';

after(shutdown);

test('boot marks the document and picks the layout from the stored choice', async () => {
  const cases = [
    [{}, [], 'linux', 'desktop'],
    [{ 'zarvin.layout': 'tv' }, [], 'linux', 'tv'],
    [{ 'zarvin.layout': 'touch' }, [], 'linux', 'desktop'],
    [{ 'zarvin.layout': 'desktop' }, [], 'linux', 'desktop'],
    [{ 'zarvin.layout': 'sideways' }, [], 'linux', 'desktop'],
    [{ 'zarvin.layout': 'tv' }, ['localStorage-blocked'], 'linux', 'desktop'],
  ];
  for (const [storage, faults, platform, layout] of cases) {
    const p = await openPage({ storage, faults });
    const seen = await p.page.evaluate(() => ({
      platform: document.documentElement.dataset.platform,
      layout: document.documentElement.dataset.layout,
      input: document.documentElement.dataset.input,
      first: document.head.firstElementChild.outerHTML,
      referrers: document.querySelectorAll('meta[name="referrer"]').length,
    }));
    const label = JSON.stringify([storage, faults]);
    assert.deepEqual(seen, {
      platform,
      layout,
      input: 'native',
      first: '<meta name="referrer" content="no-referrer">',
      referrers: 1,
    }, label);
    assert.deepEqual(p.errors, [], label);
    await p.close();
  }
});

test('every host platform gets the desktop capabilities; a plain browser does not', async () => {
  const cases = [
    [{ platform: 'linux' }, { platform: 'linux', nativePlayer: true, canExit: true, desktop: true, tenFoot: false }],
    [{ platform: 'windows' }, { platform: 'windows', nativePlayer: true, canExit: true, desktop: true, tenFoot: false }],
    [false, { platform: 'web', nativePlayer: false, canExit: false, desktop: true, tenFoot: false }],
  ];
  for (const [host, want] of cases) {
    const p = await openPage({ host, path: BLANK_PATH });
    const caps = await p.run('js/platform/index.js', (m) => {
      const c = m.boot();
      return { platform: c.platform, nativePlayer: c.nativePlayer, canExit: c.canExit, desktop: c.desktop, tenFoot: c.tenFoot };
    });
    assert.deepEqual(caps, want, JSON.stringify(host));
    await p.close();
  }
  const settings = await openPage({ path: BLANK_PATH });
  const stored = await settings.run('js/platform/index.js', (m) => {
    const out = [];
    for (const v of ['tv', 'touch', 'desktop', 'auto', 42]) {
      m.setLayoutChoice(v);
      out.push([localStorage.getItem('zarvin.layout'), m.layoutChoice()]);
    }
    return out;
  });
  assert.deepEqual(stored, [['tv', 'tv'], ['touch', 'touch'], ['desktop', 'desktop'], [null, 'auto'], [null, 'auto']]);
  await settings.close();
});

test('without a host the page still boots, and calls fail with a sentence', async () => {
  const p = await openPage({ host: false });
  const outcome = await p.run('js/platform/host.js', async (m) => {
    const sent = m.send('app.exit');
    try {
      await m.call('app.info');
      return 'answered';
    } catch (e) {
      return [m.hasHost, sent, e.message];
    }
  });
  assert.deepEqual(outcome, [false, undefined, 'Not running in the desktop app.']);
  assert.equal(await p.page.evaluate(() => document.documentElement.dataset.platform), 'web');
  assert.deepEqual(p.host.commands, []);
  assert.deepEqual(p.errors, []);
  await p.close();
});

test('host replies: results, failures, and messages that are not JSON', async () => {
  const p = await openPage({
    path: BLANK_PATH,
    hostReplies: {
      'app.info': reply.raw('this is not JSON'),
      'window.state': reply.error(''),
      'app.openExternal': reply.error('the shell refused'),
      'window.fullscreen': (args) => ({ on: !args.on }),
    },
  });
  const pending = p.run('js/platform/host.js', async (m) => {
    const settle = (promise) => promise.then((v) => ['ok', v], (e) => ['error', e.message]);
    const info = settle(m.call('app.info'));
    const rest = await Promise.all([
      settle(m.call('window.state')),
      settle(m.call('app.openExternal', { url: 'https://example.org' })),
      settle(m.call('window.fullscreen', { on: true })),
      settle(m.call('no.such.command')),
    ]);
    return [await info, ...rest];
  });
  // app.info was answered with junk: the page ignores it and keeps waiting
  const info = await p.host.waitForCommand('app.info');
  await p.host.post('{"type":"reply"');
  await p.host.post('[1,2,3]');
  await p.host.post(JSON.stringify({ type: 'reply', id: 999, ok: true }));
  await p.host.reply(info.id, true, { version: '1.7.0' });
  assert.deepEqual(await pending, [
    ['ok', { version: '1.7.0' }],
    ['error', 'The app could not do that.'],
    ['error', 'the shell refused'],
    ['ok', { on: false }],
    ['error', 'unknown command "no.such.command"'],
  ]);
  assert.deepEqual(p.errors, []);
  await p.close();
});

test('events reach listeners even when one of them throws', async () => {
  const p = await openPage({ path: BLANK_PATH });
  await p.run('js/platform/host.js', (m) => {
    window.seen = [];
    m.on('window.fullscreen', (d) => window.seen.push(['a', d]));
    m.on('window.fullscreen', () => {
      throw new Error('listener bug');
    });
    m.on('window.fullscreen', (d) => window.seen.push(['c', d]));
  });
  await p.host.emit('window.fullscreen', { on: true });
  await p.host.emit('app.closing');
  assert.deepEqual(await p.page.evaluate(() => window.seen), [
    ['a', { on: true }],
    ['c', { on: true }],
  ]);
  await p.close();
});

test('fetch goes through the proxy only for outside http and https addresses', async () => {
  const p = await openPage({
    proxy: (target) => {
      if (target.hostname === 'down.test') return { error: 'Could not find that server. Check the address.' };
      if (target.hostname === 'silent.test') return { error: '' };
      if (target.pathname === '/missing') return { status: 404, headers: { 'Content-Type': 'text/plain' }, body: 'no such list' };
      return { status: 200, headers: { 'Content-Type': 'application/json' }, body: { seen: target.href } };
    },
  });
  await p.context.addCookies([{ name: 'session', value: 'secret', url: p.proxyBase }]);
  const provider = 'http://panel.test:8080/player_api.php?username=a&password=p=1&x&action=get_live_streams';
  const results = await p.page.evaluate(async ({ provider, proxyBase }) => {
    const outcome = async (input, init) => {
      try {
        const res = await fetch(input, init);
        return { status: res.status, body: await res.text() };
      } catch (e) {
        return { error: e.name + ': ' + e.message };
      }
    };
    return {
      relative: await outcome('js/compat.js'),
      ownOrigin: await outcome(location.origin + '/js/app.js'),
      data: await outcome('data:text/plain,hello'),
      direct: await outcome(proxyBase + '?url=' + encodeURIComponent('http://direct.test/')),
      provider: await outcome(provider),
      https: await outcome(new URL('https://secure.test/list.m3u')),
      request: await outcome(new Request('http://post.test/api', { method: 'POST', headers: { 'X-Test': 'yes' }, body: 'ignored' })),
      missing: await outcome('http://panel.test/missing'),
      down: await outcome('http://down.test/'),
      silent: await outcome('http://silent.test/'),
    };
  }, { provider, proxyBase: p.proxyBase });

  assert.equal(results.relative.status, 200);
  assert.equal(results.ownOrigin.status, 200);
  // the page's content security policy decides about data: addresses; the proxy never sees them
  assert.ok(!p.proxyRequests.some((r) => r.url.startsWith('data:')));
  assert.deepEqual(JSON.parse(results.direct.body), { seen: 'http://direct.test/' });
  assert.deepEqual(JSON.parse(results.provider.body), { seen: provider });
  assert.deepEqual(JSON.parse(results.https.body), { seen: 'https://secure.test/list.m3u' });
  assert.equal(results.request.status, 200);
  assert.deepEqual(results.missing, { status: 404, body: 'no such list' });
  assert.deepEqual(results.down, { error: 'TypeError: Could not find that server. Check the address.' });
  assert.deepEqual(results.silent, { error: 'TypeError: Failed to fetch' });

  const byTarget = new Map(p.proxyRequests.filter((r) => r.method !== 'OPTIONS').map((r) => [r.url, r]));
  assert.deepEqual([...byTarget.keys()].sort(), [
    'http://direct.test/',
    'http://down.test/',
    'http://panel.test/missing',
    'http://post.test/api',
    'http://silent.test/',
    provider,
    'https://secure.test/list.m3u',
  ].sort());
  const post = byTarget.get('http://post.test/api');
  assert.equal(post.method, 'POST');
  assert.equal(post.headers['x-test'], 'yes');
  assert.equal(post.body, '');
  for (const r of p.proxyRequests) assert.equal(r.headers.cookie, undefined, r.url);
  // boot installed the redirection; a second install changes nothing (one proxy hop, not two)
  assert.equal(await p.run('js/platform/host.js', (m) => m.installFetchProxy()), false);
  const before = p.proxyRequests.length;
  await p.page.evaluate(() => fetch('http://again.test/x').then((r) => r.text()));
  assert.deepEqual(p.proxyRequests.slice(before).map((r) => r.url), ['http://again.test/x']);
  assert.deepEqual(p.errors, []);
  await p.close();
});

test('uncaught errors and unhandled failures reach the host log, cut to 4000 units', async () => {
  const p = await openPage();
  await p.page.evaluate(() => {
    const script = document.createElement('script');
    script.textContent = "setTimeout(() => { throw new Error('boom'); });";
    document.body.append(script);
    Promise.reject(new Error('nope'));
    setTimeout(() => {
      throw new Error('x'.repeat(10000));
    });
    setTimeout(() => {
      // the 4000th unit is the first half of a surrogate pair
      throw new Error('y'.repeat(3999 - 'Uncaught Error: '.length) + '\u{1F600}tail');
    });
    Promise.reject('plain text');
  });
  const logs = () => p.host.commands.filter((c) => c.cmd === 'log');
  await p.host.waitForCommand((c) => c.cmd === 'log' && c.args.message.startsWith('Uncaught Error: yyy'));
  await p.host.waitForCommand((c) => c.cmd === 'log' && c.args.message === 'Unhandled: plain text');
  const messages = logs().map((c) => c.args.message);
  for (const c of logs()) {
    assert.equal(c.id, undefined);
    assert.equal(c.args.level, 'error');
    assert.ok(c.args.message.length <= 4000, c.args.message.slice(0, 40));
  }
  assert.match(messages.find((m) => m.includes('boom')), /^Uncaught Error: boom at \S*:1:\d+$/);
  assert.match(messages.find((m) => m.includes('nope')), /^Unhandled: Error: nope\n\s+at /);
  assert.equal(messages.find((m) => m.includes('xxx')).length, 4000);
  const surrogate = messages.find((m) => m.includes('yyy'));
  assert.equal(surrogate.length, 3999);
  assert.ok(!/[\uD800-\uDBFF]$/.test(surrogate));
  await p.close();
});
