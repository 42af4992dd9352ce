// The picture under the page: mpv draws into the video surface beneath the transparent
// web view; the page's translucent parts blend over it and clicks pass to the page.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { join } from 'node:path';
import { launch, makeHome, startXvfb, grabScreen, windowId, windowInfo, sleep, waitFor } from './app/driver.js';

let x, home, app, media;

before(async () => {
  x = await startXvfb();
  home = makeHome(x.display);
  media = join(home.root, 'yellow.mp4');
  execFileSync('ffmpeg', ['-loglevel', 'error', '-f', 'lavfi', '-i', 'color=c=yellow:s=640x360:r=30', '-t', '30',
    '-c:v', 'libx264', '-pix_fmt', 'yuv420p', media]);
  app = await launch(home);
  await app.open('probe.html');
});

after(async () => {
  if (app) await app.end();
  x?.stop();
  home?.remove();
});

const near = (got, want, tolerance, what) =>
  assert.ok(got.every((v, i) => Math.abs(v - want[i]) <= tolerance), `${what}: got ${got}, want about ${want}`);

test('the picture shows through the page and a 50 % black veil halves it; clicks reach the page', async () => {
  await app.call('player.open', { url: media, isLive: false, title: 'Yellow' });
  await app.call('player.fill');
  await app.run(() => window.waitEvent('player.started', 20000));
  const win = windowInfo(x.display, windowId(x.display));
  const cx = (f) => win.x + Math.round(win.width * f);
  const cy = win.y + Math.round(win.height / 2);
  // The first frames may still be black, and on a loaded machine a screenshot can catch the
  // frame before the page's last paint: look again for a few seconds before judging.
  let screen, open, veiled;
  await waitFor('a settled picture', async () => {
    await app.run(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
    screen = grabScreen(x.display, 'app-video');
    open = screen.pixel(cx(0.25), cy);
    veiled = screen.pixel(cx(0.75), cy);
    return open[0] > 200 && veiled[0] < 160;
  }, 8000, 300).catch(() => {});
  near(open, [255, 255, 0], 12, 'picture through the transparent page');
  near(veiled, open.map((v) => v / 2), 6, 'picture under the 50 % veil');
  // Outside the window the screen stays black: the picture is not drawn over anything else.
  near(screen.pixel(win.x - 20, cy), [0, 0, 0], 0, 'outside the window');

  execFileSync('xdotool', ['mousemove', String(cx(0.25)), String(cy), 'click', '1'], { env: { ...process.env, DISPLAY: x.display } });
  const clicks = await app.run(async () => {
    for (let i = 0; i < 100 && !window.clicks.length; i++) await new Promise((r) => setTimeout(r, 20));
    return window.clicks;
  });
  assert.equal(clicks.length, 1);
  assert.ok(Math.abs(clicks[0].x - (cx(0.25) - win.x)) <= 1 && Math.abs(clicks[0].y - (cy - win.y)) <= 1, JSON.stringify(clicks));
});

test('a placed picture covers exactly its rectangle, and hiding it removes it', async () => {
  await app.call('player.bounds', { left: 100.5, top: 50, width: 320, height: 180, dpr: 1 });
  await sleep(800);
  const win = windowInfo(x.display, windowId(x.display));
  let screen = grabScreen(x.display, 'app-video-placed');
  // Edges round half away from zero: 100.5 -> 101, 420.5 -> 421.
  near(screen.pixel(win.x + 101, win.y + 50), [255, 255, 0], 12, 'first column inside');
  near(screen.pixel(win.x + 100, win.y + 50), [7, 11, 18], 3, 'the window background just left of it');
  near(screen.pixel(win.x + 420, win.y + 229), [255, 255, 0], 12, 'last pixel inside');
  near(screen.pixel(win.x + 421, win.y + 229), [7, 11, 18], 3, 'just right of it');
  await app.call('player.hide');
  await sleep(500);
  screen = grabScreen(x.display, 'app-video-hidden');
  near(screen.pixel(win.x + 200, win.y + 100), [7, 11, 18], 3, 'hidden picture');
});

test('at a scale factor of 2 a placed picture lands on device pixels', async (t) => {
  const scaled = makeHome(x.display);
  scaled.env.GDK_SCALE = '2';
  const app2 = await launch(scaled);
  t.after(async () => { await app2.end(); scaled.remove(); });
  await app2.open('probe.html');
  assert.equal(await app2.exec(() => devicePixelRatio), 2);
  await app2.call('player.open', { url: media, isLive: false, title: 'Yellow' });
  await app2.run(() => window.waitEvent('player.started', 20000));
  // 100 x 60 CSS pixels at (50, 40): 200 x 120 device pixels at (100, 80); the 16:9 picture
  // fills its width, so the row through the middle is yellow from column 100 to 299.
  await app2.call('player.bounds', { left: 50, top: 40, width: 100, height: 60, dpr: 2 });
  await sleep(1000);
  const win = windowInfo(x.display, windowId(x.display));
  const screen = grabScreen(x.display, 'app-video-scale2');
  const row = win.y + 140;
  near(screen.pixel(win.x + 99, row), [7, 11, 18], 3, 'left of the picture');
  near(screen.pixel(win.x + 100, row), [255, 255, 0], 12, 'first column');
  near(screen.pixel(win.x + 299, row), [255, 255, 0], 12, 'last column');
  near(screen.pixel(win.x + 300, row), [7, 11, 18], 3, 'right of the picture');
});
