// Browser test of the maker program's SVG export: the fixture written by the
// program's own SVG writer (fixtures/make-maker-svg.mjs) must parse as XML in
// Debian's chromium and draw its colours. The screenshot lands in
// build/artifacts/maker-svg.png.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { artifacts, closeChromium, launchChromium } from './support.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const svg = readFileSync(join(here, 'fixtures/maker.svg'), 'utf8');

let chromium;
let browser;

before(async () => {
  chromium = await launchChromium({ viewport: { width: 560, height: 420 } });
  ({ browser } = chromium);
  mkdirSync(artifacts, { recursive: true });
});

after(() => closeChromium(chromium));

// Draws the SVG at eight times its size and counts the pixels close to each colour.
function renderAndCount({ text, colours }) {
  const parsed = new DOMParser().parseFromString(text, 'image/svg+xml');
  const parseError = parsed.getElementsByTagName('parsererror').length > 0;
  const root = parsed.documentElement;
  const url = URL.createObjectURL(new Blob([text], { type: 'image/svg+xml' }));
  const image = new Image();
  image.alt = 'SVG xuất từ chương trình';
  document.body.append(image);
  return new Promise((done, fail) => {
    image.onerror = () => fail(new Error('the SVG did not load as an image'));
    image.onload = () => {
      const scale = 8;
      image.width = image.naturalWidth * scale;
      const canvas = document.createElement('canvas');
      canvas.width = image.naturalWidth * scale;
      canvas.height = image.naturalHeight * scale;
      const context = canvas.getContext('2d');
      context.drawImage(image, 0, 0, canvas.width, canvas.height);
      const data = context.getImageData(0, 0, canvas.width, canvas.height).data;
      const counts = colours.map(() => 0);
      for (let i = 0; i < data.length; i += 4) {
        colours.forEach(([r, g, b], k) => {
          if (Math.abs(data[i] - r) + Math.abs(data[i + 1] - g) + Math.abs(data[i + 2] - b) < 12) counts[k] += 1;
        });
      }
      done({
        parseError,
        root: root.localName,
        namespace: root.namespaceURI,
        groups: [...parsed.querySelectorAll('g')].map((g) => g.getAttribute('fill')),
        size: [image.naturalWidth, image.naturalHeight],
        pixels: canvas.width * canvas.height,
        counts,
      });
    };
    image.src = url;
  });
}

test('the SVG export parses as XML and draws every colour', async () => {
  const page = await browser.newPage();
  const errors = [];
  page.on('pageerror', (error) => errors.push(error.message));
  await page.setContent('<!doctype html><html lang="vi"><body style="margin:16px;background:#ccc"></body></html>');
  const result = await page.evaluate(renderAndCount, {
    text: svg,
    colours: [
      [0xff, 0xff, 0xff],
      [0x1e, 0x5a, 0xa8],
      [0xd2, 0x2d, 0x2d],
    ],
  });
  await page.screenshot({ path: join(artifacts, 'maker-svg.png') });
  await page.close();

  assert.equal(result.parseError, false, 'well-formed XML');
  assert.equal(result.root, 'svg');
  assert.equal(result.namespace, 'http://www.w3.org/2000/svg');
  assert.deepEqual(result.groups, ['#ffffff', '#1e5aa8', '#d22d2d']);
  assert.deepEqual(result.size, [64, 48]);
  const [white, blue, red] = result.counts.map((n) => n / result.pixels);
  // The ring and the heart each cover about 9.5% of the picture (with their
  // 0.6 stroke); the rest is white.
  assert.ok(blue > 0.08 && blue < 0.12, `blue ${blue}`);
  assert.ok(red > 0.08 && red < 0.12, `red ${red}`);
  assert.ok(white > 0.7, `white ${white}`);
  assert.deepEqual(errors, []);
});

test('a malformed SVG is caught by the same check', async () => {
  const page = await browser.newPage();
  await page.setContent('<!doctype html><html lang="vi"><body></body></html>');
  const broken = svg.replace('</svg>', '');
  const parseError = await page.evaluate(
    (text) => new DOMParser().parseFromString(text, 'image/svg+xml').getElementsByTagName('parsererror').length > 0,
    broken,
  );
  await page.close();
  assert.equal(parseError, true);
});
