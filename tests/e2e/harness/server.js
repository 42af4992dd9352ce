// Loopback servers for browser tests: the page's files with the app's
// headers, and a stand-in for the host's proxy that answers from the test.

import http from 'node:http';
import { readFile, stat } from 'node:fs/promises';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

export const WEB_ROOT = fileURLToPath(new URL('../../../web/', import.meta.url));

const TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.mjs': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.json': 'application/json; charset=utf-8',
  '.svg': 'image/svg+xml',
  '.png': 'image/png',
  '.jpg': 'image/jpeg',
  '.webp': 'image/webp',
  '.ico': 'image/x-icon',
  '.woff': 'font/woff',
  '.woff2': 'font/woff2',
  '.txt': 'text/plain; charset=utf-8',
};

/** An empty document at the page's origin, for tests that import modules without booting the app. */
export const BLANK_PATH = '/__harness/blank.html';
const BLANK = '<!doctype html><html lang="en"><head><meta charset="utf-8"><title>blank</title></head><body></body></html>';

/** @param {string} proxyAddress 127.0.0.1:port */
function policy(proxyAddress) {
  return [
    "default-src 'self'",
    "script-src 'self' 'unsafe-inline'",
    "style-src 'self' 'unsafe-inline'",
    'img-src * data: blob:',
    'media-src * data: blob:',
    "font-src 'self' data:",
    `connect-src 'self' http://${proxyAddress}`,
    "object-src 'none'",
    "base-uri 'self'",
    'frame-src https://www.youtube-nocookie.com https://www.youtube.com',
  ].join('; ');
}

/** @param {http.Server} server */
function listen(server) {
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => resolve(`127.0.0.1:${server.address().port}`));
  });
}

/**
 * Serves `root` like the app's scheme handler: no-store, nosniff, and the
 * content security policy on documents.
 * @param {{root?: string, proxyAddress: string}} options
 */
export async function startStaticServer({ root = WEB_ROOT, proxyAddress }) {
  /** @type {string[]} paths asked for, in order */
  const requests = [];
  const server = http.createServer(async (req, res) => {
    const url = new URL(req.url, 'http://127.0.0.1');
    requests.push(url.pathname);
    const base = { 'Cache-Control': 'no-store', 'X-Content-Type-Options': 'nosniff' };
    if (url.pathname === BLANK_PATH) {
      res.writeHead(200, { ...base, 'Content-Type': TYPES['.html'], 'Content-Security-Policy': policy(proxyAddress) });
      res.end(BLANK);
      return;
    }
    let rel;
    try {
      rel = decodeURIComponent(url.pathname);
    } catch {
      rel = '';
    }
    if (rel === '/' || rel === '') rel = '/index.html';
    const file = path.join(root, path.normalize(rel));
    const inside = file.startsWith(root);
    try {
      if (!inside || !(await stat(file)).isFile()) throw new Error('not a file');
      const body = await readFile(file);
      const type = TYPES[path.extname(file).toLowerCase()] || 'application/octet-stream';
      const headers = { ...base, 'Content-Type': type };
      if (type.startsWith('text/html')) headers['Content-Security-Policy'] = policy(proxyAddress);
      res.writeHead(200, headers);
      res.end(body);
    } catch {
      res.writeHead(404, { ...base, 'Content-Type': 'text/plain; charset=utf-8' });
      res.end('Not found');
    }
  });
  const address = await listen(server);
  return {
    origin: `http://${address}`,
    requests,
    close: () => new Promise((resolve) => server.close(() => resolve())),
    server,
  };
}

const LOOPBACK_HOSTS = new Set(['127.0.0.1', 'localhost', '[::1]']);

/**
 * A stand-in for the host's loopback proxy. Each page gets a route of its
 * own (its token) with its own handler and request log. Targets the handler
 * does not answer are relayed only when they are on this machine; anything
 * else fails the way the real proxy fails for an unknown server.
 * @param {{allowedOrigin: () => string}} options
 */
