// What the picture under the page costs the host: the real app under Xvfb plays a
// moving 1080p30 picture filling the window, with a translucent page element over half
// of it, and we read the host process's CPU time (and the web process's, for scale)
// from /proc over a fixed window, against the same window with nothing playing.
//
//   ZARVIN_BIN=build/zarvin node bench/compositing.mjs
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { launch, makeHome, startXvfb, sleep } from '../tests/e2e/app/driver.js';

const SECONDS = 10;
const tick = Number(execFileSync('getconf', ['CLK_TCK']).toString());
const cpu = (pid) => {
  const f = readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1].split(' ');
  return (Number(f[11]) + Number(f[12])) / tick;  // utime + stime, seconds
};
async function measure(pids) {
  const a = pids.map(cpu);
  const t0 = performance.now();
  await sleep(SECONDS * 1000);
  const dt = (performance.now() - t0) / 1000;
  return pids.map((p, i) => (100 * (cpu(p) - a[i])) / dt);
}

const x = await startXvfb();
const home = makeHome(x.display);
const media = join(home.root, 'moving-1080p30.mp4');
execFileSync('ffmpeg', ['-loglevel', 'error', '-f', 'lavfi', '-i', 'testsrc2=s=1920x1080:r=30', '-t', '60',
  '-c:v', 'libx264', '-preset', 'ultrafast', '-pix_fmt', 'yuv420p', media]);
const app = await launch(home);
try {
  await app.open('probe.html');
  const web = Number(execFileSync('pgrep', ['-P', String(app.pid), '-f', 'WebKitWebProcess']).toString().trim().split('\n')[0]);
  await sleep(2000);
  const [idleHost, idleWeb, idleX] = await measure([app.pid, web, x.pid]);
  await app.call('player.open', { url: media, isLive: false, title: 'bench' });
  await app.call('player.fill');
  await app.run(() => window.waitEvent('player.started', 30000));
  await sleep(2000);
  const [playHost, playWeb, playX] = await measure([app.pid, web, x.pid]);
  // The picture must really be moving on screen while we measure.
  const grab = () => execFileSync('import', ['-window', 'root', '-crop', '400x300+500+300', 'rgb:-'], { env: { ...process.env, DISPLAY: x.display }, maxBuffer: 1 << 24 });
  const a = grab();
  await sleep(200);
  const moving = !a.equals(grab());
  const fmt = (v) => `${v.toFixed(1)} %`;
  console.log(`host process, idle page:          ${fmt(idleHost)} of one core`);
  console.log(`host process, 1080p30 under page: ${fmt(playHost)} of one core (compositing cost ${fmt(playHost - idleHost)})`);
  console.log(`web process, idle / playing:      ${fmt(idleWeb)} / ${fmt(playWeb)}`);
  console.log(`X server (Xvfb), idle / playing:  ${fmt(idleX)} / ${fmt(playX)}`);
  console.log(`picture moving on screen: ${moving}`);
} finally {
  await app.end();
  x.stop();
  home.remove();
}
