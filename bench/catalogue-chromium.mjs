// A cold Xtream load of a big panel in Chromium, through the page's proxy redirection, and a
// start from the saved copy: time to `ready`, to `complete`, and to lists in memory.
//
//   node bench/catalogue-chromium.mjs [--live 20000] [--movie 150000] [--series 20000] [--runs 3] [--write]
import { readFileSync, writeFileSync } from 'node:fs';
import { cpus, totalmem } from 'node:os';
import { fileURLToPath } from 'node:url';
import { openPage, shutdown, BLANK_PATH } from '../tests/e2e/harness/index.js';
import { startFakeProvider } from '../tests/fake/server.js';

const args = process.argv.slice(2);
const opt = (name, def) => (args.includes(`--${name}`) ? Number(args[args.indexOf(`--${name}`) + 1]) : def);
const sizes = { live: opt('live', 20000), movie: opt('movie', 150000), series: opt('series', 20000) };
const runs = opt('runs', 3);
const README = fileURLToPath(new URL('./README.md', import.meta.url));

const fake = await startFakeProvider({ sizes });
const profile = { id: 'bench', kind: 'xtream', name: 'Bench', host: fake.url, username: fake.username, password: fake.password, url: '' };

function loadOnce(app, force) {
  return app.run('js/core/catalogue.js', async (mod, arg) => {
    const host = await import('/js/platform/host.js');
    host.installFetchProxy();
    const marks = {};
    const t0 = performance.now();
    const cat = new mod.Catalogue(arg.profile);
    await cat.load((stage) => {
      marks[stage] = performance.now() - t0;
    }, { force: arg.force });
    marks.loaded = performance.now() - t0;
    await cat.saving;
    marks.saved = performance.now() - t0;
    const q0 = performance.now();
    cat.search('morning star');
    marks.firstSearch = performance.now() - q0;
    return { marks, counts: { live: cat.streams.live.length, movie: cat.streams.movie.length, series: cat.streams.series.length } };
  }, { profile, force });
}

const cold = [];
const warm = [];
try {
  for (let r = 0; r < runs; r++) {
    const app = await openPage({ path: BLANK_PATH });
    cold.push(await loadOnce(app, true));
    warm.push(await loadOnce(app, false));
    await app.close();
  }
} finally {
  await shutdown();
  await fake.close();
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const m = (list, key) => median(list.map((x) => x.marks[key]).filter((v) => v !== undefined));
const fmt = (n) => Math.round(n).toLocaleString('en-GB');
const counts = cold[0].counts;
const machine = `${cpus().length} × ${cpus()[0]?.model ?? 'CPU'}, ${Math.round(totalmem() / 2 ** 30)} GB, Debian Chromium through playwright-core, ${new Date().toISOString().slice(0, 16)} UTC`;
const section = [
  `Machine: ${machine}. Fake panel on 127.0.0.1 with ${counts.live.toLocaleString('en-GB')} channels, ${counts.movie.toLocaleString('en-GB')} films and ${counts.series.toLocaleString('en-GB')} series, reached through the page's proxy redirection (the test harness's stand-in proxy, which buffers each answer). Median of ${runs} runs, each in a fresh browser context.`,
  '',
  '| start | to `ready` (ms) | to `complete` (ms) | lists in memory (ms) | saved (ms) | first search (ms) |',
  '|---|---:|---:|---:|---:|---:|',
  `| cold, from the panel | ${fmt(m(cold, 'ready'))} | ${fmt(m(cold, 'complete'))} | ${fmt(m(cold, 'loaded'))} | ${fmt(m(cold, 'saved'))} | ${fmt(m(cold, 'firstSearch'))} |`,
  `| from the saved copy | | | ${fmt(m(warm, 'loaded'))} | | ${fmt(m(warm, 'firstSearch'))} |`,
  '',
  `The saved copy puts the lists in memory ${(m(cold, 'loaded') / m(warm, 'loaded')).toFixed(1)}x sooner than the cold load. The first search after a load completes the index at once.`,
].join('\n');
console.log(section);

if (args.includes('--write')) {
  const start = '<!-- catalogue:start -->';
  const end = '<!-- catalogue:end -->';
  let text = '';
  try {
    text = readFileSync(README, 'utf8');
  } catch {
    text = '# Benchmarks\n';
  }
  const block = `${start}\n${section}\n${end}`;
  if (text.includes(start) && text.includes(end)) text = text.slice(0, text.indexOf(start)) + block + text.slice(text.indexOf(end) + end.length);
  else text = `${text.trimEnd()}\n\n## Catalogue load in Chromium\n\n${block}\n`;
  writeFileSync(README, text);
}
