// What keeps the person's work and place: a stopped upload reports nothing, focus
// goes back where the action started, records are not lost by leaving, by
// emptying the text area without a word, or to a server that has gone.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { answerInput, answerMessage, box, elements, openRecordsText, pick, setUp, waitIdle } from './lib/page.mjs';
import { generateReport, importedText, sampleReport } from './lib/server.mjs';
import { goneWithin, networkControl, stagedFileOf } from './lib/staging.mjs';

const focused = (page) => page.evaluate(() => document.activeElement?.id ?? null);

test('an upload stopped with Cancelar reaches no event and leaves no staged file', { timeout: 180_000 },
  async (t) => {
    const { world, server, browser, openTab } = await setUp(t);
    const report = generateReport(world, 'grande.txt', '24M', 5);
    const tab = await openTab();
    const network = await networkControl(browser.context, tab.page);
    await network.set({ uploadBytesPerSecond: 2e6 });
    await pick(tab.page, report);
    const staged = await stagedFileOf(server.pid, { ignore: [world.settingsFile] });
    const stop = tab.page.getByRole('button', { name: 'Cancelar envio', exact: true });
    await tab.page.locator('#progress_text').getByText(/^Enviando o relatório: [\d,]+ de 24,0 MB/).waitFor();
    await stop.click();
    await waitIdle(tab.page);

    assert.equal(await goneWithin(staged, 15_000), true, `${staged} is removed when the upload is stopped`);
    assert.equal(await stop.isVisible(), false);
    assert.match(await tab.page.getByRole('status').innerText(), /^Envio de grande\.txt cancelado: nada foi importado\.$/);
    assert.deepEqual(tab.requests.filter((r) => r.url.pathname.endsWith('/events')), [], 'no event was reported');
    assert.equal(await elements(tab.page).nomearq.inputValue(), '', 'the component never heard of the file');
    assert.equal(await focused(tab.page), 'FUpld_varzel');
    await network.set({});
  });

test('focus goes back to the control that opened a box, and Enter and Space open the file chooser',
  { timeout: 120_000 }, async (t) => {
    const { openTab } = await setUp(t);
    const { page } = await openTab();
    const el = elements(page);
    await el.salvar.click();
    await box(page).getByRole('button', { name: 'Cancelar', exact: true }).click();
    await answerMessage(page, 'Operação Cancelada!');
    await waitIdle(page);
    assert.equal(await focused(page), 'btn_salvar');

    // A tab for each key: a chooser left open keeps another from opening. The
    // listener is in place, and the browser told so, before the key is pressed.
    for (const key of ['Enter', 'Space']) {
      const { page: tab } = await openTab();
      const choosers = [];
      tab.on('filechooser', (chooser) => choosers.push(chooser));
      await elements(tab).upload.focus();
      await tab.evaluate(() => new Promise((resolve) => requestAnimationFrame(resolve)));
      await tab.keyboard.press(key);
      for (let i = 0; i < 100 && choosers.length === 0; i += 1) await tab.waitForTimeout(50);
      assert.equal(choosers.length, 1, `${key} opens the file chooser`);
      assert.equal(await choosers[0].element().evaluate((e) => e.id), 'FUpld_varzel');
    }
  });

test('leaving asks first while the records are unsaved; a save settles them', { timeout: 120_000 }, async (t) => {
  const { world, openTab } = await setUp(t);
  const { page } = await openTab();
  fs.mkdirSync(path.join(world.c, 'saida'));
  await pick(page, sampleReport);
  await waitIdle(page);
  // Chromium asks only a page the person has used.
  await openRecordsText(page);
  await elements(page).buffer.click();

  const asked = [];
  page.on('dialog', (dialog) => {
    asked.push(dialog.type());
    dialog.dismiss().catch(() => {});
  });
  await page.close({ runBeforeUnload: true });
  await page.waitForTimeout(500);
  assert.deepEqual(asked, ['beforeunload'], 'leaving asks while the records are unsaved');
  assert.equal(page.isClosed(), false, 'dismissing the question keeps the page');

  await elements(page).nomearq.fill('empresas.csv');
  await elements(page).salvar.click();
  await answerInput(page, 'C:\\saida', { answer: 'C:\\Pelvar' });
  await waitIdle(page);
  const closed = new Promise((resolve) => page.once('close', resolve));
  await page.close({ runBeforeUnload: true });
  await Promise.race([closed, new Promise((resolve) => setTimeout(resolve, 5_000))]);
  assert.deepEqual(asked, ['beforeunload'], 'after the save, leaving asks nothing');
  assert.equal(page.isClosed(), true);
});

