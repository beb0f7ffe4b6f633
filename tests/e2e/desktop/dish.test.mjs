// The dish ("Đĩa") of the maker studio in the real desktop window, chosen
// in "Sản phẩm Maker" for an ordinary photo (python3-skimage's brick wall):
// its own defaults build a model under the triangle limit, with a warning
// that says what to change for a finer wall edge. A screenshot lands in
// build/artifacts/dish-*.png.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import { clickText as clickTextIn, openDesktop, pickFile } from './harness.mjs';

const PHOTO = '/usr/lib/python3/dist-packages/skimage/data/brick.png';
const STUDIO = '[data-studio="maker"]';

describe('the dish from the maker product list', { skip: existsSync(PHOTO) ? false : "python3-skimage's photos are missing" }, () => {
  let desktop;
  let session;
  before(async () => {
    desktop = await openDesktop({ name: 'desktop-dish' });
    session = desktop.session;
  });
  after(() => desktop?.close());

  const clickText = (selector, text) => clickTextIn(session, selector, text);
  const errors = () => session.execute(`return [...document.querySelectorAll('${STUDIO} .build-console-row.level-error')].map((e) => e.textContent);`);

  test('a busy photo builds as a dish with its own defaults', async () => {
    await session.waitFor(`return document.querySelector('.app-tile[data-app="maker"]') !== null;`);
    await session.execute(`document.querySelector('.app-tile[data-app="maker"]').click();`);
    await session.waitFor(`return document.querySelector('${STUDIO} [data-testid="maker-picture"]') !== null;`);
    await pickFile(session, `${STUDIO} [data-testid="maker-picture"]`, PHOTO, 'gach.png');
    await session.waitFor(`return Number(document.querySelector('${STUDIO}').getAttribute('data-previewed-revision')) >= 1;`, { timeout: 60_000 });

    assert.ok(await clickText(`${STUDIO} .inspector-tabs [role="tab"]`, 'Sản phẩm'));
    const chosen = await session.execute(
      `const label = [...document.querySelectorAll('${STUDIO} label')].find((l) => l.textContent.trim().startsWith('Sản phẩm Maker'));
       const select = label?.querySelector('select');
       if (!select) return false;
       Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, 'value').set.call(select, 'dia');
       select.dispatchEvent(new Event('change', { bubbles: true }));
       return select.value;`,
    );
    assert.equal(chosen, 'dia');

    assert.ok(await clickText(`${STUDIO} [role="tab"]`, '3D · Mô hình'));
    // Built, or failed with its reason in the console.
    await session.waitFor(
      `const s = document.querySelector('${STUDIO}');
       return (Number(s.getAttribute('data-part-count')) > 0 && s.getAttribute('data-built-revision') === s.getAttribute('data-revision'))
         || s.querySelector('.build-console-row.level-error') !== null;`,
      { timeout: 180_000 },
    );
    await session.framesDrawn();
    await desktop.screenshot('dish-brick.png');
    assert.deepEqual(await errors(), []);
    const text = await session.execute(`return document.querySelector('${STUDIO}').textContent;`);
    assert.match(text, /Bo vách đĩa được dựng thô hơn/);
    assert.match(text, /“Gộp mảng vụn”/);
  });
});