export async function startFakeProxy({ allowedOrigin }) {
  /** @type {Map<string, {handler?: Function, requests: object[]}>} */
  const routes = new Map();
  const server = http.createServer(async (req, res) => {
    const url = new URL(req.url, 'http://127.0.0.1');
    const match = /^\/([0-9a-f]{32})\/proxy$/.exec(url.pathname);
    const route = match && routes.get(match[1]);
    if (!route) {
      res.writeHead(404, { 'Content-Type': 'text/plain; charset=utf-8' });
      res.end('404 page not found\n');
      return;
    }
    const cors = {};
    if (req.headers.origin && req.headers.origin === allowedOrigin()) {
      cors['Access-Control-Allow-Origin'] = req.headers.origin;
      cors['Access-Control-Expose-Headers'] = 'X-Zarvin-Proxy, X-Zarvin-Final-Url, Content-Length, Content-Type, Content-Range';
      cors.Vary = 'Origin';
    }
    if (req.method === 'OPTIONS') {
      const headers = { ...cors, 'Access-Control-Allow-Methods': 'GET, HEAD, POST, OPTIONS', 'Access-Control-Max-Age': '600' };
      if (req.headers['access-control-request-headers']) headers['Access-Control-Allow-Headers'] = req.headers['access-control-request-headers'];
      res.writeHead(204, headers);
      res.end();
      return;
    }
    const fail = (status, message) => {
      res.writeHead(status, { ...cors, 'X-Zarvin-Proxy': 'error', 'Content-Type': 'text/plain; charset=utf-8' });
      res.end(message);
    };
    const chunks = [];
    for await (const chunk of req) chunks.push(chunk);
    const body = Buffer.concat(chunks);
    const raw = url.searchParams.get('url') || '';
    let target;
    try {
      target = new URL(raw);
      if (target.protocol !== 'http:' && target.protocol !== 'https:') throw new Error('scheme');
    } catch {
      fail(400, 'That address is not a web address.');
      return;
    }
    const record = { method: req.method, url: target.href, headers: { ...req.headers }, body: body.toString('utf8') };
    route.requests.push(record);
    let answer;
    try {
      answer = route.handler ? await route.handler(target, record) : undefined;
    } catch (err) {
      fail(502, String(err && err.message ? err.message : err));
      return;
    }
    if (answer && typeof answer.error === 'string') {
      fail(answer.status || 502, answer.error);
      return;
    }
    if (answer) {
      const headers = { ...cors, 'Cache-Control': 'no-store', 'X-Zarvin-Final-Url': target.href, ...(answer.headers || {}) };
      res.writeHead(answer.status || 200, headers);
      res.end(answer.body === undefined ? '' : typeof answer.body === 'string' || Buffer.isBuffer(answer.body) ? answer.body : JSON.stringify(answer.body));
      return;
    }
    if (!LOOPBACK_HOSTS.has(target.hostname)) {
      fail(502, 'Could not find that server. Check the address.');
      return;
    }
    try {
      const upstream = await fetch(target, {
        method: req.method,
        headers: req.headers['content-type'] ? { 'Content-Type': req.headers['content-type'] } : {},
        body: req.method === 'POST' ? body : undefined,
        redirect: 'follow',
      });
      const headers = { ...cors, 'Cache-Control': 'no-store', 'X-Zarvin-Final-Url': upstream.url };
      const type = upstream.headers.get('content-type');
      if (type) headers['Content-Type'] = type;
      res.writeHead(upstream.status, headers);
      res.end(Buffer.from(await upstream.arrayBuffer()));
    } catch {
      fail(502, 'Could not connect to that server.');
    }
  });
  const address = await listen(server);
  return {
    address,
    /**
     * @param {string} token
     * @param {Function} [handler]
     */
    addRoute(token, handler) {
      const route = { handler, requests: [] };
      routes.set(token, route);
      return route;
    },
    removeRoute: (token) => routes.delete(token),
    close: () => new Promise((resolve) => server.close(() => resolve())),
  };
}