test('Limpar registros asks first, then empties the text area as a person deleting would', { timeout: 120_000 },
  async (t) => {
    const { openTab } = await setUp(t);
    const { page } = await openTab();
    const el = elements(page);
    await pick(page, sampleReport);
    await waitIdle(page);
    const records = await el.buffer.inputValue();
    const clear = page.getByRole('button', { name: 'Limpar registros', exact: true });

    for (const [button, after] of [['Cancelar', records], ['OK', '']]) {
      await clear.click();
      const dialog = box(page);
      await dialog.waitFor();
      const names = await dialog.getByRole('button').allInnerTexts();
      assert.deepEqual(names.sort(), ['Cancelar', 'OK']);
      await dialog.getByRole('button', { name: button, exact: true }).click();
      await waitIdle(page);
      assert.equal(await el.buffer.inputValue(), after, `after ${button}`);
      assert.equal(await focused(page), 'btn_limpar');
    }
    // The host has the emptied text area: the next import starts from nothing.
    await pick(page, sampleReport);
    await waitIdle(page);
    assert.equal(await el.buffer.inputValue(), records);
    assert.match(await page.getByRole('status').innerText(), /tem agora 5 registros/);
  });

test('a server that stopped is told at once, the controls are disabled, and the records can still be copied',
  { timeout: 120_000 }, async (t) => {
    const { world, server, openTab } = await setUp(t);
    const { page } = await openTab();
    const el = elements(page);
    await pick(page, sampleReport);
    await waitIdle(page);
    const records = importedText(world, sampleReport);
    assert.deepEqual(await server.stop(), { code: 0, signal: null });
    const alert = page.getByRole('alert');
    await alert.getByText(/O servidor varzel parou/).waitFor({ timeout: 15_000 });
    assert.match(await alert.innerText(), /inicie-o de novo/);
    assert.match(await alert.innerText(), /registros não salvos estão só nesta página: copie-os/);
    for (const [key, control] of Object.entries(el)) {
      if (key === 'buffer' || !(await control.evaluate((e) => 'disabled' in e))) continue;
      assert.equal(await control.isDisabled(), true, `${key} is disabled`);
    }
    // The text area holds the records' only copy now: not editable, but a
    // person can still select them all and copy them.
    assert.equal(await el.buffer.isEditable(), false);
    await openRecordsText(page);
    await el.buffer.focus();
    await page.keyboard.press('Control+A');
    assert.equal(await el.buffer.evaluate((area) => area.value.slice(area.selectionStart, area.selectionEnd)), records);
    await page.keyboard.type('x');
    assert.equal(await el.buffer.inputValue(), records, 'typing changes nothing');
  });

test('a heartbeat without an answer is tried again, twice, before the page says the server stopped',
  { timeout: 120_000 }, async (t) => {
    const { openTab } = await setUp(t);
    const { page } = await openTab();
    const alert = page.getByRole('alert');
    let beats = 0;
    let failing = 2;
    // The next `failing` heartbeats get no answer at all; those after them go on.
    await page.route('**/heartbeat', (route) => {
      beats += 1;
      if (failing > 0) {
        failing -= 1;
        return route.abort('connectionreset');
      }
      return route.continue();
    });
    const beatsReach = async (n) => {
      for (let i = 0; i < 600 && beats < n; i += 1) await new Promise((r) => setTimeout(r, 50));
      assert.ok(beats >= n, `${n} heartbeats were sent; ${beats} were`);
    };
    await beatsReach(3);
    await page.waitForTimeout(200);
    assert.equal(await alert.isVisible(), false, 'two heartbeats lost say nothing');
    assert.equal(await elements(page).salvar.isDisabled(), false);
    // Three in a row lost: the page gives the server up.
    failing = 3;
    const before = beats;
    await beatsReach(before + 3);
    await alert.getByText(/O servidor varzel parou/).waitFor({ timeout: 15_000 });
  });
