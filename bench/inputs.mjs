// Benchmark inputs, generated once into a cache folder (never committed): playlists of
// 100,000 and 1,000,000 entries and a guide of 300,000 programmes, plain and gzip.
import { createWriteStream, existsSync, mkdirSync, renameSync, statSync } from 'node:fs';
import { once } from 'node:events';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createGzip } from 'node:zlib';
import { pipeline } from 'node:stream/promises';
import { Readable } from 'node:stream';
import { xmltvChunks } from '../tests/fake/playlists.js';

export const BENCH_DIR = process.env.ZARVIN_BENCH_DIR || join(tmpdir(), 'zarvin-bench');
/** The moment the guide is built around; readers are given the same `now`. */
export const GUIDE_NOW = Date.UTC(2026, 0, 15, 12, 0, 0);
export const GUIDE_CHANNELS = 1000;

const GROUPS = ['UK | Entertainment', 'UK | News', 'SPORTS | Football', 'USA | Movies', 'FR | Cinéma', 'DE | Serien', 'AR | أفلام', 'KIDS'];
const WORDS = ['Morning', 'Evening', 'Sport', 'News', 'Planet', 'Ocean', 'City', 'Story', 'Night', 'Cinema', 'Star', 'River'];

function* playlistChunks(entries) {
  let out = '#EXTM3U url-tvg="http://guide.example/epg.xml.gz" x-tvg-url="http://guide.example/epg2.xml.gz"\n';
  for (let i = 0; i < entries; i++) {
    const group = GROUPS[i % GROUPS.length];
    const name = `${WORDS[i % 12]} ${WORDS[(i >> 3) % 12]} ${i}`;
    const r = i % 10;
    if (r < 6) {
      const q = ['HD', 'FHD', '', '4K'][i % 4];
      out += `#EXTINF:-1 tvg-id="ch${i}.example" tvg-name="UK: ${name} ${q}" tvg-logo="http://logos.example/${i}.png" group-title="${group}",UK: ${name} ${q}\n` +
        `http://prov.example:8080/live/user/pass/${i}.ts\n`;
    } else if (r < 9) {
      // image addresses with commas inside their quoted value, as resizing services write them
      out += `#EXTINF:-1 tvg-id="" tvg-name="${name} (20${10 + (i % 15)})" tvg-logo="http://img.example/w=300,h=450/${i}.jpg" group-title="Films ${group}",${name} (20${10 + (i % 15)})\n` +
        `http://prov.example:8080/movie/user/pass/${i}.mkv\n`;
    } else {
      out += `#EXTINF:-1 tvg-name="${name} S0${1 + (i % 5)}E${10 + (i % 20)}" tvg-logo="http://img.example/${i}.jpg" group-title="Series ${group}",${name} S0${1 + (i % 5)}E${10 + (i % 20)}\n` +
        `#EXTVLCOPT:http-user-agent=Mozilla/5.0\nhttp://prov.example:8080/series/user/pass/${i}.mp4\n`;
    }
    if (out.length > 1 << 16) {
      yield out;
      out = '';
    }
  }
  yield out;
}

async function write(name, chunks, gzip = false) {
  const path = join(BENCH_DIR, name);
  if (existsSync(path)) return path;
  mkdirSync(BENCH_DIR, { recursive: true });
  const tmp = `${path}.${process.pid}.tmp`;
  const src = Readable.from(chunks);
  if (gzip) await pipeline(src, createGzip(), createWriteStream(tmp));
  else await pipeline(src, createWriteStream(tmp));
  renameSync(tmp, path);
  return path;
}

/** Paths of every input, generated on first use. */
export async function inputs() {
  const guide = () => xmltvChunks({ channels: GUIDE_CHANNELS, programmes: 300000, now: GUIDE_NOW });
  const files = {
    m3u100k: await write('playlist-100k.m3u', playlistChunks(100000)),
    m3u1m: await write('playlist-1m.m3u', playlistChunks(1000000)),
    xml: await write('guide-300k.xml', guide()),
    xmlgz: await write('guide-300k.xml.gz', guide(), true),
  };
  return files;
}

/** Size of a file in MB. */
export function sizeMB(path) {
  return statSync(path).size / 1048576;
}

export { once };
