// The icon set: 24×24, filled forms with knocked-out detail, strokes only where a
// solid form would not read. Drawn with the current text colour.

const S = (d) => `<path d="${d}" fill="none" stroke="currentColor" stroke-width="2.5" stroke-linecap="round" stroke-linejoin="round"/>`;
const F = (d) => `<path d="${d}" fill-rule="evenodd"/>`;

const chevron = (d) => S(d);

const ICONS = {
  home: F('M12 2.6 2.2 11h2.6v10.2h5.6v-6.4h3.2v6.4h5.6V11h2.6z'),
  live: F('M2 5.5A1.5 1.5 0 0 1 3.5 4h17A1.5 1.5 0 0 1 22 5.5v11a1.5 1.5 0 0 1-1.5 1.5h-17A1.5 1.5 0 0 1 2 16.5zM10 7.8v6.4l5.2-3.2zM7 20h10v1.8H7z'),
  guide: F('M2 4h20v16H2zM4 8.5h5.5V6H4zm7.5 0H20V6h-8.5zM4 13h8.5v-2.6H4zm10.5 0H20v-2.6h-5.5zM4 18h4.5v-3H4zm6.5 0H20v-3h-9.5z'),
  films: F('M3 3h18v18H3zM5 5v2h2V5zm0 4v2h2V9zm0 4v2h2v-2zm0 4v2h2v-2zM17 5v2h2V5zm0 4v2h2V9zm0 4v2h2v-2zm0 4v2h2v-2zM9 5v6h6V5zm0 8v6h6v-6z'),
  series: F('M6 2h15v15H6zM2.5 6H4v14h14v1.5H2.5zM11 6.5v6l5-3z'),
  radio: S('M12 12h.01M8.2 15.8a5.4 5.4 0 0 1 0-7.6M15.8 8.2a5.4 5.4 0 0 1 0 7.6M5 19a9.9 9.9 0 0 1 0-14M19 5a9.9 9.9 0 0 1 0 14') + '<circle cx="12" cy="12" r="2.2"/>',
  settings: F('M3 5h5.3a2.6 2.6 0 0 1 5 0H21v2.4h-7.7a2.6 2.6 0 0 1-5 0H3zm0 5.8h11.3a2.6 2.6 0 0 1 5 0H21v2.4h-1.7a2.6 2.6 0 0 1-5 0H3zm0 5.8h3.3a2.6 2.6 0 0 1 5 0H21V19h-9.7a2.6 2.6 0 0 1-5 0H3z'),
  search: S('M10.5 3.5a7 7 0 1 1 0 14 7 7 0 0 1 0-14zM15.6 15.6 20.5 20.5'),
  favourites: F('M12 21 3.6 12.8A5.3 5.3 0 0 1 12 5.7a5.3 5.3 0 0 1 8.4 7.1z'),
  heartOutline: S('M12 19.5 4.6 12.3A4.3 4.3 0 0 1 12 7.3a4.3 4.3 0 0 1 7.4 5z'),
  recent: S('M12 3.5a8.5 8.5 0 1 1-8.1 6M12 7.5V12l3 2M3.5 4v5.5H9'),
  back: S('M20 12H5M11 5l-7 7 7 7'),
  refresh: S('M20 11.5A8 8 0 1 1 17.5 6M20 3.5v5h-5'),
  playlists: F('M3 5h13v2.4H3zm0 5h13v2.4H3zm0 5h8v2.4H3zm11 0v6l6-3z'),
  power: S('M12 3v8.5M6.6 6.4a8 8 0 1 0 10.8 0'),
  clock: F('M12 2a10 10 0 1 1 0 20 10 10 0 0 1 0-20zm-1.2 4.5v6.7l4.8 2.9 1.2-2-3.6-2.1V6.5z'),
  lock: F('M6.5 10V7.5a5.5 5.5 0 0 1 11 0V10H19v11.5H5V10zM9 10h6V7.5a3 3 0 0 0-6 0zm1.8 4.5v3.5h2.4v-3.5z'),
  check: F('M12 2a10 10 0 1 1 0 20 10 10 0 0 1 0-20zm-1.3 14.2 6.6-6.6-1.8-1.8-4.8 4.8-2.4-2.4-1.8 1.8z'),
  close: S('M5.5 5.5l13 13M18.5 5.5l-13 13'),
  play: F('M6 3.5v17l14-8.5z'),
  pause: F('M5.5 3.5h4.6v17H5.5zm8.4 0h4.6v17h-4.6z'),
  volume: F('M3 9h4l5.5-5v16L7 15H3z') + S('M15.5 8.5a5 5 0 0 1 0 7M18.3 5.7a9 9 0 0 1 0 12.6'),
  volumeLow: F('M4 9h4l5.5-5v16L8 15H4z') + S('M16.5 8.5a5 5 0 0 1 0 7'),
  mute: F('M3 9h4l5.5-5v16L7 15H3z') + S('M16 9l5 6M21 9l-5 6'),
  fullscreen: S('M3.5 9V3.5H9M15 3.5h5.5V9M20.5 15v5.5H15M9 20.5H3.5V15'),
  windowed: S('M9 3.5V9H3.5M20.5 9H15V3.5M15 20.5V15h5.5M3.5 15H9v5.5'),
  language: F('M12 2a10 10 0 1 1 0 20 10 10 0 0 1 0-20zm-2 2.7a8 8 0 0 0-5.6 6.1h3.8c.2-2.3.8-4.4 1.8-6.1zm4 0c1 1.7 1.6 3.8 1.8 6.1h3.8A8 8 0 0 0 14 4.7zm-1.8-.6h-.4c-1.2 1.6-1.9 4-2.1 6.7h4.6c-.2-2.7-.9-5.1-2.1-6.7zm-7.8 9.1a8 8 0 0 0 5.6 6.1c-1-1.7-1.6-3.8-1.8-6.1zm5.3 0c.2 2.7.9 5.1 2.1 6.7h.4c1.2-1.6 1.9-4 2.1-6.7zm6.1 0c-.2 2.3-.8 4.4-1.8 6.1a8 8 0 0 0 5.6-6.1z'),
  subtitles: F('M2 4.5h20v15H2zm3 8.5v2.4h6V13zm8 0v2.4h6V13zM5 9v2.4h9V9zm11 0v2.4h3V9z'),
  audio: F('M9 4.5 20 2.5v13.2a3.3 3.3 0 1 1-2.4-3.2V7.2L11.4 8.4v9.3A3.3 3.3 0 1 1 9 14.5z'),
  picture: F('M2 4h20v16H2zm2.4 13.6h15.2l-4.8-6.4-3.6 4.5-2.4-2.9zM8 6.6a2 2 0 1 0 0 4 2 2 0 0 0 0-4z'),
  back10: S('M4.5 12a7.5 7.5 0 1 0 2.2-5.3M4 3.5v4.5h4.5') + '<text x="12.3" y="15.3" font-size="7.5" font-weight="700" text-anchor="middle" font-family="sans-serif">10</text>',
  forward30: S('M19.5 12a7.5 7.5 0 1 1-2.2-5.3M20 3.5v4.5h-4.5') + '<text x="11.7" y="15.3" font-size="7.5" font-weight="700" text-anchor="middle" font-family="sans-serif">30</text>',
  rewind: F('M11.5 5v14L2 12zm10 0v14L12 12z'),
  forward: F('M12.5 5v14l9.5-7zm-10 0v14l9.5-7z'),
  textSize: F('M2 4h11v3H9.2v13H5.8V7H2zm12 6h8v2.4h-2.8V20h-2.4v-7.6H14z'),
  skipNext: F('M4 4v16l11-8zm12.5 0H20v16h-3.5z'),
  chevronUp: chevron('M5 15.5l7-7 7 7'),
  chevronDown: chevron('M5 8.5l7 7 7-7'),
  chevronLeft: chevron('M15.5 5l-7 7 7 7'),
  chevronRight: chevron('M8.5 5l7 7-7 7'),
  list: F('M3 4.5h3v3H3zm5 .2h13v2.6H8zM3 10.5h3v3H3zm5 .2h13v2.6H8zM3 16.5h3v3H3zm5 .2h13v2.6H8z'),
  info: F('M12 2a10 10 0 1 1 0 20 10 10 0 0 1 0-20zm-1.3 8.5v7.5h2.6v-7.5zM12 5.8a1.6 1.6 0 1 0 0 3.2 1.6 1.6 0 0 0 0-3.2z'),
  added: F('M3 4.5h16v2.6H3zm0 5h16v2.6H3zm0 5h8v2.6H3zm13-.5h2.6v3h3v2.6h-3v3H16v-3h-3V17h3z'),
  plus: F('M10.7 3.5h2.6v7.2h7.2v2.6h-7.2v7.2h-2.6v-7.2H3.5v-2.6h7.2z'),
  folder: F('M2 5a1.5 1.5 0 0 1 1.5-1.5H9l2.2 2.5h9.3A1.5 1.5 0 0 1 22 7.5V19a1.5 1.5 0 0 1-1.5 1.5h-17A1.5 1.5 0 0 1 2 19z'),
  catchup: F('M12 2a10 10 0 1 1-9.6 12.8l2.5-.7A7.4 7.4 0 1 0 6.5 7l2.2 2.2H2.5V3L4.6 5A10 10 0 0 1 12 2zm-1.5 6v8l6-4z'),
  minimize: S('M5 18.5h14'),
  trending: F('M12.5 1.5c.6 4.2 6.5 6.5 6.5 12.5a7 7 0 0 1-14 0c0-3 1.5-5 3.3-6.5.2 2 1 3.3 2.2 4C10.3 8 11 4.5 12.5 1.5zM12 14c-1.4 1.1-2.2 2.3-2.2 3.6a2.2 2.2 0 0 0 4.4 0c0-1.3-.8-2.5-2.2-3.6z'),
  shift: F('M12 4a8 8 0 1 1 0 16 8 8 0 0 1 0-16zm-1.1 3.5v5l3.8 2.2 1-1.7-2.6-1.6V7.5z') + F('M.5 12 3 9v6zm23 0L21 9v6z'),
  sliders: F('M6 3h2.4v5.3a2.6 2.6 0 0 1 0 5V21H6v-7.7a2.6 2.6 0 0 1 0-5zm9.6 0H18v9.3a2.6 2.6 0 0 1 0 5V21h-2.4v-3.7a2.6 2.6 0 0 1 0-5z'),
  versions: F('M7 2.5h12a1.5 1.5 0 0 1 1.5 1.5v12H18V5H7zM3.5 7A1.5 1.5 0 0 1 5 5.5h10A1.5 1.5 0 0 1 16.5 7v13A1.5 1.5 0 0 1 15 21.5H5A1.5 1.5 0 0 1 3.5 20z'),
  trailer: F('M2.5 9.5h19v11h-19zM9.5 11.8v6.4l5.2-3.2zM2.2 5.4 20 2l.5 2.6-3 .6-.9 2.6 2.4-.5.1.6L2.7 8.2zm4.6.2 2.8-.5.9-2.6-2.8.5zm5.4-1 2.8-.5.9-2.6-2.8.5z'),
  pin: F('M8 2.5h8v2.4l-1.3.9v5.4l3.3 3.1V16h-4.8v5.5L12 23l-1.2-1.5V16H6v-1.7l3.3-3.1V5.8L8 4.9z'),
  eye: F('M12 5c5.2 0 8.8 4 10 7-1.2 3-4.8 7-10 7S3.2 15 2 12c1.2-3 4.8-7 10-7zm0 3a4 4 0 1 0 0 8 4 4 0 0 0 0-8zm0 2.2a1.8 1.8 0 1 1 0 3.6 1.8 1.8 0 0 1 0-3.6z'),
  eyeOff: F('M12 5c5.2 0 8.8 4 10 7-.6 1.6-1.9 3.4-3.6 4.8L16 14.4A4 4 0 0 0 10.6 9L8.4 6.8A11 11 0 0 1 12 5zM2 12c.6-1.6 1.8-3.3 3.4-4.6L8 10a4 4 0 0 0 5.9 5.9l2 2A10 10 0 0 1 12 19c-5.2 0-8.8-4-10-7z') + S('M3.5 3.5l17 17'),
  sort: F('M3 5h18v2.4H3zm0 5.5h12v2.4H3zm0 5.5h6v2.4H3z') + F('M17.8 11v6.2l-2-2-1.6 1.6 4.8 4.8 4.8-4.8-1.6-1.6-2 2V11z'),
  trash: F('M9 2.5h6l.8 1.5H21v2.4H3V4h5.2zM5 8h14l-1.2 13.5H6.2zm4 2.5v8.5h2v-8.5zm4 0v8.5h2v-8.5z'),
  box: F('M3 3h18v18H3zm2.4 2.4v13.2h13.2V5.4z'),
  boxOn: F('M3 3h18v18H3zm7.2 13.2 7.4-7.4-1.8-1.8-5.6 5.6-2.6-2.6-1.8 1.8z'),
  arrowUp: S('M12 20V5M5 11.5l7-7 7 7'),
  arrowDown: S('M12 4v15M5 12.5l7 7 7-7'),
};

