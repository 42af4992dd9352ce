// Playlist and guide readers against the best-known peers, each run in a fresh process,
// runs interleaved so a busy machine slows every reader alike; the fastest run of each counts.
//
//   node bench/readers.mjs [--runs 3] [--only m3u|xmltv] [--write]
// --write puts the table into bench/README.md between this benchmark's markers.
import { execFileSync } from 'node:child_process';
import { readFileSync, writeFileSync } from 'node:fs';
import { cpus, totalmem } from 'node:os';
import { fileURLToPath } from 'node:url';
import { inputs, sizeMB } from './inputs.mjs';

const args = process.argv.slice(2);
const runs = Number(args[args.indexOf('--runs') + 1]) || 3;
const only = args.includes('--only') ? args[args.indexOf('--only') + 1] : null;
const WORKER = fileURLToPath(new URL('./worker.mjs', import.meta.url));
const README = fileURLToPath(new URL('./README.md', import.meta.url));

function measure(task, parser, file) {
  const out = execFileSync(process.execPath, ['--expose-gc', '--max-old-space-size=8192', WORKER, task, parser, file], {
    encoding: 'utf8',
    maxBuffer: 1 << 20,
  });
  return JSON.parse(out.trim().split('\n').pop());
}

function bench(task, file, parsers) {
  const results = Object.fromEntries(parsers.map((p) => [p, []]));
  for (let r = 0; r < runs; r++) {
    for (const p of parsers) {
      try {
        results[p].push(measure(task, p, file));
      } catch (e) {
        results[p].push({ error: String(e.message).split('\n')[0] });
      }
    }
  }
  const best = {};
  for (const p of parsers) {
    const ok = results[p].filter((x) => !x.error);
    if (!ok.length) {
      best[p] = { error: results[p][0]?.error ?? 'failed' };
      continue;
    }
    best[p] = {
      ms: Math.min(...ok.map((x) => x.ms)),
      peakMB: Math.max(...ok.map((x) => x.peakMB)),
      baseMB: Math.min(...ok.map((x) => x.baseMB)),
      items: ok[0].items,
    };
  }
  return best;
}

const files = await inputs();
const sections = {};
let lines = [];
const fmt = (n, d = 0) => n.toLocaleString('en-GB', { minimumFractionDigits: d, maximumFractionDigits: d });

function table(title, best, ours, note) {
  lines.push(`### ${title}`, '', note, '', '| reader | items | time (ms) | peak RSS (MB) | ours faster by | our peak vs theirs |', '|---|---:|---:|---:|---:|---:|');
  const o = best[ours];
  for (const [p, r] of Object.entries(best)) {
    if (p === 'load-only') continue;
    if (r.error) {
      lines.push(`| ${p} | failed: ${r.error} | | | | |`);
      continue;
    }
    const speed = p === ours || o.error ? '' : `${fmt(r.ms / o.ms, 2)}x`;
    const mem = p === ours || o.error ? '' : `${fmt(o.peakMB / r.peakMB, 2)}x`;
    lines.push(`| ${p} | ${fmt(r.items)} | ${fmt(r.ms)} | ${fmt(r.peakMB)} | ${speed} | ${mem} |`);
  }
  if (best['load-only']) lines.push(`| (text loaded, no reader) | | | ${fmt(best['load-only'].peakMB)} | | |`);
  lines.push('');
}

if (!only || only === 'm3u') {
  lines = sections.m3u = [];
  for (const [name, file] of [['100,000 entries', files.m3u100k], ['1,000,000 entries', files.m3u1m]]) {
    const best = bench('m3u', file, ['load-only', 'zarvin', '@iptv/playlist', 'iptv-playlist-parser']);
    table(`parseM3U, ${name} (${fmt(sizeMB(file), 1)} MB)`, best, 'zarvin',
      'Time to read the text already in memory. The peers only split lines into attributes; parseM3U also cleans names, lifts quality marks, classifies, makes sort keys, categories and absolute addresses.');
    console.log(name, best);
  }
}
if (!only || only === 'xmltv') {
  lines = sections.xmltv = [];
  for (const [name, file, task] of [['plain', files.xml, 'xmltv'], ['gzip', files.xmlgz, 'xmltv-gz']]) {
    const best = bench(task, file, ['zarvin', '@iptv/xmltv', 'epg-parser']);
    table(`readXmltv, 300,000 programmes, ${name} (${fmt(sizeMB(file), 1)} MB)`, best, 'zarvin',
      'Time from the file to the result, decompression included. readXmltv streams the file and keeps the window around now for 1,000 playlist channels; the peers read the whole document and keep every programme.');
    console.log(name, best);
  }
}

const machine = `${cpus().length} × ${cpus()[0]?.model ?? 'CPU'}, ${fmt(totalmem() / 2 ** 30, 0)} GB, Node ${process.version}, ${new Date().toISOString().slice(0, 16)} UTC`;
const blocks = {};
for (const [task, body] of Object.entries(sections)) {
  blocks[task] = [`Machine: ${machine}. Fastest of ${runs} interleaved runs, each in a fresh process.`, '', ...body].join('\n');
  console.log(blocks[task]);
}

if (args.includes('--write')) {
  let text = '';
  try {
    text = readFileSync(README, 'utf8');
  } catch {
    text = '# Benchmarks\n';
  }
  for (const [task, section] of Object.entries(blocks)) {
    const start = `<!-- ${task}:start -->`;
    const end = `<!-- ${task}:end -->`;
    const block = `${start}\n${section}\n${end}`;
    if (text.includes(start) && text.includes(end)) text = text.slice(0, text.indexOf(start)) + block + text.slice(text.indexOf(end) + end.length);
    else text = `${text.trimEnd()}\n\n## ${task === 'm3u' ? 'Playlist reader' : 'Guide reader'}\n\n${block}\n`;
  }
  writeFileSync(README, text);
}
