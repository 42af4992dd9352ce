// The built-in demo: freely licensed open films and public test streams, with artwork drawn
// here as SVG. It goes through the ordinary playlist path like any real playlist.

export const DEMO_ID = 'zarvin-demo';
const PRODUCT = 'Zarvin';
const ART = 'zarvin-art:';
const HALF_HOUR = 30 * 60 * 1000;

const CHANNELS = [
  {
    number: 1, word: 'One', tagline: 'Live test signal', from: '#0a6fa8', to: '#06263d',
    url: 'https://cph-p2p-msl.akamaized.net/hls/live/2000341/test/master.m3u8',
    shows: ['Live Signal Check', 'The Test Card Hour', 'Clock and Colour Bars', 'Live Ingest Test'],
  },
  {
    number: 2, word: 'Two', tagline: 'Open films', from: '#d07a1c', to: '#3a1f05',
    url: 'https://test-streams.mux.dev/x36xhzz/x36xhzz.m3u8',
    shows: ['Big Buck Bunny', 'Open Film Club', 'Animation Hour', 'Made in Blender'],
  },
  {
    number: 3, word: 'Three', tagline: 'Science fiction', from: '#3b8f4f', to: '#0d2614',
    url: 'https://demo.unified-streaming.com/k8s/features/stable/video/tears-of-steel/tears-of-steel.ism/.m3u8',
    shows: ['Tears of Steel', 'Future Amsterdam', 'Robots at Dawn', 'The Effects Hour'],
  },
  {
    number: 4, word: 'Four', tagline: 'Ad-break test', from: '#b23a48', to: '#3a0d16',
    url: 'https://demo.unified-streaming.com/k8s/live/scte35.isml/.m3u8',
    shows: ['Signal and Breaks', 'The Clock Show', 'Streaming Lab', 'Live Signal Check'],
  },
].map((c) => ({ ...c, guideId: `zv.demo.${c.word.toLowerCase()}`, name: `${PRODUCT} Demo ${c.word}` }));

const FILMS = [
  {
    title: 'Big Buck Bunny', year: 2008, duration: 596, genre: 'Animation, Comedy', from: '#7cc242', to: '#16380a',
    url: 'https://test-streams.mux.dev/x36xhzz/x36xhzz.m3u8', director: 'Sacha Goedegebure', site: 'peach.blender.org',
    plot: 'A gentle giant of a rabbit takes playful revenge on three forest rodents who spoil his quiet morning.',
  },
  {
    title: 'Sintel', year: 2010, duration: 888, genre: 'Animation, Fantasy', from: '#c0392b', to: '#2c0906',
    url: 'https://download.blender.org/durian/movies/sintel-1280-surround.mp4', director: 'Colin Levy', site: 'durian.blender.org',
    plot: 'A lone young woman crosses snow and desert in search of the baby dragon she once rescued.',
  },
  {
    title: 'Tears of Steel', year: 2012, duration: 734, genre: 'Science fiction', from: '#4a6fa5', to: '#0c1424',
    url: 'https://demo.unified-streaming.com/k8s/features/stable/video/tears-of-steel/tears-of-steel.ism/.m3u8',
    director: 'Ian Hubert', site: 'mango.blender.org',
    plot: 'In a future Amsterdam, a team of scientists replays a painful break-up to stop an invasion of robots.',
  },
];

const GROUP = `${PRODUCT.toUpperCase()} DEMO| `;

/** The demo profile record. */
export function demoProfile() {
  return { id: DEMO_ID, kind: 'm3u', name: `${PRODUCT} demo`, url: 'zarvin:demo', demo: true };
}

/** Whether a profile is the built-in demo. */
export function isDemo(profile) {
  return !!profile && (!!profile.demo || profile.id === DEMO_ID);
}

/** The demo's playlist text. */
export function demoPlaylist() {
  const lines = ['#EXTM3U'];
  for (const c of CHANNELS) {
    lines.push(`#EXTINF:-1 tvg-id="${c.guideId}" tvg-chno="${c.number}" tvg-logo="${ART}${c.guideId}" group-title="${GROUP}Channels",${c.name}`);
    lines.push(c.url);
  }
  FILMS.forEach((f, i) => {
    lines.push(`#EXTINF:${f.duration} tvg-logo="${ART}film-${i}" group-title="${GROUP}Open films",${f.title}`);
    lines.push(f.url);
  });
  return lines.join('\n') + '\n';
}

function xml(text) {
  return String(text).replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/"/g, '&quot;');
}

function svgData(svg) {
  return 'data:image/svg+xml;charset=utf-8,' + encodeURIComponent(svg.replace(/\s+/g, ' ').trim());
}

function channelLogo(c) {
  return svgData(`
    <svg xmlns="http://www.w3.org/2000/svg" width="320" height="180" viewBox="0 0 320 180">
      <defs><linearGradient id="g" x1="0" y1="0" x2="1" y2="1">
        <stop offset="0" stop-color="${c.from}"/><stop offset="1" stop-color="${c.to}"/></linearGradient></defs>
      <rect width="320" height="180" rx="22" fill="url(#g)"/>
      <circle cx="78" cy="90" r="50" fill="#fff" fill-opacity="0.95"/>
      <text x="78" y="110" text-anchor="middle" font-family="Barlow, sans-serif" font-weight="900" font-size="58" fill="${c.to}">${c.number}</text>
      <text x="146" y="92" font-family="Barlow, sans-serif" font-weight="900" font-size="34" fill="#fff">${xml(PRODUCT)} Demo</text>
      <text x="146" y="122" font-family="Barlow, sans-serif" font-size="20" fill="#fff" fill-opacity="0.8">${xml(c.tagline)}</text>
    </svg>`);
}