const NS = 'http://www.w3.org/2000/svg';

/**
 * An icon element; an unknown name draws the home icon.
 * @param {string} name
 * @returns {SVGSVGElement}
 */
export function icon(name) {
  const svg = document.createElementNS(NS, 'svg');
  svg.setAttribute('viewBox', '0 0 24 24');
  svg.setAttribute('class', 'icon');
  svg.setAttribute('aria-hidden', 'true');
  svg.setAttribute('fill', 'currentColor');
  svg.setAttribute('data-icon', Object.prototype.hasOwnProperty.call(ICONS, name) ? name : 'home');
  // Our own fixed markup, never provider text.
  svg.innerHTML = ICONS[name] || ICONS.home;
  return svg;
}

/** Names of every icon in the set. */
export const ICON_NAMES = Object.freeze(Object.keys(ICONS));

/** The product's mark: a rounded square, light to mid blue, a dark play form cut in. */
export function brandMark() {
  const svg = document.createElementNS(NS, 'svg');
  svg.setAttribute('viewBox', '0 0 48 48');
  svg.setAttribute('class', 'brand-mark');
  svg.setAttribute('aria-hidden', 'true');
  svg.innerHTML = '<defs><linearGradient id="zv-bm" x1="0" y1="0" x2="1" y2="1">' +
    '<stop offset="0" stop-color="#6fd6f7"/><stop offset="1" stop-color="#0a86c4"/></linearGradient></defs>' +
    '<rect x="2" y="2" width="44" height="44" rx="12" fill="url(#zv-bm)"/>' +
    '<path d="M19 14.5v19l15-9.5z" fill="#07131c"/>';
  return svg;
}
