// Runs the page's readers over a folder of real-world inputs (playlists, guides, Xtream
// answers) and reports, per file, whether it loaded or failed with a viewer's message.
// Anything else thrown is a fault. Not run by the tests.
//
//   node bench/corpus-run.mjs <folder> [--verbose]
import { readdirSync, readFileSync, statSync } from 'node:fs';
import { join, relative } from 'node:path';
import { parseM3U } from '../web/js/core/m3u.js';
import { readXmltv, parseXmltvTime } from '../web/js/core/xmltv.js';
import { XtreamClient } from '../web/js/core/xtream.js';

const root = process.argv[2];
const verbose = process.argv.includes('--verbose');
if (!root) {
  console.error('usage: node bench/corpus-run.mjs <folder> [--verbose]');
  process.exit(2);
}

const VIEWER_MESSAGES = new Set([
  'That does not look like an M3U playlist.',
  'That playlist had no entries in it.',
  'The server sent a reply we could not read.',
  'Your provider did not accept that username and password. Check them and try again.',
]);

function* walk(dir) {
  for (const name of readdirSync(dir).sort()) {
    const p = join(dir, name);
    if (statSync(p).isDirectory()) yield* walk(p);
    else yield p;
  }
}

function isGzip(buf) {
  return buf.length > 2 && buf[0] === 0x1f && buf[1] === 0x8b;
}

/** Channels as a playlist naming every guide channel would list them, and a `now` inside the guide. */
function guideSetup(text) {
  const channels = [];
  const ids = new Set();
  for (const m of text.matchAll(/<channel\s[^>]*id\s*=\s*["']([^"']*)["'][^>]*>([\s\S]*?)<\/channel>/g)) {
    if (ids.has(m[1])) continue;
    ids.add(m[1]);
    const name = /<display-name[^>]*>([^<]*)</.exec(m[2])?.[1] ?? '';
    // half match by id, half by name only, to try both paths
    channels.push({ id: `c${channels.length}`, title: name, epgChannelId: channels.length % 2 ? null : m[1] });
  }
  for (const m of text.matchAll(/channel\s*=\s*["']([^"']*)["']/g)) {
    if (ids.has(m[1])) continue;
    ids.add(m[1]);
    channels.push({ id: `c${channels.length}`, title: '', epgChannelId: m[1] });
  }
  const starts = [];
  for (const m of text.matchAll(/start\s*=\s*["']([^"']*)["']/g)) {
    const t = parseXmltvTime(m[1]);
    if (!Number.isNaN(t)) starts.push(t);
    if (starts.length > 5000) break;
  }
  starts.sort((a, b) => a - b);
  return { channels, now: starts.length ? starts[starts.length >> 1] : Date.now() };
}

function fakeFetch(body) {
  return async () => new Response(body, { status: 200 });
}

async function tryFile(path) {
  const buf = readFileSync(path);
  const lower = path.toLowerCase();
  const head = buf.subarray(0, 4096).toString('utf8');
  const name = path.split('/').pop();
  if (/\/xtream\/|xtream_code_client/.test(path) && lower.endsWith('.json')) {
    const text = buf.toString('utf8');
    const c = new XtreamClient({ host: 'http://127.0.0.1:9', username: 'u', password: 'p' }, { fetch: fakeFetch(text) });
    if (/auth|login|user/i.test(name)) {
      const a = await c.signIn();
      return `account ${a.status} max ${a.maxConnections}`;
    }
    const kind = /live/.test(name) ? 'live' : /vod|movie/.test(name) ? 'movie' : 'series';
    if (/categor/.test(name)) return `${(await c.categories(kind)).length} categories`;
    if (/get_(live_streams|vod_streams|series)\.json$/.test(name)) return `${(await c.streams(kind)).length} ${kind}`;
    if (/vod_info|movie_info/.test(name)) return `film ${JSON.stringify(await c.movieInfo('1')).length} chars`;
    if (/series_info/.test(name)) return `series ${Object.keys((await c.seriesInfo('1')).seasons).length} seasons`;
    if (/epg|short/.test(name)) return `${(await c.fullEpg('1')).length} programmes`;
    return null;
  }
  if (/\.(xml|xmltv)(\.gz)?$/.test(lower) || lower.endsWith('.gz') || /<tv[\s>]/.test(head)) {
    const text = isGzip(buf) ? (await import('node:zlib')).gunzipSync(buf).toString('utf8') : buf.toString('utf8');
    const { channels, now } = guideSetup(text);
    const chunks = [];
    for (let i = 0; i < buf.length; i += 65536) chunks.push(buf.subarray(i, i + 65536));
    const res = new Response(new ReadableStream({ start(ctl) { for (const c of chunks) ctl.enqueue(c); ctl.close(); } }));
    const guide = await readXmltv(res, channels, { now });
    let n = 0;
    for (const list of guide.values()) n += list.length;
    return `${guide.size}/${channels.length} channels, ${n} programmes`;
  }
  if (/\.m3u8?$/.test(lower) || head.includes('#EXTM3U') || head.includes('#EXTINF')) {
    const r = parseM3U(buf.toString('utf8'), 'http://127.0.0.1/list/');
    const kinds = { live: 0, movie: 0, series: 0 };
    for (const s of r.streams) kinds[s.kind]++;
    return `${r.streams.length} entries (${kinds.live}/${kinds.movie}/${kinds.series}), ${r.categories.length} groups${r.guideUrl ? ', guide' : ''}`;
  }
  return null;
}

let loaded = 0;
let refused = 0;
let faults = 0;
let skipped = 0;
for (const path of walk(root)) {
  const rel = relative(root, path);
  try {
    const what = await tryFile(path);
    if (what === null) {
      skipped++;
      if (verbose) console.log(`skip   ${rel}`);
      continue;
    }
    loaded++;
    console.log(`ok     ${rel}: ${what}`);
  } catch (e) {
    if (VIEWER_MESSAGES.has(e?.message) || e?.name === 'XtreamError') {
      refused++;
      console.log(`refuse ${rel}: ${e.message}`);
    } else {
      faults++;
      console.log(`FAULT  ${rel}: ${e?.stack ?? e}`);
    }
  }
}
console.log(`\n${loaded} loaded, ${refused} refused with the viewer's message, ${faults} faults, ${skipped} not readers' input`);
process.exitCode = faults ? 1 : 0;
