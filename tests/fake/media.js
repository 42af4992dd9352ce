// Small test media made with the system's ffmpeg on first use and kept in a cache folder
// (never committed). Files are written under a temporary name and renamed, so a
// half-written file is never served.
import { spawn } from 'node:child_process';
import { existsSync, mkdirSync, renameSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

export const MEDIA_DIR = process.env.ZARVIN_FAKE_MEDIA || join(tmpdir(), 'zarvin-fake-media');

const RECIPES = {
  // 8 s of colour bars with a tone; a live stream loops it
  'live.ts': ['-f', 'lavfi', '-i', 'testsrc2=size=320x180:rate=25', '-f', 'lavfi', '-i', 'sine=frequency=440:sample_rate=48000',
    '-t', '8', '-c:v', 'libx264', '-preset', 'veryfast', '-g', '25', '-pix_fmt', 'yuv420p', '-c:a', 'aac', '-b:a', '64k', '-f', 'mpegts'],
  // 30 s film with its index up front so players can seek straight away
  'film.mp4': ['-f', 'lavfi', '-i', 'testsrc=size=320x180:rate=25', '-f', 'lavfi', '-i', 'sine=frequency=660:sample_rate=48000',
    '-t', '30', '-c:v', 'libx264', '-preset', 'veryfast', '-g', '50', '-pix_fmt', 'yuv420p', '-c:a', 'aac', '-b:a', '64k',
    '-movflags', '+faststart', '-f', 'mp4'],
};

const pending = new Map();

function run(args) {
  return new Promise((resolve, reject) => {
    const p = spawn('ffmpeg', ['-hide_banner', '-loglevel', 'error', '-y', ...args], { stdio: ['ignore', 'ignore', 'pipe'] });
    let err = '';
    p.stderr.on('data', (d) => { err += d; });
    p.on('error', reject);
    p.on('close', (code) => (code === 0 ? resolve() : reject(new Error(`ffmpeg failed (${code}): ${err.trim()}`))));
  });
}

/**
 * Path of a media file (`live.ts` or `film.mp4`), made on first use.
 * @param {'live.ts'|'film.mp4'} name
 * @returns {Promise<string>}
 */
export function mediaFile(name) {
  const recipe = RECIPES[name];
  if (!recipe) return Promise.reject(new Error(`no such media: ${name}`));
  const path = join(MEDIA_DIR, name);
  if (existsSync(path)) return Promise.resolve(path);
  if (!pending.has(name)) {
    const tmp = `${path}.${process.pid}.tmp`;
    const job = (async () => {
      mkdirSync(MEDIA_DIR, { recursive: true });
      try {
        await run([...recipe, tmp]);
        renameSync(tmp, path);
      } catch (e) {
        rmSync(tmp, { force: true });
        throw e;
      }
      return path;
    })();
    pending.set(name, job);
    job.catch(() => pending.delete(name));
  }
  return pending.get(name);
}

/**
 * Starts ffmpeg copying the live file in an endless loop at its own pace, with timestamps
 * that keep rising across loops, as a live channel's do. Returns the child process.
 * @param {string} file
 */
export function loopingLive(file) {
  return spawn('ffmpeg', ['-hide_banner', '-loglevel', 'error', '-re', '-stream_loop', '-1', '-i', file,
    '-c', 'copy', '-f', 'mpegts', 'pipe:1'], { stdio: ['ignore', 'pipe', 'ignore'] });
}
