// One measured run in a fresh process, so that peak memory belongs to that run alone.
//   node --expose-gc bench/worker.mjs <task> <parser> <file>
// Prints one JSON line: { ms, peakMB, baseMB, items }.
import { readFileSync, createReadStream } from 'node:fs';
import { Readable } from 'node:stream';
import { gunzipSync } from 'node:zlib';
import { GUIDE_NOW, GUIDE_CHANNELS } from './inputs.mjs';

const [task, parser, file] = process.argv.slice(2);
const rssMB = () => process.memoryUsage().rss / 1048576;
const peakMB = () => process.resourceUsage().maxRSS / 1024;

async function m3u() {
  const text = readFileSync(file, 'utf8');
  let run;
  if (parser === 'zarvin') {
    const { parseM3U } = await import('../web/js/core/m3u.js');
    run = () => parseM3U(text, 'http://prov.example/').streams.length;
  } else if (parser === '@iptv/playlist') {
    const { parseM3U } = await import('@iptv/playlist');
    run = () => parseM3U(text).channels.length;
  } else if (parser === 'iptv-playlist-parser') {
    const { default: p } = await import('iptv-playlist-parser');
    run = () => p.parse(text).items.length;
  } else if (parser === 'load-only') {
    run = () => text.length;
  } else throw new Error(`unknown parser ${parser}`);
  globalThis.gc?.();
  const base = rssMB();
  const t0 = performance.now();
  const items = run();
  return { ms: performance.now() - t0, peakMB: peakMB(), baseMB: base, items };
}

async function xmltv(gz) {
  globalThis.gc?.();
  const base = rssMB();
  const t0 = performance.now();
  let items;
  if (parser === 'zarvin') {
    const { readXmltv } = await import('../web/js/core/xmltv.js');
    const channels = [];
    for (let i = 1; i <= GUIDE_CHANNELS; i++) channels.push({ id: `m${i}`, title: `Channel ${i}`, epgChannelId: `ch${i}.fake` });
    const res = new Response(Readable.toWeb(createReadStream(file, { highWaterMark: 1 << 16 })));
    const guide = await readXmltv(res, channels, { now: GUIDE_NOW });
    items = 0;
    for (const list of guide.values()) items += list.length;
  } else {
    const buf = readFileSync(file);
    const text = gz ? gunzipSync(buf).toString('utf8') : buf.toString('utf8');
    if (parser === '@iptv/xmltv') {
      const { parseXmltv } = await import('@iptv/xmltv');
      items = parseXmltv(text).programmes.length;
    } else if (parser === 'epg-parser') {
      const { default: p } = await import('epg-parser');
      items = p.parse(text).programs.length;
    } else throw new Error(`unknown parser ${parser}`);
  }
  return { ms: performance.now() - t0, peakMB: peakMB(), baseMB: base, items };
}

const result = task === 'm3u' ? await m3u() : await xmltv(task === 'xmltv-gz');
process.stdout.write(JSON.stringify(result) + '\n');
