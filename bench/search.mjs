// The search index over 125,000 and 250,000 catalogue titles: building in slices, and queries
// typed one character at a time.
//
//   node bench/search.mjs [--write]
import { readFileSync, writeFileSync } from 'node:fs';
import { cpus, totalmem } from 'node:os';
import { fileURLToPath } from 'node:url';
import { makePanelData } from '../tests/fake/data.js';
import { normaliseStream } from '../web/js/core/naming.js';
import { SearchIndex } from '../web/js/core/search.js';

const README = fileURLToPath(new URL('./README.md', import.meta.url));
const fmt = (n, d = 2) => n.toLocaleString('en-GB', { minimumFractionDigits: d, maximumFractionDigits: d });

function catalogue(total) {
  const d = makePanelData({ live: total * 0.1, movie: total * 0.8, series: total * 0.1 });
  const items = [];
  for (const kind of ['live', 'movie', 'series']) {
    const list = d.streams[kind].map((r) => normaliseStream(r, kind));
    list.sort((a, b) => (a.sort < b.sort ? -1 : a.sort > b.sort ? 1 : 0));
    for (const x of list) items.push(x);
  }
  return items;
}

/** Queries as a viewer types them: every prefix of one or two words of a title. */
function typed(items, count) {
  const out = [];
  let seed = 7;
  const rand = () => {
    seed = (seed * 1103515245 + 12345) >>> 0;
    return seed / 2 ** 32;
  };
  for (let k = 0; k < count; k++) {
    const t = items[Math.floor(rand() * items.length)].title;
    const words = t.split(/\s+/).slice(0, rand() < 0.5 ? 1 : 2).join(' ');
    for (let i = 1; i <= words.length; i++) out.push(words.slice(0, i));
  }
  return out;
}

function pct(sorted, p) {
  return sorted[Math.min(sorted.length - 1, Math.floor(sorted.length * p))];
}

/** Builds through the page's own idle path (the timer slice here) and times each slice. */
async function buildInSlices(items) {
  const idx = new SearchIndex();
  const slices = [];
  const run = idx._run.bind(idx);
  idx._run = (deadline) => {
    const t = performance.now();
    run(deadline);
    slices.push(performance.now() - t);
  };
  const t0 = performance.now();
  idx.build(items);
  while (!idx.complete) await new Promise((r) => setTimeout(r, 5));
  return { wall: performance.now() - t0, slices };
}

const rows = [];
for (const total of [125000, 250000]) {
  const items = catalogue(total);
  const forced = new SearchIndex().build(items);
  let t = performance.now();
  forced.finish();
  const full = performance.now() - t;
  const { wall, slices } = await buildInSlices(items);
  const qs = typed(items, 400);
  const times = [];
  const best = [];
  for (let pass = 0; pass < 3; pass++) {
    qs.forEach((q, i) => {
      t = performance.now();
      forced.query(q);
      const ms = performance.now() - t;
      if (pass === 0) times.push(ms);
      best[i] = Math.min(best[i] ?? Infinity, ms);
    });
  }
  times.sort((a, b) => a - b);
  best.sort((a, b) => a - b);
  slices.sort((a, b) => a - b);
  const row = {
    total: items.length, full, wall, sliceCount: slices.length, sliceMax: slices.at(-1), sliceP99: pct(slices, 0.99),
    queries: times.length, median: pct(times, 0.5), p99: pct(times, 0.99), max: times.at(-1),
    bestMedian: pct(best, 0.5), bestP99: pct(best, 0.99),
  };
  rows.push(row);
  console.log(row);
}

const machine = `${cpus().length} × ${cpus()[0]?.model ?? 'CPU'}, ${Math.round(totalmem() / 2 ** 30)} GB, Node ${process.version}, ${new Date().toISOString().slice(0, 16)} UTC`;
const lines = [
  `Machine: ${machine}. Titles from the fake panel's generator (a small vocabulary, so prefixes are shared by many titles), normalised as the catalogue does; queries are every prefix of one or two words of random titles, typed one character at a time. "First pass" times each query once; "best of 3" takes each query's fastest of three passes, which removes the moments the process was descheduled on a shared machine.`,
  '',
  '| titles | full build (ms) | build in slices: slices, longest (ms), wall (ms) | queries | first pass: median, p99, longest (ms) | best of 3: median, p99 (ms) | median / 0.3 ms | p99 / 1 ms (best of 3) |',
  '|---:|---:|---|---:|---|---|---:|---:|',
  ...rows.map((r) => `| ${r.total.toLocaleString('en-GB')} | ${fmt(r.full, 0)} | ${r.sliceCount}, ${fmt(r.sliceMax, 1)}, ${fmt(r.wall, 0)} | ${r.queries} | ${fmt(r.median, 3)}, ${fmt(r.p99, 3)}, ${fmt(r.max, 2)} | ${fmt(r.bestMedian, 3)}, ${fmt(r.bestP99, 3)} | ${fmt(r.median / 0.3, 2)} | ${fmt(r.bestP99 / 1, 2)} |`),
];
const section = lines.join('\n');
console.log(section);

if (process.argv.includes('--write')) {
  const start = '<!-- search:start -->';
  const end = '<!-- search:end -->';
  let text = '';
  try {
    text = readFileSync(README, 'utf8');
  } catch {
    text = '# Benchmarks\n';
  }
  const block = `${start}\n${section}\n${end}`;
  if (text.includes(start) && text.includes(end)) text = text.slice(0, text.indexOf(start)) + block + text.slice(text.indexOf(end) + end.length);
  else text = `${text.trimEnd()}\n\n## Search index\n\n${block}\n`;
  writeFileSync(README, text);
}
