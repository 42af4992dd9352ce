// Normalising 250,000 raw Xtream rows (live, films, series) into stream
// records inside Debian's Chromium, the engine of the Windows target.
// Run: node bench/naming.bench.js [rows] [panel|harsh]
// "panel" mixes names like real panels' lists (most plain ASCII, a tag on most,
// a quality mark on a quarter, a few in other scripts or with superscripts);
// "harsh" decorates nearly every name and writes half of them in other scripts.
import { openPage, shutdown, BLANK_PATH } from '../tests/e2e/harness/index.js';

const ROWS = Number(process.argv[2]) || 250000;
const MIX = process.argv[3] === 'harsh' ? 'harsh' : 'panel';
const RUNS = 5;

/** Builds the rows in the page (a seeded generator, so every run sees the same names). */
function prepare(naming, { rows, mix }) {
  let seed = 7;
  const rand = (n) => {
    seed = (seed * 1103515245 + 12345) & 0x7fffffff;
    return seed % n;
  };
  const pick = (list) => list[rand(list.length)];
  const harsh = mix === 'harsh';
  const latin = ['News', 'Sport', 'Cinema', 'Kids', 'Music', 'Drama', 'Premier', 'Action', 'Family', 'World',
    'Sky Sports', 'UEFA', 'BBC', 'Canal+', 'beIN SPORTS', 'The', 'Night', 'Return', 'Ciné', 'Crime'];
  const other = ['الجزيرة', 'Ελληνικά', 'Дом', 'Čt', 'Ünlü'];
  const plainMarks = [' HD', ' FHD', ' 4K', ' HD/4K', ' (1080p)', ' SD'];
  const fancyMarks = [' \u1D34\u1D30', ' \u2074\u1D37', ' \uA730\u029C\u1D05'];
  const tagged = ['UK: ', 'US| ', 'FR - ', 'DE: ', 'AR| ', '4K-NF - ', '|EN| ', 'PT+BR: '];
  const word = () => (rand(100) < (harsh ? 50 : 3) ? pick(other) : pick(latin));
  const tag = () => (rand(100) < (harsh ? 70 : 60) ? pick(tagged) : '');
  const mark = () => {
    const r = rand(100);
    if (r < (harsh ? 30 : 3)) return pick(fancyMarks);
    return r < (harsh ? 90 : 25) ? pick(plainMarks) : '';
  };
  const make = (kind, i) => {
    const name = tag() + word() + ' ' + word() + (rand(3) ? ' ' + rand(120) : '') + mark() +
      (kind !== 'live' && rand(2) ? ` (${1950 + rand(75)})` : '');
    const row = {
      num: i + 1,
      name,
      stream_type: kind,
      stream_icon: rand(4) ? `http://img.panel.test/${kind}/${i}.png` : '',
      category_id: String(rand(400)),
      added: String(1600000000 + rand(90000000)),
    };
    if (kind === 'live') {
      Object.assign(row, { stream_id: i, epg_channel_id: rand(2) ? `ch${i}.uk` : null, tv_archive: rand(5) ? 0 : 1, tv_archive_duration: rand(8) });
    } else if (kind === 'movie') {
      Object.assign(row, { stream_id: i, rating: rand(3) ? String(rand(100) / 10) : '', rating_5based: rand(50) / 10,
        container_extension: pick(['mkv', 'mp4', 'avi']), tmdb: rand(2) ? String(rand(900000)) : '' });
    } else {
      Object.assign(row, { series_id: i, cover: `http://img.panel.test/s/${i}.jpg`, releaseDate: rand(2) ? `${1980 + rand(45)}-05-01` : '',
        rating: String(rand(100) / 10), tmdb_id: rand(2) ? rand(900000) : '' });
    }
    return row;
  };
  const data = [];
  for (let i = 0; i < rows; i++) {
    const r = rand(100);
    const kind = r < 20 ? 'live' : r < 80 ? 'movie' : 'series';
    data.push([make(kind, i), kind]);
  }
  // rows arrive as JSON text from the provider: parse once, outside the timing
  window.benchRows = JSON.parse(JSON.stringify(data));
  return window.benchRows.length;
}

/** One timed pass; its records stay alive afterwards, as a catalogue keeps them (until the next pass). */
function normaliseAll(naming) {
  window.benchOut = null;
  const rows = window.benchRows;
  const start = performance.now();
  const out = new Array(rows.length);
  for (let i = 0; i < rows.length; i++) out[i] = naming.normaliseStream(rows[i][0], rows[i][1]);
  const ms = performance.now() - start;
  window.benchOut = out;
  return ms;
}

const median = (list) => [...list].sort((a, b) => a - b)[list.length >> 1];

const p = await openPage({ host: false, path: BLANK_PATH });
try {
  const rows = await p.run('js/core/naming.js', prepare, { rows: ROWS, mix: MIX });
  // the page's main-thread CPU time, which other jobs on the machine do not inflate as they do wall time
  const cdp = await p.context.newCDPSession(p.page);
  await cdp.send('Performance.enable', { timeDomain: 'threadTicks' });
  const threadTime = async () => (await cdp.send('Performance.getMetrics')).metrics.find((m) => m.name === 'ThreadTime').value;
  const wall = [];
  const cpu = [];
  for (let run = 0; run <= RUNS; run++) {
    const before = await threadTime();
    const ms = await p.run('js/core/naming.js', normaliseAll);
    const used = (await threadTime()) - before;
    if (run === 0) continue; // the first pass warms the engine up
    wall.push(ms);
    cpu.push(used * 1000);
  }
  const ua = await p.page.evaluate(() => navigator.userAgent.match(/(?:Headless)?Chrome\/[\d.]+/)[0]);
  console.log(JSON.stringify({
    engine: ua,
    mix: MIX,
    rows,
    runs: RUNS,
    wallMedianMs: Math.round(median(wall)),
    wallMinMs: Math.round(Math.min(...wall)),
    cpuMedianMs: Math.round(median(cpu)),
    cpuMinMs: Math.round(Math.min(...cpu)),
  }));
} finally {
  await p.close();
  await shutdown();
}
