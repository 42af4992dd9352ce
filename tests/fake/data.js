// Deterministic provider data for the fake panel: the same sizes always give the same rows,
// so tests can name the ids they expect. Rows carry the type changes real panels make.

const LIVE_SECTIONS = ['UK', 'SPORTS', 'USA', 'FR', 'RADIO'];
const MOVIE_SECTIONS = ['EN', 'FR', 'KIDS', 'ADULT'];
const SERIES_SECTIONS = ['EN', 'DOCS'];

/**
 * @typedef {object} Sizes
 * @property {number} [live]        channels (default 40)
 * @property {number} [movie]       films (default 60)
 * @property {number} [series]      series (default 12)
 * @property {number} [liveCategories]
 * @property {number} [movieCategories]
 * @property {number} [seriesCategories]
 */

/** Base ids: live channels start at 1, films at 100001, series at 500001, episodes at 900001. */
export const IDS = { live: 1, movie: 100001, series: 500001, episode: 900001 };

const EPOCH_ADDED = 1700000000; // seconds; "added" dates count back from the fixed epoch

/** Alternate number/string the way panels do, keyed by row index. */
function quirkNum(n, i) {
  return i % 3 === 1 ? String(n) : n;
}

function categoryRows(prefix, sections, count, firstId) {
  const rows = [];
  for (let i = 0; i < count; i++) {
    const section = sections[i % sections.length];
    const id = firstId + i;
    let name = `${section} | ${prefix} ${Math.floor(i / sections.length) + 1}`;
    if (section === 'RADIO') name = `RADIO | FM ${i + 1}`;
    if (section === 'ADULT') name = `XXX | Adult ${i + 1}`;
    if (i % 7 === 2) name += ' HD';
    // category ids come as strings from most panels and as numbers from some
    rows.push({ category_id: i % 2 ? id : String(id), category_name: name, parent_id: 0 });
  }
  return rows;
}

function pick(list, i) {
  return list[i % list.length];
}

const WORDS = ['Morning', 'Evening', 'Sport', 'News', 'Planet', 'Ocean', 'City', 'Story', 'Night',
  'Cinema', 'Star', 'River', 'Music', 'World', 'Garden', 'Kitchen', 'Racing', 'Science', 'Manchester',
  'United', 'Arena', 'Mountain', 'Desert', 'Galaxy', 'Harbour', 'Winter', 'Summer', 'Journey'];

function titleFor(i, words = 2) {
  const out = [];
  let x = i * 2654435761 >>> 0;
  for (let w = 0; w < words; w++) {
    out.push(WORDS[x % WORDS.length]);
    x = Math.floor(x / WORDS.length) + 7 * (w + 1);
  }
  return out.join(' ');
}

/**
 * Builds the whole panel. Lists are made on first use and kept.
 * @param {Sizes} sizes
 */
