import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import vm from 'node:vm';

const I18N = new URL('../../web/js/core/i18n.js', import.meta.url);
let loads = 0;

/** A fresh copy of the module, as a page that loaded `pack` before it would see it. */
async function withPack(pack) {
  globalThis.ZARVIN_STRINGS = pack;
  try {
    return await import(`${I18N.href}?load=${++loads}`);
  } finally {
    delete globalThis.ZARVIN_STRINGS;
  }
}

/** The pack a shipped language file sets. */
function shipped(code) {
  const source = readFileSync(new URL(`../../web/js/i18n/${code}.js`, import.meta.url), 'utf8');
  const context = {};
  vm.runInNewContext(source, context);
  return context.ZARVIN_STRINGS;
}

const RLI = '\u2067';
const PDI = '\u2069';

test('English: placeholders, counts and the language record', async () => {
  const en = await withPack(undefined);
  const grouped = new Intl.NumberFormat().format(40695);
  const cases = [
    [en.tr('Hello {name}', { name: 'Ana' }), 'Hello Ana'],
    [en.tr('Hello {name}'), 'Hello {name}'],
    [en.tr('Hello {name}', { other: 1 }), 'Hello {name}'],
    [en.tr('Hello {name}', { name: null }), 'Hello {name}'],
    [en.tr('{a}{b}{a}', { a: 0, b: '' }), '00'],
    [en.countOf(1, 'channel'), '1 channel'],
    [en.countOf(0, 'channel'), '0 channels'],
    [en.countOf(40695, 'channel'), `${grouped} channels`],
    [en.countOf(2, 'series'), '2 series'],
    [en.countOf(3, 'no-such-noun'), '3 items'],
    [en.countOf('many', 'film'), '0 films'],
    [en.trn(1, '{n} file', '{n} files'), '1 file'],
    [en.trn(1.0001, '{n} file', '{n} files'), `${new Intl.NumberFormat().format(1.0001)} files`],
    [en.trn(2, '{n} file in {where}', '{n} files in {where}', { where: 'A' }), '2 files in A'],
    [en.trn(2, '{n} file', '{n} files', { n: 'two' }), 'two files'],
    [en.formatCount(NaN), '0'],
    [en.formatCount('12'), '0'],
  ];
  for (const [got, want] of cases) assert.equal(got, want);
  assert.equal(en.uiLanguage().code, 'en');
  assert.equal(en.uiLocale(), undefined);
  assert.equal(en.isRtl(), false);
  assert.equal(en.LANGUAGES.length, 18);
  assert.equal(en.LANGUAGES[0].code, 'en');
  assert.deepEqual(
    en.LANGUAGES.filter((l) => l.rtl).map((l) => l.code),
    ['ar', 'ur'],
  );
});

test('a loaded file names the language; an unknown or broken file gives English', async () => {
  const cases = [
    [{ lang: 'fr', strings: { Yes: 'Oui' } }, 'fr', 'fr-FR', 'Oui'],
    [{ lang: 'ar', strings: {} }, 'ar', 'ar-u-nu-latn', 'Yes'],
    [{ lang: 'xx', strings: { Yes: 'Ja' } }, 'en', undefined, 'Yes'],
    [{ lang: 'fr', strings: null }, 'fr', 'fr-FR', 'Yes'],
    ['not a pack', 'en', undefined, 'Yes'],
    [null, 'en', undefined, 'Yes'],
  ];
  for (const [pack, code, locale, yes] of cases) {
    const m = await withPack(pack);
    assert.equal(m.uiLanguage().code, code, JSON.stringify(pack));
    assert.equal(m.uiLocale(), locale, JSON.stringify(pack));
    assert.equal(m.tr('Yes'), yes, JSON.stringify(pack));
  }
});

test('translations fill placeholders; empty or missing ones fall back to English', async () => {
  const fr = await withPack({
    lang: 'fr',
    strings: {
      'Hello {name}': 'Bonjour {name}',
      Empty: '',
      'Not a text': 42,
      '{n} files': { one: '{n} fichier', other: '' },
    },
  });
  assert.equal(fr.tr('Hello {name}', { name: 'Ana' }), 'Bonjour Ana');
  assert.equal(fr.tr('Hello {name}'), 'Bonjour {name}');
  assert.equal(fr.tr('Empty'), 'Empty');
  assert.equal(fr.tr('Not a text'), 'Not a text');
  assert.equal(fr.tr('Missing {x}', { x: 1 }), 'Missing 1');
  assert.equal(fr.trn(1, '{n} file', '{n} files'), '1 fichier');
  // the "other" form is empty: the English text stands in
  assert.equal(fr.trn(5, '{n} file', '{n} files'), '5 files');
  assert.equal(fr.tr('constructor'), 'constructor');
  assert.equal(fr.tr('__proto__'), '__proto__');
});

