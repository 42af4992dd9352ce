import { test } from 'node:test';
import assert from 'node:assert/strict';
import { tidyDraft, validate, defaultName } from '../../web/js/ui/views.js';

const xt = (o) => ({ kind: 'xtream', name: '', host: '', username: 'u', password: 'p', url: '', ...o });

test('tidying what was typed', () => {
  const cases = [
    { why: 'bare host and port with a trailing slash', in: xt({ host: ' panel.example.net:8080/ ' }), out: { host: 'http://panel.example.net:8080' }, changed: true },
    { why: 'leading slashes before a missing scheme', in: xt({ host: '//panel.example.net' }), out: { host: 'http://panel.example.net' }, changed: true },
    { why: 'a pasted playlist link fills in the login', in: xt({ host: 'http://tv.example.com:8080/get.php?username=anna&password=s3cret&type=m3u_plus', username: '', password: '' }), out: { host: 'http://tv.example.com:8080', username: 'anna', password: 's3cret' }, changed: true },
    { why: 'the API address in capitals with a login', in: xt({ host: 'HTTPS://TV.Example.com/PLAYER_API.PHP?username=a&password=b' }), out: { host: 'https://tv.example.com', username: 'a', password: 'b' }, changed: true },
    { why: 'a link with only a username keeps what was typed', in: xt({ host: 'http://tv.example.com/get.php?username=a', username: 'x' }), out: { host: 'http://tv.example.com/get.php?username=a', username: 'x' }, changed: false },
    { why: 'the panel file name alone is dropped', in: xt({ host: 'http://tv.example.com:25461/player_api.php' }), out: { host: 'http://tv.example.com:25461' }, changed: true },
    { why: 'odd case is kept, slashes go', in: xt({ host: 'HTTP://Panel.Example.NET:8080//' }), out: { host: 'HTTP://Panel.Example.NET:8080' }, changed: true },
    { why: 'a login copied with spaces', in: xt({ host: 'http://a.b', username: ' anna ', password: 'pw ' }), out: { username: 'anna', password: 'pw' }, changed: true },
    { why: 'another scheme is left for the checks', in: xt({ host: 'ftp://a.b' }), out: { host: 'ftp://a.b' }, changed: false },
    { why: 'M3U links get a scheme; an empty guide stays empty', in: { kind: 'm3u', url: 'lists.example.org/get.php?username=a', epgUrl: '' }, out: { url: 'http://lists.example.org/get.php?username=a', epgUrl: '' }, changed: true },
    { why: 'M3U does not read a login out of its link', in: { kind: 'm3u', url: 'http://x.org/get.php?username=a&password=b', host: '' }, out: { url: 'http://x.org/get.php?username=a&password=b', host: '' }, changed: false },
    { why: 'an absent guide link stays absent', in: { kind: 'm3u', url: 'http://x.org/list.m3u' }, out: { epgUrl: undefined }, changed: false },
  ];
  for (const c of cases) {
    const d = { ...c.in };
    assert.equal(tidyDraft(d), c.changed, c.why);
    for (const [k, v] of Object.entries(c.out)) assert.equal(d[k], v, `${c.why}: ${k}`);
  }
});

test('checks: the first problem wins', () => {
  const cases = [
    [xt({ host: 'panel.example.net' }), 'The server address needs to start with http:// or https://'],
    [xt({ host: 'http://' }), 'The server address needs to start with http:// or https://'],
    [xt({ host: 'HTTPS://a.b', username: '' }), 'Enter the username your provider gave you.'],
    [xt({ host: 'http://a.b', password: '' }), 'Enter the password your provider gave you.'],
    [xt({ host: 'http://a.b' }), null],
    [{ kind: 'm3u', url: 'ftp://a.b/list.m3u' }, 'The playlist link needs to start with http:// or https://'],
    [{ kind: 'm3u', url: 'http://a.b/list.m3u', epgUrl: '' }, null],
    [{ kind: 'm3u', url: 'http://a.b/list.m3u', epgUrl: 'file:///guide.xml' }, 'The TV guide link needs to start with http:// or https://'],
  ];
  for (const [draft, want] of cases) assert.equal(validate(draft), want, JSON.stringify(draft));
});

test('default names come from the server', () => {
  const cases = [
    [xt({ host: 'http://panel.example.net:8080' }), 'panel.example.net'],
    [{ kind: 'm3u', url: 'https://lists.example.org/get.php?username=a' }, 'lists.example.org'],
    [xt({ host: 'not an address' }), 'My playlist'],
    [{ kind: 'm3u', url: '' }, 'My playlist'],
  ];
  for (const [draft, want] of cases) assert.equal(defaultName(draft), want);
});
