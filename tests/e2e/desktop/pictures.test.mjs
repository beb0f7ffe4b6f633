// The maker studio's picture tools in the real desktop window: an emoji from
// the embedded page becomes the source picture, "Xử lý ảnh" sends it to the
// native picture command, and either the 2× result replaces the picture or
// (without the ONNX models on this machine) the command's own Vietnamese
// failure shows and the picture stays as it was. Screenshots land in
// build/artifacts/pictures-*.png.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { openDesktop } from './harness.mjs';

const STUDIO = '[data-studio="maker"]';
const NATIVE_FAILURES = [
  'Bản ứng dụng chưa có ONNX Runtime cho máy này',
  'Không đọc được model ONNX',
  'Không tìm được ONNX Runtime',
  'Không tìm được thư mục cache',
];

describe('maker picture tools in the desktop window', () => {
  let desktop;
  let session;

  before(async () => {
    desktop = await openDesktop({ name: 'desktop-pictures' });
    session = desktop.session;
  });
  after(async () => {
    if (desktop) await desktop.close();
  });

  const text = (selector) => session.execute(`return document.querySelector('${STUDIO} ${selector}')?.textContent ?? '';`);

  test('an emoji picture reaches process_local_image and nothing is lost', async () => {
    await session.waitFor(`return document.querySelector('.app-tile[data-app="maker"]') !== null;`);
    await session.execute(`document.querySelector('.app-tile[data-app="maker"]').click();`);
    await session.waitFor(`return document.querySelector('${STUDIO} [data-testid="emoji-library"]') !== null;`);

    // The emoji's SVG is a file of the embedded front end.
    await session.execute(
      `const input = document.querySelector('${STUDIO} [data-testid="emoji-library"] input[type="search"]');
       Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(input, 'cuoi');
       input.dispatchEvent(new Event('input', { bubbles: true }));`,
    );
    await session.waitFor(`return document.querySelector('${STUDIO} [aria-label="Dùng emoji mặt cười toét"]') !== null;`);
    await session.execute(`document.querySelector('${STUDIO} [aria-label="Dùng emoji mặt cười toét"]').click();`);
    await session.waitFor(`return /1f600\\.svg · \\d+ × \\d+ px/.test(document.querySelector('${STUDIO} [data-testid="maker-status"]').textContent);`, { timeout: 30_000 });
    const before = await text('[data-testid="maker-status"]');
    const size = /(\d+) × (\d+) px/.exec(before).slice(1).map(Number);

    const button = `document.querySelector('${STUDIO} [data-testid="picture-process"]')`;
    await session.waitFor(`return ${button} !== null && !${button}.disabled;`, { timeout: 60_000 });
    await desktop.screenshot('pictures-1-ready.png');
    await session.execute(`${button}.click();`);
    await session.waitFor(
      `return document.querySelector('${STUDIO} [data-testid="picture-tools-error"]') !== null ||
              document.querySelector('${STUDIO} [data-testid="maker-status"]').textContent.includes('ai-1f600.svg');`,
      { timeout: 120_000 },
    );
    await desktop.screenshot('pictures-2-result.png');
    const failure = await text('[data-testid="picture-tools-error"]');
    const after = await text('[data-testid="maker-status"]');
    if (failure) {
      assert.ok(NATIVE_FAILURES.some((known) => failure.startsWith(known)), `native failure text: ${failure}`);
      assert.equal(after.replace(/^Revision \d+/, ''), before.replace(/^Revision \d+/, ''), 'the picture stays');
      assert.equal(await session.execute(`return ${button}.disabled;`), false, 'the tool can run again');
    } else {
      assert.match(after, new RegExp(`ai-1f600\\.svg · ${size[0] * 2} × ${size[1] * 2} px`));
    }
  });
});
