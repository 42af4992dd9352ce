#!/usr/bin/env node
// Copies the page's web fonts (Barlow, Barlow Semi Condensed) with their licence
// from the pinned npm packages into <page folder>/assets/fonts. Run at build time;
// the copies are never committed.
//
//   node tools/copy-fonts.mjs [page folder]   (default: web)
import { copyFileSync, mkdirSync, readFileSync, existsSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const repo = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const pkg = JSON.parse(readFileSync(join(repo, 'package.json'), 'utf8'));
const wanted = { ...(pkg.dependencies || {}), ...(pkg.devDependencies || {}) };

const FAMILIES = [
  { pkg: '@fontsource/barlow', stem: 'barlow', weights: [400, 500, 600], licence: 'Barlow-OFL.txt' },
  { pkg: '@fontsource/barlow-semi-condensed', stem: 'barlow-semi-condensed', weights: [500, 600, 700], licence: 'Barlow-Semi-Condensed-OFL.txt' },
];
const SUBSETS = ['latin', 'latin-ext'];

function fail(message) {
  console.error('copy-fonts: ' + message);
  process.exit(1);
}

const page = resolve(process.argv[2] || join(repo, 'web'));
const out = join(page, 'assets', 'fonts');
mkdirSync(out, { recursive: true });
let count = 0;
for (const f of FAMILIES) {
  const dir = join(repo, 'node_modules', ...f.pkg.split('/'));
  if (!existsSync(dir)) fail(`${f.pkg} is not installed; run npm ci`);
  const have = JSON.parse(readFileSync(join(dir, 'package.json'), 'utf8')).version;
  if (wanted[f.pkg] && have !== wanted[f.pkg]) fail(`${f.pkg} is ${have}, package.json pins ${wanted[f.pkg]}`);
  for (const subset of SUBSETS) {
    for (const w of f.weights) {
      const name = `${f.stem}-${subset}-${w}-normal.woff2`;
      const src = join(dir, 'files', name);
      if (!existsSync(src)) fail(`missing ${f.pkg}/files/${name}`);
      copyFileSync(src, join(out, name));
      count++;
    }
  }
  copyFileSync(join(dir, 'LICENSE'), join(out, f.licence));
}
console.log(`copy-fonts: ${count} font files and their licences in ${out}`);
