// Browser test of a studio's build console in Debian's chromium (the test
// page "?page=console"): it keeps its newest line in view however the lines
// come (one task after another without a frame between, as an export's
// notice and its build's states do; just after it has scrolled itself; while
// the studio is out of sight), stays where the user scrolled up to while
// more lines come, and follows again once the user is back at the bottom.
// The screenshot lands in build/artifacts/console-follows.png.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { artifacts, frames, root, startBrowserOn } from './support.mjs';

const pages = join(root, 'build/e2e-pages');

// How far the newest line is below the log's view, in px, and the line count.
function place() {
  const node = document.querySelector('.build-console-rows');
  return { below: node.scrollHeight - node.scrollTop - node.clientHeight, top: node.scrollTop, lines: node.children.length };
}

// Each way adds a round of lines; `n` numbers the round.
const WAYS = {
  'one task after another, without a frame between': (n) =>
    new Promise((done) => {
      window.consolePage.notice(`Đã lưu tệp maker-keychain-r${n}.3mf`);
      setTimeout(() => {
        window.consolePage.build('running');
        setTimeout(() => {
          window.consolePage.build('succeeded');
          done();
        }, 0);
      }, 0);
    }),
  'just after the log has scrolled itself, before its scroll event': (n) =>
    new Promise((done) => {
      window.consolePage.notice(`Đã lưu tệp maker-keychain-r${n}.stl`);
      requestAnimationFrame(() =>
        setTimeout(() => {
          window.consolePage.notice(`Đã lưu tệp maker-keychain-r${n}.svg`);
          done();
        }, 0),
      );
    }),
  'while the studio is out of sight': (n) => {
    window.consolePage.setHidden(true);
    for (let i = 0; i < 4; i++) window.consolePage.notice(`Dòng ${n}.${i} khi đang ở ứng dụng khác`);
    window.consolePage.setHidden(false);
  },
};

describe('the build console in a plain browser', () => {
  let opened;
  let page;
  before(async () => {
    opened = await startBrowserOn(pages, { viewport: { width: 900, height: 700 } });
    page = await opened.browser.newPage();
    await page.goto(`${opened.base}?page=console`);
    await page.waitForFunction(() => window.harness?.ready === true);
  });
  after(() => opened?.close());

  const newestInView = () => page.waitForFunction(() => {
    const node = document.querySelector('.build-console-rows');
    return node.scrollHeight - node.scrollTop - node.clientHeight <= 1;
  });

  for (const [way, add] of Object.entries(WAYS)) {
    test(`lines that come ${way} are followed`, async () => {
      for (let round = 0; round < 15; round++) {
        await page.evaluate(add, round);
        await newestInView();
      }
      assert.ok((await page.evaluate(place)).lines > 30);
    });
  }

  test('a user who scrolled up stays there while lines come, and is followed again back at the bottom', async () => {
    const box = await page.locator('.build-console-rows').boundingBox();
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    await page.mouse.wheel(0, -400);
    await page.waitForFunction(() => {
      const node = document.querySelector('.build-console-rows');
      return node.scrollHeight - node.scrollTop - node.clientHeight > 300;
    });
    const read = await page.evaluate(place);
    for (let round = 0; round < 4; round++) await page.evaluate(WAYS['one task after another, without a frame between'], 100 + round);
    // The log would have moved in the frames that drew the new lines.
    await frames(page, 3);
    const after = await page.evaluate(place);
    assert.equal(after.top, read.top);
    assert.ok(after.lines > read.lines);

    await page.mouse.wheel(0, 100_000);
    await newestInView();
    await page.evaluate(WAYS['one task after another, without a frame between'], 200);
    await newestInView();
    await page.locator('.build-console').screenshot({ path: join(artifacts, 'console-follows.png') });
  });
});