test('right-to-left translations are isolated; English fallbacks are not', async () => {
  const ar = await withPack({ lang: 'ar', strings: { Play: 'Zarvin تشغيل', '{n} files': 'ملفات {n}' } });
  assert.equal(ar.isRtl(), true);
  assert.equal(ar.tr('Play'), `${RLI}Zarvin تشغيل${PDI}`);
  assert.equal(ar.tr('Stop'), 'Stop');
  assert.equal(ar.trn(3, '{n} file', '{n} files'), `${RLI}ملفات 3${PDI}`);
  assert.equal(ar.trn(3, '{n} page', '{n} pages'), '3 pages');
});

test('plural categories follow the language rules', async () => {
  const ru = await withPack({
    lang: 'ru',
    strings: { '{n} files': { one: '{n} файл', few: '{n} файла', many: '{n} файлов', other: '{n} файла*' } },
  });
  const pl = await withPack(shipped('pl'));
  const fr = await withPack(shipped('fr'));
  const ar = await withPack(shipped('ar'));
  const cases = [
    [ru.trn(5, '{n} file', '{n} files'), '5 файлов'],
    [ru.trn(2, '{n} file', '{n} files'), '2 файла'],
    [ru.trn(21, '{n} file', '{n} files'), '21 файл'],
    [ru.trn(11, '{n} file', '{n} files'), '11 файлов'],
    [ru.trn(1.5, '{n} file', '{n} files'), '1,5 файла*'],
    [pl.countOf(1, 'film'), '1 film'],
    [pl.countOf(3, 'film'), '3 filmy'],
    [pl.countOf(5, 'film'), '5 filmów'],
    [pl.countOf(12, 'film'), '12 filmów'],
    [pl.countOf(22, 'film'), '22 filmy'],
    [pl.countOf(1.5, 'film'), '1,5 filmu'],
    [fr.countOf(0, 'channel'), '0 chaîne'],
    [fr.countOf(1, 'channel'), '1 chaîne'],
    [fr.countOf(2, 'channel'), '2 chaînes'],
    [fr.countOf(1000000, 'channel'), `${new Intl.NumberFormat('fr-FR').format(1000000)} de chaînes`],
    [ar.countOf(0, 'channel'), `${RLI}0 قناة${PDI}`],
    [ar.countOf(1, 'channel'), `${RLI}قناة واحدة${PDI}`],
    [ar.countOf(2, 'channel'), `${RLI}قناتان${PDI}`],
    [ar.countOf(3, 'channel'), `${RLI}3 قنوات${PDI}`],
    [ar.countOf(11, 'film'), `${RLI}11 فيلمًا${PDI}`],
    [ar.countOf(100, 'film'), `${RLI}100 فيلم${PDI}`],
    [ar.countOf(40695, 'film'), `${RLI}40,695 فيلمًا${PDI}`],
  ];
  for (const [got, want] of cases) assert.equal(got, want);
});

test('shipped language files match the texts the page asks for', async () => {
  const en = await withPack(undefined);
  const sources = [readFileSync(new URL('../../web/index.html', import.meta.url), 'utf8')];
  const { readdirSync } = await import('node:fs');
  const walk = (dir) => {
    for (const entry of readdirSync(dir, { withFileTypes: true })) {
      const url = new URL(entry.name + (entry.isDirectory() ? '/' : ''), dir);
      if (entry.isDirectory() && entry.name !== 'i18n') walk(url);
      else if (entry.name.endsWith('.js')) sources.push(readFileSync(url, 'utf8'));
    }
  };
  walk(new URL('../../web/js/', import.meta.url));
  const placeholders = (text) => [...text.matchAll(/\{([A-Za-z0-9_]+)\}/g)].map((m) => m[1]).sort();
  for (const code of ['fr', 'ar', 'pl']) {
    const pack = shipped(code);
    const lang = en.LANGUAGES.find((l) => l.code === code);
    assert.equal(pack.lang, code);
    const categories = new Intl.PluralRules(lang.locale).resolvedOptions().pluralCategories.sort();
    for (const [key, value] of Object.entries(pack.strings)) {
      const where = `${code}: ${key}`;
      assert.ok(sources.some((s) => s.includes(key)), `${where} is not a text the page uses`);
      if (typeof value === 'string') {
        assert.notEqual(value, '', where);
        assert.deepEqual(placeholders(value), placeholders(key), where);
        continue;
      }
      assert.deepEqual(Object.keys(value).sort(), categories, where);
      for (const [category, form] of Object.entries(value)) {
        assert.notEqual(form, '', `${where} ${category}`);
        const need = placeholders(key).filter((p) => !(p === 'n' && ['zero', 'one', 'two'].includes(category)));
        for (const p of need) assert.ok(placeholders(form).includes(p), `${where} ${category} lacks {${p}}`);
        for (const p of placeholders(form)) assert.ok(placeholders(key).includes(p), `${where} ${category} has {${p}}`);
      }
    }
  }
});

test('without storage the choice is absent and cannot be changed', async () => {
  const en = await withPack(undefined);
  assert.equal(en.chosenLanguage(), null);
  assert.equal(en.setUiLanguage('fr'), false);
  assert.equal(en.setUiLanguage('klingon'), false);
});
