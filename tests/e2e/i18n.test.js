// The interface language in a real browser: which file the loader picks, the
// document marks, switching language, and dates and numbers in the locale.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { openPage, shutdown, BLANK_PATH } from './harness/index.js';

after(shutdown);

const RLI = '\u2067';
const PDI = '\u2069';

test('the loader follows the stored choice, else the system language', async () => {
  const cases = [
    // [browser locale, stored choice, faults, file asked for, language]
    ['fr-CA', undefined, [], 'fr', 'fr'],
    ['fr-FR', 'en', [], null, 'en'],
    ['en-US', 'ar', [], 'ar', 'ar'],
    ['en-US', 'pl', [], 'pl', 'pl'],
    ['pt-BR', undefined, [], 'pt', 'en'], // the Portuguese file asked for; not shipped yet
    ['ko-KR', undefined, [], null, 'en'],
    ['fr-FR', 'pl', ['localStorage-blocked'], 'fr', 'fr'],
  ];
  for (const [locale, choice, faults, file, lang] of cases) {
    const label = JSON.stringify([locale, choice, faults]);
    const storage = choice ? { 'zarvin.lang': choice } : {};
    const p = await openPage({ locale, storage, faults });
    const asked = p.fileRequests().filter((r) => r.startsWith('/js/i18n/'));
    assert.deepEqual(asked, file ? [`/js/i18n/${file}.js`] : [], label);
    const seen = await p.run('js/core/i18n.js', (m) => ({
      code: m.uiLanguage().code,
      lang: document.documentElement.lang,
      rtl: document.documentElement.hasAttribute('data-rtl'),
      text: m.tr('Nothing to play.'),
    }));
    assert.equal(seen.code, lang, label);
    assert.equal(seen.lang, lang, label);
    assert.equal(seen.rtl, lang === 'ar', label);
    if (lang === 'en') assert.equal(seen.text, 'Nothing to play.', label);
    else assert.notEqual(seen.text, 'Nothing to play.', label);
    assert.deepEqual(p.errors, [], label);
    await p.close();
  }
});

test('choosing a language stores it and reloads; refused storage changes nothing', async () => {
  const p = await openPage({ locale: 'en-GB' });
  const reloaded = p.page.waitForEvent('load');
  assert.equal(await p.run('js/core/i18n.js', (m) => m.setUiLanguage('pl')), true);
  await reloaded;
  await p.page.waitForSelector('html[data-platform]', { state: 'attached' });
  assert.equal(await p.page.evaluate(() => document.documentElement.lang), 'pl');
  assert.equal(await p.run('js/core/i18n.js', (m) => [m.chosenLanguage(), m.countOf(5, 'film')].join(' ')), 'pl 5 filmów');
  await p.close();

  const refused = await openPage({ locale: 'en-GB', faults: ['localStorage-quota'] });
  const out = await refused.run('js/core/i18n.js', async (m) => {
    const ok = m.setUiLanguage('fr');
    await new Promise((r) => setTimeout(r, 400));
    return [ok, m.chosenLanguage(), document.documentElement.lang];
  });
  assert.deepEqual(out, [false, null, 'en']);
  await refused.close();
});

test('French pages write dates and numbers in French unless a locale is named', async () => {
  const p = await openPage({ locale: 'fr-FR', path: BLANK_PATH, storage: { 'zarvin.lang': 'fr' } });
  // the blank page loads no language file: give it the French one, then the module
  await p.page.addScriptTag({ url: '/js/i18n/fr.js' });
  const out = await p.run('js/core/i18n.js', (m) => {
    const d = new Date(2026, 9, 31, 18, 5);
    return {
      installed: m.installLocaleDefaults() || !!globalThis.__zarvinLocaleDefaults,
      dateLocale: m.dateLocale(),
      month: d.toLocaleDateString(undefined, { month: 'long' }),
      system: d.toLocaleDateString(navigator.language, { month: 'long' }),
      named: d.toLocaleDateString('de-DE', { month: 'long' }),
      number: (1234.5).toLocaleString(),
      format: new Intl.DateTimeFormat().resolvedOptions().locale,
      formatNamed: new Intl.DateTimeFormat('en-US').resolvedOptions().locale,
      called: Intl.NumberFormat().resolvedOptions().locale,
      subclass: new (class extends Intl.DateTimeFormat {})().resolvedOptions().locale,
      isInstance: new Intl.DateTimeFormat() instanceof Intl.DateTimeFormat,
      count: m.formatCount(40695),
    };
  });
  assert.deepEqual(out, {
    installed: true,
    dateLocale: 'fr-FR',
    month: 'octobre',
    system: 'octobre',
    named: 'Oktober',
    number: '1\u202f234,5',
    format: 'fr-FR',
    formatNamed: 'en-US',
    called: 'fr-FR',
    subclass: 'fr-FR',
    isInstance: true,
    count: '40\u202f695',
  });
  await p.close();
});

