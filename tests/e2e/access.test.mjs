// axe-core's WCAG 2.1 A and AA rules on each state of the page a person meets,
// wide and at 400 px.
import { test } from 'node:test';
import { expectAccessible } from './lib/axe.mjs';
import { box, pick, setUp, waitIdle } from './lib/page.mjs';
import { sampleReport } from './lib/server.mjs';

test('no WCAG 2.1 A or AA violation: first load, an import with its findings, each kind of box',
  { timeout: 180_000 }, async (t) => {
    const { openTab } = await setUp(t, { browser: { bypassCSP: true } });
    for (const width of [1100, 400]) {
      await t.test(`${width} px wide`, async () => {
        const { page } = await openTab();
        await page.setViewportSize({ width, height: 800 });
        await expectAccessible(page, 'the first load');

        await pick(page, sampleReport);
        await waitIdle(page);
        await page.locator('details#findings summary').click();
        await expectAccessible(page, 'after an import, its findings open');

        const dialog = box(page);
        await page.locator('#btn_salvar').click();
        await dialog.getByRole('textbox').waitFor();
        await expectAccessible(page, 'the folder box');
        await dialog.getByRole('button', { name: 'Cancelar', exact: true }).click();
        await dialog.getByText('Operação Cancelada!').waitFor();
        await expectAccessible(page, 'a message box');
        await dialog.getByRole('button', { name: 'OK', exact: true }).click();
        await waitIdle(page);

        await page.getByRole('button', { name: 'Limpar registros', exact: true }).click();
        await dialog.waitFor();
        await expectAccessible(page, 'the box that asks before emptying the records');
        await dialog.getByRole('button', { name: 'Cancelar', exact: true }).click();
        await waitIdle(page);
        await page.close();
      });
    }
  });
