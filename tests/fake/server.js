#!/usr/bin/env node
// The fake provider: an Xtream panel, its M3U playlist, an XMLTV guide (plain or gzip) and
// stream addresses serving real media, on 127.0.0.1 only. Failures are switched on per
// route, from code (`setFault`) or over HTTP (`/_fake/fault?name=...&fault=<json>`), so a
// journey in another process can break the provider too.
//
//   node tests/fake/server.js [--port 8090] [--live N] [--movie N] [--series N]
//                             [--programmes N] [--user U] [--pass P]
import http from 'node:http';
import { createReadStream, statSync } from 'node:fs';
import { Readable } from 'node:stream';
import { createGzip, gzipSync } from 'node:zlib';
import { pathToFileURL } from 'node:url';
import { makePanelData, vodInfo, seriesInfo, simpleDataTable, loginAnswer } from './data.js';
import { m3uChunks, xmltvChunks } from './playlists.js';
import { mediaFile, loopingLive } from './media.js';

const ACTIONS = {
  get_live_categories: (d) => d.categories.live,
  get_vod_categories: (d) => d.categories.movie,
  get_series_categories: (d) => d.categories.series,
  get_live_streams: (d) => d.streams.live,
  get_vod_streams: (d) => d.streams.movie,
  get_series: (d) => d.streams.series,
};

const CATEGORY_FIELD = { get_live_streams: 'category_id', get_vod_streams: 'category_id', get_series: 'category_id' };

/**
 * A failure switched on for one route name: a panel action (`get_vod_streams`), `signin`,
 * `playlist`, `guide`, `live`, `movie`, `series`, `timeshift`, or `*` for every route.
 * @typedef {object} Fault
 * @property {number} [status]      answer with this HTTP status (401, 403, 884, 500 ...)
 * @property {boolean} [stall]      never answer
 * @property {boolean} [drop]       send the headers and part of the body, then cut the connection
 * @property {boolean} [empty]      answer 200 with an empty body
 * @property {string} [body]        answer 200 with this text (HTML as a playlist, say)
 * @property {string} [type]        content type for `body`
 * @property {number} [delayMs]     wait this long before answering
 * @property {number} [bodyDelayMs] send the headers at once, the body this much later
 * @property {boolean} [truncate]   send only the first half of the body (a cut gzip guide)
 * @property {string} [login]       sign-in answer quirk: no-user-info, auth0, inactive
 * @property {boolean} [once]       switch the fault off after it fired once
 */

/**
 * Starts the fake provider.
 * @param {object} [o]
 * @param {number} [o.port] 0 (default) for any free port
 * @param {string} [o.username]
 * @param {string} [o.password]
 * @param {import('./data.js').Sizes} [o.sizes]
 * @param {{ channels?: number, programmes?: number }} [o.guide]
 * @param {Record<string, Fault>} [o.faults]
 */
