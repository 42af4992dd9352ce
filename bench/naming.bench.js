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

/** Builds the rows in the page (a seeded generator, so every run sees the same names) and times the loop. */
function measure(naming, { rows, runs, mix }) {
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
  const parsed = JSON.parse(JSON.stringify(data));
  const times = [];
  let sink = 0;
  for (let run = 0; run <= runs; run++) {
    const start = performance.now();
    const out = new Array(parsed.length);
    for (let i = 0; i < parsed.length; i++) out[i] = naming.normaliseStream(parsed[i][0], parsed[i][1]);
    const ms = performance.now() - start;
    sink += out.length;
    if (run > 0) times.push(ms); // the first run warms the engine up
  }
  times.sort((a, b) => a - b);
  return { rows: parsed.length, runs: times.length, medianMs: times[times.length >> 1], minMs: times[0], maxMs: times.at(-1), sink };
}

const p = await openPage({ host: false, path: BLANK_PATH });
try {
  const result = await p.run('js/core/naming.js', measure, { rows: ROWS, runs: RUNS, mix: MIX });
  const ua = await p.page.evaluate(() => navigator.userAgent.match(/(?:Headless)?Chrome\/[\d.]+/)[0]);
  console.log(JSON.stringify({ engine: ua, mix: MIX, ...result, medianMs: Math.round(result.medianMs), minMs: Math.round(result.minMs), maxMs: Math.round(result.maxMs) }));
} finally {
  await p.close();
  await shutdown();
}
