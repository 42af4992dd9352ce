// Playlist and guide texts for the fake provider, produced in chunks so that a guide of
// 300,000 programmes is never held whole.

const CHUNK = 64 * 1024;

/**
 * The panel's M3U (`get.php?type=m3u_plus`): live channels then films, with the attributes real
 * playlists carry (some values hold commas, one group comes from #EXTGRP).
 * @param {ReturnType<import('./data.js').makePanelData>} data
 * @param {{ base: string, username: string, password: string, guideUrl?: string }} o
 */
export function* m3uChunks(data, o) {
  const u = encodeURIComponent(o.username);
  const p = encodeURIComponent(o.password);
  const catName = new Map();
  for (const kind of ['live', 'movie']) {
    for (const c of data.categories[kind]) catName.set(kind + String(c.category_id), c.category_name);
  }
  let out = `#EXTM3U${o.guideUrl ? ` url-tvg="${o.guideUrl}"` : ''}\n`;
  for (const row of data.streams.live) {
    const id = String(row.stream_id);
    const logo = row.stream_icon ? ` tvg-logo="${row.stream_icon}"` : '';
    out += `#EXTINF:-1 tvg-id="${row.epg_channel_id ?? ''}" tvg-name="${row.name}" tvg-chno="${row.num}"${logo} group-title="${catName.get('live' + row.category_id) ?? ''}",${row.name}\n`;
    out += `${o.base}/live/${u}/${p}/${id}.ts\n`;
    if (out.length > CHUNK) { yield out; out = ''; }
  }
  for (const row of data.streams.movie) {
    const id = String(row.stream_id);
    // an address with a comma inside a quoted value, as image services produce
    const logo = row.stream_icon ? ` tvg-logo="${row.stream_icon}?w=300,h=450"` : '';
    out += `#EXTINF:-1 tvg-id="" tvg-name="${row.name}"${logo} group-title="${catName.get('movie' + row.category_id) ?? ''}",${row.name}\n`;
    out += `${o.base}/movie/${u}/${p}/${id}.${row.container_extension}\n`;
    if (out.length > CHUNK) { yield out; out = ''; }
  }
  if (out) yield out;
}

const OFFSETS = ['+0000', '+0100', '-0500', '+0300', '+0530'];

/** XMLTV time of `ms` written in the offset `off` (+HHMM or -HHMM). */
export function xmltvTime(ms, off) {
  const sign = off[0] === '-' ? -1 : 1;
  const mins = sign * (Number(off.slice(1, 3)) * 60 + Number(off.slice(3, 5)));
  const d = new Date(ms + mins * 60000);
  const p = (x) => String(x).padStart(2, '0');
  return `${d.getUTCFullYear()}${p(d.getUTCMonth() + 1)}${p(d.getUTCDate())}${p(d.getUTCHours())}${p(d.getUTCMinutes())}${p(d.getUTCSeconds())} ${off}`;
}

function esc(text) {
  return text.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;');
}

/**
 * An XMLTV guide: `channels` channels with ids ch<first + i>.fake, `programmes` programmes in all,
 * half an hour each, starting a day before `now`; each channel writes its times in its own offset.
 * @param {{ channels: number, programmes: number, now?: number, first?: number }} o
 */
export function* xmltvChunks(o) {
  const now = o.now ?? Date.now();
  const first = o.first ?? 1;
  const channels = Math.max(1, o.channels);
  const perChannel = Math.ceil(o.programmes / channels);
  const t0 = Math.floor(now / 1800000) * 1800000 - 24 * 3600000;
  let out = '<?xml version="1.0" encoding="UTF-8"?>\n<!DOCTYPE tv SYSTEM "xmltv.dtd">\n<tv generator-info-name="fake">\n';
  for (let c = 0; c < channels; c++) {
    const id = first + c;
    out += `  <channel id="ch${id}.fake">\n    <display-name lang="en">Channel ${id} HD</display-name>\n    <display-name>C${id}</display-name>\n    <icon src="http://127.0.0.1/logo/${id}.png"/>\n  </channel>\n`;
    if (out.length > CHUNK) { yield out; out = ''; }
  }
  let left = o.programmes;
  for (let c = 0; c < channels && left > 0; c++) {
    const id = first + c;
    const off = OFFSETS[c % OFFSETS.length];
    for (let k = 0; k < perChannel && left > 0; k++, left--) {
      const start = t0 + k * 1800000;
      out += `  <programme start="${xmltvTime(start, off)}" stop="${xmltvTime(start + 1800000, off)}" channel="ch${id}.fake">\n` +
        `    <title lang="en">${esc(`Show ${k} & friends on ${id}`)}</title>\n` +
        `    <desc lang="en">${esc(`Episode ${k} of the long running programme on channel ${id}, with <guests> and news from the studio, followed by the weather for the region.`)}</desc>\n` +
        `    <category lang="en">General</category>\n  </programme>\n`;
      if (out.length > CHUNK) { yield out; out = ''; }
    }
  }
  out += '</tv>\n';
  yield out;
}