export async function startFakeProvider(o = {}) {
  const username = o.username ?? 'user';
  const password = o.password ?? 'pass';
  const data = makePanelData(o.sizes);
  const faults = new Map(Object.entries(o.faults ?? {}));
  const jsonCache = new Map();
  const sockets = new Set();
  const children = new Set();
  /** @type {{ route: string, url: string }[]} */
  const requests = [];
  let base = '';

  const fault = (route) => {
    const f = faults.get(route) ?? faults.get('*');
    if (f?.once) faults.delete(faults.has(route) ? route : '*');
    return f;
  };

  const credsOk = (u, p) => u === username && p === password;

  /** Sends a body, honouring the body-level faults. */
  async function send(res, status, type, body, f) {
    if (f?.bodyDelayMs) {
      res.writeHead(status, { 'content-type': type });
      res.flushHeaders();
      await sleep(f.bodyDelayMs);
      res.end(body);
      return;
    }
    const buf = Buffer.isBuffer(body) ? body : Buffer.from(body);
    if (f?.drop) {
      res.writeHead(status, { 'content-type': type, 'content-length': buf.length });
      res.write(buf.subarray(0, Math.max(1, buf.length >> 1)));
      setTimeout(() => res.socket?.destroy(), 20);
      return;
    }
    const out = f?.truncate ? buf.subarray(0, buf.length >> 1) : buf;
    res.writeHead(status, { 'content-type': type, 'content-length': out.length });
    res.end(out);
  }

  /** Applies the answer-level faults; true when the fault answered already. */
  async function early(res, f) {
    if (!f) return false;
    if (f.delayMs) await sleep(f.delayMs);
    if (f.stall) return true; // the socket stays open until the client gives up or we close
    if (f.status) {
      await send(res, f.status, 'text/html', `<html><body>Error ${f.status}</body></html>`);
      return true;
    }
    if (f.empty) {
      await send(res, 200, 'application/json', '');
      return true;
    }
    if (typeof f.body === 'string') {
      await send(res, 200, f.type ?? 'text/html', f.body, f);
      return true;
    }
    return false;
  }

  async function panel(req, res, q) {
    const action = q.get('action') ?? '';
    const route = action || 'signin';
    requests.push({ route, url: req.url });
    const f = fault(route);
    if (await early(res, f)) return;
    if (!action) {
      const answer = credsOk(q.get('username'), q.get('password'))
        ? loginAnswer(username, password, server.address().port, f?.login)
        : { user_info: { auth: 0 } };
      return send(res, 200, 'application/json', JSON.stringify(answer), f);
    }
    if (!credsOk(q.get('username'), q.get('password'))) {
      return send(res, 401, 'application/json', JSON.stringify({ user_info: { auth: 0 } }), f);
    }
    let body;
    if (ACTIONS[action]) {
      const cat = q.get('category_id');
      if (cat) {
        body = JSON.stringify(ACTIONS[action](data).filter((r) => String(r[CATEGORY_FIELD[action] ?? 'category_id']) === cat));
      } else {
        if (!jsonCache.has(action)) jsonCache.set(action, Buffer.from(JSON.stringify(ACTIONS[action](data))));
        body = jsonCache.get(action);
      }
    } else if (action === 'get_vod_info') {
      body = JSON.stringify(vodInfo(data, q.get('vod_id')));
    } else if (action === 'get_series_info') {
      body = JSON.stringify(seriesInfo(data, q.get('series_id')));
    } else if (action === 'get_simple_data_table') {
      body = JSON.stringify(simpleDataTable(q.get('stream_id'), Date.now()));
    } else if (action === 'get_short_epg') {
      body = JSON.stringify(simpleDataTable(q.get('stream_id'), Date.now(), { limit: Number(q.get('limit') || 4) }));
    } else {
      body = '[]';
    }
    return send(res, 200, 'application/json', body, f);
  }

  async function chunked(res, type, chunks, { gzip, truncate } = {}) {
    res.writeHead(200, { 'content-type': type });
    let src = Readable.from(chunks, { objectMode: false });
    if (gzip) src = src.pipe(createGzip());
    if (!truncate) {
      src.pipe(res);
      return;
    }
    // a cut download: half of the body, then the answer ends as if it were complete
    const parts = [];
    for await (const b of src) parts.push(Buffer.from(b));
    const all = Buffer.concat(parts);
    res.end(all.subarray(0, all.length >> 1));
  }

  async function playlist(req, res, q) {
    requests.push({ route: 'playlist', url: req.url });
    const f = fault('playlist');
    if (await early(res, f)) return;
    if (!credsOk(q.get('username'), q.get('password'))) return send(res, 401, 'text/plain', 'Unauthorized');
    const chunks = m3uChunks(data, { base, username, password, guideUrl: `${base}/xmltv.php?username=${username}&password=${password}` });
    if (f?.drop || f?.truncate) return send(res, 200, 'audio/x-mpegurl', Buffer.from([...chunks].join('')), f);
    return chunked(res, 'audio/x-mpegurl', chunks);
  }

  async function guide(req, res, q, gzip) {
    requests.push({ route: 'guide', url: req.url });
    const f = fault('guide');
    if (await early(res, f)) return;
    const channels = Number(q.get('channels')) || o.guide?.channels || data.streams.live.length;
    const programmes = Number(q.get('programmes')) || o.guide?.programmes || channels * 60;
    const now = Number(q.get('now')) || Date.now();
    const chunks = xmltvChunks({ channels, programmes, now });
    if (f?.drop) {
      const text = Buffer.from([...chunks].join(''));
      return send(res, 200, 'application/xml', gzip ? gzipSync(text) : text, f);
    }
    // gzip goes out as plain bytes with no content-encoding header, as many providers send it
    return chunked(res, gzip ? 'application/octet-stream' : 'application/xml', chunks,
      { gzip, truncate: f?.truncate });
  }

  async function film(req, res, route) {
    const f = fault(route);
    if (await early(res, f)) return;
    const file = await mediaFile('film.mp4');
    const size = statSync(file).size;
    const range = /^bytes=(\d*)-(\d*)$/.exec(req.headers.range ?? '');
    if (!range) {
      res.writeHead(200, { 'content-type': 'video/mp4', 'content-length': size, 'accept-ranges': 'bytes' });
      if (req.method === 'HEAD') return res.end();
      return createReadStream(file).pipe(res);
    }
    let start = range[1] === '' ? size - Number(range[2]) : Number(range[1]);
    let end = range[1] !== '' && range[2] !== '' ? Number(range[2]) : size - 1;
    end = Math.min(end, size - 1);
    start = Math.max(0, start);
    if (start > end || start >= size) {
      res.writeHead(416, { 'content-range': `bytes */${size}` });
      return res.end();
    }
    res.writeHead(206, {
      'content-type': 'video/mp4', 'content-length': end - start + 1, 'accept-ranges': 'bytes',
      'content-range': `bytes ${start}-${end}/${size}`,
    });
    if (req.method === 'HEAD') return res.end();
    return createReadStream(file, { start, end }).pipe(res);
  }

  async function live(req, res) {
    const f = fault('live');
    if (await early(res, f)) return;
    const file = await mediaFile('live.ts');
    res.writeHead(200, { 'content-type': 'video/mp2t' });
    if (req.method === 'HEAD') return res.end();
    const child = loopingLive(file);
    children.add(child);
    child.stdout.pipe(res);
    const stop = () => { child.kill('SIGKILL'); children.delete(child); };
    res.on('close', stop);
    child.on('close', () => { children.delete(child); res.end(); });
  }

  async function timeshift(req, res) {
    const f = fault('timeshift');
    if (await early(res, f)) return;
    const file = await mediaFile('live.ts');
    res.writeHead(200, { 'content-type': 'video/mp2t', 'content-length': statSync(file).size });
    if (req.method === 'HEAD') return res.end();
    return createReadStream(file).pipe(res);
  }

  async function control(req, res, path, q) {
    if (path === '/_fake/fault') {
      const name = q.get('name');
      const given = q.get('fault');
      if (!name) return send(res, 400, 'text/plain', 'name missing');
      if (given) faults.set(name, JSON.parse(given)); else faults.delete(name);
      return send(res, 200, 'application/json', '{"ok":true}');
    }
    if (path === '/_fake/reset') {
      faults.clear();
      requests.length = 0;
      return send(res, 200, 'application/json', '{"ok":true}');
    }
    if (path === '/_fake/requests') return send(res, 200, 'application/json', JSON.stringify(requests));
    return send(res, 404, 'text/plain', 'not found');
  }

  async function route(req, res) {
    const url = new URL(req.url, 'http://127.0.0.1');
    const q = url.searchParams;
    const path = url.pathname;
    if (path.startsWith('/_fake/')) return control(req, res, path, q);
    if (path === '/player_api.php') return panel(req, res, q);
    if (path === '/get.php' || path === '/playlist.m3u') return playlist(req, res, q);
    if (path === '/xmltv.php' || path === '/guide.xml') return guide(req, res, q, q.get('gzip') === '1');
    if (path === '/guide.xml.gz') return guide(req, res, q, true);
    if (path === '/streaming/timeshift.php') {
      requests.push({ route: 'timeshift', url: req.url });
      if (!credsOk(q.get('username'), q.get('password'))) return send(res, 401, 'text/plain', 'Unauthorized');
      return timeshift(req, res);
    }
    const m = /^\/(live|movie|series|timeshift)\/([^/]+)\/([^/]+)\/(.+)$/.exec(path);
    if (m) {
      const [, kind, u, p] = m;
      requests.push({ route: kind, url: req.url });
      if (!credsOk(decodeURIComponent(u), decodeURIComponent(p))) return send(res, 401, 'text/plain', 'Unauthorized');
      if (kind === 'live') return live(req, res);
      if (kind === 'timeshift') return timeshift(req, res);
      return film(req, res, kind);
    }
    return send(res, 404, 'text/plain', 'not found');
  }

  const server = http.createServer((req, res) => {
    route(req, res).catch((e) => {
      if (!res.headersSent) send(res, 500, 'text/plain', String(e.message ?? e));
      else res.destroy();
    });
  });
  server.on('connection', (s) => {
    sockets.add(s);
    s.on('close', () => sockets.delete(s));
  });
  await new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(o.port ?? 0, '127.0.0.1', resolve);
  });
  const port = server.address().port;
  base = `http://127.0.0.1:${port}`;

  return {
    url: base,
    port,
    username,
    password,
    data,
    requests,
    /** Playlist address with the account's credentials. */
    playlistUrl: `${base}/get.php?username=${encodeURIComponent(username)}&password=${encodeURIComponent(password)}&type=m3u_plus&output=ts`,
    guideUrl: `${base}/xmltv.php`,
    /** @param {string} name @param {Fault|null} fault */
    setFault(name, fault) {
      if (fault) faults.set(name, fault); else faults.delete(name);
    },
    clearFaults() { faults.clear(); },
    close() {
      for (const c of children) c.kill('SIGKILL');
      for (const s of sockets) s.destroy();
      return new Promise((resolve) => server.close(() => resolve()));
    },
  };
}

function sleep(ms) {
  return new Promise((r) => setTimeout(r, ms));
}

if (import.meta.url === pathToFileURL(process.argv[1] ?? '').href) {
  const args = process.argv.slice(2);
  const opt = (name, def) => {
    const i = args.indexOf(`--${name}`);
    return i >= 0 ? args[i + 1] : def;
  };
  const num = (name) => (opt(name) === undefined ? undefined : Number(opt(name)));
  const fake = await startFakeProvider({
    port: num('port') ?? 0,
    username: opt('user'),
    password: opt('pass'),
    sizes: { live: num('live'), movie: num('movie'), series: num('series') },
    guide: { programmes: num('programmes') },
  });
  process.stdout.write(`fake provider on ${fake.url} (user ${fake.username})\n`);
  const stop = () => fake.close().then(() => process.exit(0));
  process.on('SIGINT', stop);
  process.on('SIGTERM', stop);
}
