// Browser test of the keycap and charm page outside the desktop host:
// Debian's chromium loads dist/ and the page shows its controls, switches
// between keycap and charm and builds nothing without a service; axe finds
// no serious violation. A screenshot lands in build/artifacts/.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { seriousViolations } from './axe.mjs';
import { artifacts, dist, fullPolicy, openLauncher, startBrowserOn } from './support.mjs';

describe('keycap and charm page in a plain browser', () => {
  let opened; // one persistent context in a fresh profile, on the served dist/
  before(async () => (opened = await startBrowserOn(dist, { viewport: { width: 1366, height: 850 } })));
  after(() => opened?.close());
  const openPage = (policy) => openLauncher(opened, policy);

  test('keycap and charm without the native bridge: controls, product switch, nothing builds, axe', async () => {
    const { page, context, errors } = await openPage(fullPolicy());
    await page.locator('.app-tile[data-app="manufacturing"]').click();
    const studio = page.locator('[data-studio="manufacturing"]');
    await studio.waitFor();
    assert.equal(await studio.locator('.eyebrow').first().textContent(), 'SẢN XUẤT / KEYCAP · CHARM');
    assert.equal(await studio.locator('h2').first().textContent(), 'Keycap · Charm');
    assert.equal(await studio.getByTestId('manufacturing-status').textContent(), 'Revision 0 · thiết kế offline');
    assert.equal(await studio.getByTestId('manufacturing-build').isDisabled(), true);
    assert.equal(await studio.getByTestId('manufacturing-export-3mf').isDisabled(), true);
    assert.deepEqual(await seriousViolations(page), []);

    await studio.getByRole('combobox', { name: /^Sản phẩm/ }).selectOption('charm');
    await studio.locator('summary', { hasText: 'Thân Charm' }).waitFor();
    await studio.getByLabel('Kiểu chữ').selectOption('kham');
    assert.match(await studio.getByTestId('manufacturing-status').textContent(), /^Revision 2 /);
    await studio.getByRole('button', { name: 'Tiếng Việt', exact: true }).click();
    assert.equal(await studio.getByLabel('Bộ ký tự').inputValue(), 'AĂÂBCDĐEÊGHIKLMNOÔƠPQRSTUƯVXY');
    // Still nothing can build: no service in a plain browser.
    assert.equal(await studio.getByTestId('manufacturing-build').isDisabled(), true);
    mkdirSync(artifacts, { recursive: true });
    await page.screenshot({ path: join(artifacts, 'web-manufacturing.png'), fullPage: true });
    assert.deepEqual(await seriousViolations(page), []);
    assert.deepEqual(errors, []);
    await context.close();
  });
});