export function makePanelData(sizes = {}) {
  const n = {
    live: sizes.live ?? 40,
    movie: sizes.movie ?? 60,
    series: sizes.series ?? 12,
    liveCategories: sizes.liveCategories ?? 10,
    movieCategories: sizes.movieCategories ?? 8,
    seriesCategories: sizes.seriesCategories ?? 4,
  };
  const liveCats = categoryRows('Channels', LIVE_SECTIONS, n.liveCategories, 1);
  const movieCats = categoryRows('Films', MOVIE_SECTIONS, n.movieCategories, 1001);
  const seriesCats = categoryRows('Series', SERIES_SECTIONS, n.seriesCategories, 2001);
  const catId = (cats, i) => String(cats[i % cats.length].category_id);

  const live = [];
  for (let i = 0; i < n.live; i++) {
    const id = IDS.live + i;
    const cat = catId(liveCats, i);
    const section = LIVE_SECTIONS[(Number(cat) - 1) % LIVE_SECTIONS.length];
    const quality = ['HD', 'FHD', '', '4K'][i % 4];
    live.push({
      num: quirkNum(i + 1, i),
      name: `${section}: ${titleFor(i)} ${i + 1}${quality ? ' ' + quality : ''}`,
      stream_type: 'live',
      stream_id: quirkNum(id, i),
      stream_icon: i % 5 === 0 ? null : `http://127.0.0.1/logo/${id}.png`,
      epg_channel_id: i % 6 === 0 ? null : `ch${id}.fake`,
      added: String(EPOCH_ADDED - i * 60),
      category_id: cat,
      custom_sid: '',
      tv_archive: i % 4 === 0 ? 1 : 0,
      direct_source: '',
      tv_archive_duration: i % 4 === 0 ? (i % 8 === 0 ? '7' : 3) : 0,
    });
  }

  const movie = [];
  for (let i = 0; i < n.movie; i++) {
    const id = IDS.movie + i;
    const year = 1970 + (i % 55);
    const rating = i % 10 === 3 ? '10' : i % 10 === 4 ? '' : (5 + (i % 40) / 10).toFixed(1);
    movie.push({
      num: i + 1,
      name: i % 9 === 0 ? `EN - ${titleFor(i, 3)} (${year})` : `${titleFor(i, 3)} ${i + 1}`,
      stream_type: 'movie',
      stream_id: quirkNum(id, i),
      stream_icon: i % 11 === 0 ? '' : `http://127.0.0.1/poster/${id}.jpg`,
      rating: i % 13 === 5 ? null : rating,
      rating_5based: i % 10 === 4 ? 4.2 : 0,
      added: i % 17 === 0 ? '' : String(EPOCH_ADDED - i * 3600),
      category_id: catId(movieCats, i),
      container_extension: i % 5 === 0 ? 'mkv' : 'mp4',
      custom_sid: null,
      direct_source: '',
    });
  }

  const series = [];
  for (let i = 0; i < n.series; i++) {
    const id = IDS.series + i;
    series.push({
      num: i + 1,
      name: `${titleFor(i + 3, 2)} Show ${i + 1}`,
      series_id: quirkNum(id, i),
      cover: `http://127.0.0.1/cover/${id}.jpg`,
      plot: `Plot of show ${i + 1}.`,
      cast: '',
      director: '',
      genre: 'Drama',
      releaseDate: i % 4 === 0 ? '' : `${2000 + (i % 24)}-05-01`,
      last_modified: String(EPOCH_ADDED - i * 7200),
      rating: i % 3 === 0 ? '8' : '0',
      rating_5based: i % 3 === 0 ? 4 : 0,
      backdrop_path: i % 2 ? [] : [`http://127.0.0.1/backdrop/${id}.jpg`],
      youtube_trailer: '',
      episode_run_time: '45',
      category_id: catId(seriesCats, i),
    });
  }

  return { sizes: n, categories: { live: liveCats, movie: movieCats, series: seriesCats }, streams: { live, movie, series } };
}

/** Film details; `info` arrives as an empty list for every seventh film, as broken panels send it. */
export function vodInfo(data, vodId) {
  const row = data.streams.movie.find((r) => String(r.stream_id) === String(vodId));
  if (!row) return { info: [], movie_data: [] };
  const i = Number(vodId) - IDS.movie;
  const info = i % 7 === 6 ? [] : {
    plot: `The story of ${row.name}.`,
    cast: 'Ada Lovelace, Alan Turing',
    director: 'Grace Hopper',
    genre: 'Drama',
    releasedate: `${1970 + (i % 55)}-03-01`,
    duration_secs: quirkNum(5400 + i, i),
    rating: row.rating,
    backdrop_path: [`http://127.0.0.1/backdrop/${vodId}.jpg`],
    movie_image: row.stream_icon || null,
    youtube_trailer: i % 2 ? 'dQw4w9WgXcQ' : '',
    tmdb_id: i % 3 ? String(1000 + i) : '0',
  };
  return {
    info,
    movie_data: { stream_id: row.stream_id, name: row.name, added: row.added, category_id: row.category_id, container_extension: row.container_extension },
  };
}

/**
 * Series details. Even shows key episodes by season; odd shows send them as a list of season lists,
 * which some panels do. Season 0 holds specials on every third show.
 */