test('Arabic keeps Latin digits and isolates its texts; English formats stay the system\'s', async () => {
  const ar = await openPage({ locale: 'en-US', storage: { 'zarvin.lang': 'ar' } });
  const arabic = await ar.run('js/core/i18n.js', (m) => ({
    count: m.countOf(12, 'channel'),
    number: (1234567).toLocaleString(),
    missing: m.tr('A text nobody translated'),
  }));
  assert.equal(arabic.count, `${RLI}12 قناة${PDI}`);
  assert.doesNotMatch(arabic.number, /[\u0660-\u0669]/);
  assert.equal(arabic.missing, 'A text nobody translated');
  await ar.close();

  const en = await openPage({ locale: 'en-US' });
  const english = await en.run('js/core/i18n.js', (m) => ({
    installed: !!globalThis.__zarvinLocaleDefaults,
    month: new Date(2026, 9, 31).toLocaleDateString(undefined, { month: 'long' }),
    count: m.countOf(40695, 'channel'),
  }));
  assert.deepEqual(english, { installed: false, month: 'October', count: '40,695 channels' });
  await en.close();
});

test('track languages and sizes are named in the interface language', async () => {
  const fr = await openPage({ locale: 'fr-FR' });
  const french = await fr.run('js/core/tracks.js', (m) => ({
    ger: m.languageName('ger'),
    sdh: m.languageName('English (SDH)'),
    tag: m.languageName('haw'),
    unknown: m.languageName('xx'),
    first: m.languageOptions().slice(0, 3).map((o) => o.label),
    sorted: (() => {
      const labels = m.languageOptions().map((o) => o.label);
      return labels.join('|') === [...labels].sort(new Intl.Collator('fr-FR').compare).join('|');
    })(),
    sizes: m.SUBTITLE_SIZES.map((s) => s.label),
    stereo: m.channelsLabel(2),
  }));
  assert.deepEqual(french, {
    ger: 'Allemand',
    sdh: 'Anglais',
    tag: 'hawaïen',
    unknown: 'XX',
    first: ['Albanais', 'Allemand', 'Anglais'],
    sorted: true,
    sizes: ['Petit', 'Moyen', 'Grand', 'Très grand'],
    stereo: 'Stéréo',
  });
  await fr.close();

  const pl = await openPage({ locale: 'pl-PL' });
  const polish = await pl.run('js/core/tracks.js', (m) => [3, 5, 6].map((n) => m.channelsLabel(n)));
  assert.deepEqual(polish, ['3 kanały audio', '5 kanałów audio', '5.1']);
  await pl.close();
});

test('the idle-callback stand-in runs callbacks with a time budget and can cancel them', async () => {
  const p = await openPage({ path: BLANK_PATH, faults: ['no-idle-callback'] });
  assert.equal(await p.page.evaluate(() => typeof window.requestIdleCallback), 'undefined');
  await p.page.addScriptTag({ url: '/js/compat.js' });
  const out = await p.page.evaluate(
    () =>
      new Promise((resolve) => {
        const calls = [];
        const cancelled = requestIdleCallback(() => calls.push('cancelled'));
        cancelIdleCallback(cancelled);
        requestIdleCallback((deadline) => {
          const first = deadline.timeRemaining();
          calls.push(['ran', deadline.didTimeout, first > 0 && first <= 50]);
          const start = Date.now();
          while (Date.now() - start < 60) {
            // use the slice up
          }
          calls.push(['spent', deadline.timeRemaining()]);
          setTimeout(() => resolve(calls), 20);
        });
      }),
  );
  assert.deepEqual(out, [['ran', false, true], ['spent', 0]]);
  await p.close();
});