function filmPoster(f) {
  const words = f.title.toUpperCase().split(/\s+/);
  const lines = [];
  for (let i = 0; i < words.length && lines.length < 2; i += 2) lines.push(words.slice(i, i + 2).join(' '));
  const size = lines.some((l) => l.length > 8) ? 34 : 46;
  const text = lines.map((l, i) =>
    `<text x="150" y="${130 + i * (size + 8)}" text-anchor="middle" font-family="Barlow Semi Condensed, sans-serif" font-weight="800" font-size="${size}" fill="#fff">${xml(l)}</text>`).join('');
  return svgData(`
    <svg xmlns="http://www.w3.org/2000/svg" width="300" height="450" viewBox="0 0 300 450">
      <defs>
        <linearGradient id="g" x1="0" y1="0" x2="0.4" y2="1"><stop offset="0" stop-color="${f.from}"/><stop offset="1" stop-color="${f.to}"/></linearGradient>
        <radialGradient id="l" cx="0.8" cy="0.12" r="0.5"><stop offset="0" stop-color="#fff" stop-opacity="0.35"/><stop offset="1" stop-color="#fff" stop-opacity="0"/></radialGradient>
      </defs>
      <rect width="300" height="450" fill="url(#g)"/>
      <rect width="300" height="450" fill="url(#l)"/>
      <circle cx="240" cy="330" r="120" fill="none" stroke="#fff" stroke-opacity="0.08" stroke-width="2"/>
      <circle cx="60" cy="390" r="80" fill="none" stroke="#fff" stroke-opacity="0.06" stroke-width="2"/>
      <rect x="130" y="60" width="40" height="4" rx="2" fill="#fff"/>
      ${text}
      <text x="150" y="${150 + lines.length * (size + 8)}" text-anchor="middle" font-family="Barlow, sans-serif" font-size="14" letter-spacing="4" fill="#fff" fill-opacity="0.85">AN OPEN FILM · ${f.year}</text>
    </svg>`);
}

/**
 * Fills in the demo's artwork (and for films year, genre and added date) on its playlist entries.
 * @param {object[]} streams
 * @returns {object[]} the same list
 */
export function demoArt(streams) {
  const now = Date.now();
  for (const s of streams ?? []) {
    if (typeof s?.logo !== 'string' || !s.logo.startsWith(ART)) continue;
    const name = s.logo.slice(ART.length);
    const channel = CHANNELS.find((c) => c.guideId === name);
    const film = /^film-(\d+)$/.exec(name);
    if (channel) s.logo = channelLogo(channel);
    else if (film && FILMS[Number(film[1])]) {
      const i = Number(film[1]);
      const f = FILMS[i];
      s.logo = filmPoster(f);
      s.year = f.year;
      s.genre = f.genre;
      s.added = now - i * 86400000;
    } else s.logo = null;
  }
  return streams;
}

/** The film detail record of a demo film, or an empty record. */
export function demoFilmInfo(item) {
  const f = FILMS.find((x) => x.title === item?.title);
  if (!f) return {};
  return {
    plot: `${f.plot} A Blender Foundation open film (${f.site}), released under Creative Commons Attribution 3.0.`,
    cast: '',
    director: f.director,
    genre: f.genre,
    releaseDate: String(f.year),
    durationSecs: f.duration,
    rating: null,
    backdrop: null,
    cover: null,
    trailer: null,
    tmdb: null,
  };
}

/**
 * The demo's programme guide, worked out from the clock so it always covers the present:
 * from three hours before the current half hour to a day after it.
 * @param {object[]} liveStreams
 * @param {number} [now]
 * @returns {Map<string, object[]>}
 */
export function demoGuide(liveStreams, now = Date.now()) {
  const base = Math.floor(now / HALF_HOUR) * HALF_HOUR;
  const from = base - 6 * HALF_HOUR;
  const until = base + 48 * HALF_HOUR;
  const out = new Map();
  for (const s of liveStreams ?? []) {
    const c = CHANNELS.find((x) => x.guideId === s?.epgChannelId);
    if (!c) continue;
    const progs = [];
    let t = from;
    let counter = Math.floor(from / HALF_HOUR) + c.number;
    while (t < until) {
      const hour = counter % 3 === 0;
      const len = hour ? 2 * HALF_HOUR : HALF_HOUR;
      const title = c.shows[counter % 4];
      progs.push({
        id: `${c.guideId}:${t}`,
        title,
        description: `${c.tagline} on the ${PRODUCT} demo. ${hour ? 'An hour' : 'Half an hour'} of ${title.toLowerCase()}.`,
        start: new Date(t),
        end: new Date(t + len),
        hasArchive: false,
      });
      t += len;
      counter++;
    }
    out.set(s.id, progs);
  }
  return out;
}