export function seriesInfo(data, seriesId) {
  const row = data.streams.series.find((r) => String(r.series_id) === String(seriesId));
  if (!row) return { seasons: [], info: [], episodes: [] };
  const i = Number(seriesId) - IDS.series;
  const seasonCount = 1 + (i % 3);
  const seasons = [];
  const bySeason = {};
  let epId = IDS.episode + i * 100;
  for (let s = i % 3 === 0 ? 0 : 1; s <= seasonCount; s++) {
    const eps = [];
    const count = s === 0 ? 1 : 3 + (s % 2);
    for (let e = 1; e <= count; e++) {
      eps.push({
        id: String(epId++),
        episode_num: quirkNum(e, e),
        title: `${row.name} - S${String(s).padStart(2, '0')}E${String(e).padStart(2, '0')} - Part ${e}`,
        container_extension: e % 2 ? 'mp4' : 'mkv',
        info: { plot: `Episode ${e} of season ${s}.`, duration_secs: 1500 + e, movie_image: null },
        season: s,
      });
    }
    bySeason[String(s)] = eps;
    seasons.push({ season_number: s, name: s ? `Season ${s}` : 'Specials', episode_count: String(count) });
  }
  return {
    seasons,
    info: {
      name: row.name, cover: row.cover, plot: row.plot, cast: row.cast, director: row.director, genre: row.genre,
      releaseDate: row.releaseDate, rating: row.rating, backdrop_path: row.backdrop_path,
      youtube_trailer: row.youtube_trailer, tmdb: i % 2 ? '' : String(7000 + i), category_id: row.category_id,
    },
    episodes: i % 2 ? Object.values(bySeason) : bySeason,
  };
}

function b64(text) {
  return Buffer.from(text, 'utf8').toString('base64');
}

function localStamp(ms) {
  const d = new Date(ms);
  const p = (x) => String(x).padStart(2, '0');
  return `${d.getFullYear()}-${p(d.getMonth() + 1)}-${p(d.getDate())} ${p(d.getHours())}:${p(d.getMinutes())}:00`;
}

/**
 * A channel's guide around `now`: half-hour programmes from 6 hours back to 24 ahead, titles in Base64.
 * Every row sends both timestamps and texts; an occasional row only the text.
 */
export function simpleDataTable(streamId, now = Date.now(), { limit } = {}) {
  const base = Math.floor(now / 1800000) * 1800000;
  const rows = [];
  for (let k = -12; k < 48; k++) {
    const start = base + k * 1800000;
    const end = start + 1800000;
    if (limit && end <= now) continue;
    rows.push({
      id: String(Number(streamId) * 1000 + k + 12),
      epg_id: String(streamId),
      title: b64(k === 0 ? `Live: Ünïcode News ${streamId}` : `Programme ${k} on ${streamId}`),
      lang: '',
      start: localStamp(start),
      end: localStamp(end),
      description: b64(`About programme ${k}.`),
      channel_id: `ch${streamId}.fake`,
      ...(k % 10 === 5 ? {} : { start_timestamp: String(start / 1000), stop_timestamp: String(end / 1000) }),
      now_playing: start <= now && now < end ? 1 : 0,
      has_archive: k < 0 ? 1 : 0,
    });
    if (limit && rows.length >= limit) break;
  }
  return { epg_listings: rows };
}

/** The account answer. `loginQuirk` may be 'no-user-info', 'auth0', 'inactive', 'empty'. */
export function loginAnswer(username, password, port, quirk = '') {
  if (quirk === 'no-user-info') return { server_info: { url: '127.0.0.1', port: String(port) } };
  const status = quirk === 'inactive' ? 'Expired' : 'Active';
  return {
    user_info: {
      username, password, message: '', auth: quirk === 'auth0' ? 0 : 1, status,
      exp_date: String(Math.floor(Date.now() / 1000) + 30 * 86400), is_trial: '0', active_cons: '0',
      created_at: '1600000000', max_connections: '2', allowed_output_formats: ['m3u8', 'ts'],
    },
    server_info: {
      url: '127.0.0.1', port: String(port), https_port: '', server_protocol: 'http', rtmp_port: '',
      timezone: 'UTC', timestamp_now: Math.floor(Date.now() / 1000), time_now: localStamp(Date.now()),
    },
  };
}
