// Picking a report in the page: the records of the sample, and the loader's
// own messages for a report it cannot reach and for an emptied selection.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import {
  answerMessage, assertSameText, elements, expectMessage, expectNoBox, holdsString, jsonOf, pick, replaceString, setUp, waitIdle,
} from './lib/page.mjs';
import { generateReport, importedText, sampleReport } from './lib/server.mjs';

const kSampleValue = 'C:\\fakepath\\relatorio_empresas.txt';

// Empties the file input's selection. A page may already have reset the input
// after the pick (so that the same file picked again is a change); then the
// browser's change for an emptied selection is what is left to send.
async function emptySelection(page) {
  if (await page.locator('#FUpld_varzel').evaluate((input) => input.files.length) > 0) {
    await pick(page, []);
  } else {
    await page.locator('#FUpld_varzel').dispatchEvent('change');
  }
}

test('the page holds the five elements, and picking the sample shows exactly what varzel import prints',
  { timeout: 120_000 }, async (t) => {
    const { world, openTab } = await setUp(t);
    const { page } = await openTab();
    const el = elements(page);

    const kinds = await page.evaluate(() => {
      const kind = (id) => {
        const e = document.getElementById(id);
        return e ? `${e.tagName.toLowerCase()}${e.type ? `[${e.type}]` : ''}` : 'missing';
      };
      return ['test', 'btn_salvar', 'txt_buffer', 'txt_nomearq', 'FUpld_varzel', 'upload_progress', 'import_progress']
        .map(kind);
    });
    assert.ok(['div', 'span'].includes(kinds[0]), `#test is ${kinds[0]}`);
    assert.ok(['button[submit]', 'button[button]', 'input[button]'].includes(kinds[1]), `#btn_salvar is ${kinds[1]}`);
    assert.deepEqual(kinds.slice(2), ['textarea[textarea]', 'input[text]', 'input[file]', 'progress', 'progress']);
    for (const id of ['upload_progress', 'import_progress']) {
      assert.equal(await page.locator(`#${id}`).isVisible(), false, `#${id} is hidden while idle`);
    }

    await pick(page, sampleReport);
    await waitIdle(page);
    await expectNoBox(page);
    assertSameText(await el.buffer.inputValue(), importedText(world, sampleReport), 'txt_buffer');
    assert.equal(await el.nomearq.inputValue(), kSampleValue);
    for (const id of ['upload_progress', 'import_progress']) {
      assert.equal(await page.locator(`#${id}`).isVisible(), false, `#${id} is hidden again once idle`);
    }
  });

test('the loader answers what it cannot read with its own message', { timeout: 120_000 }, async (t) => {
  const cases = [
    {
      name: 'a report in a folder that is not there: the value of the change names drive Q, which the table lacks',
      message: 'Arquivo inválido!',
      nomearqWhileShown: 'Q:\\relatorio.txt',
      bufferAfter: () => '',
      async act(page) {
        let rewritten = 0;
        // The event request is the one that carries the browser's value.
        await page.route('**/*', async (route) => {
          const body = jsonOf(route.request().postDataBuffer());
          if (!holdsString(body, kSampleValue)) return route.continue();
          rewritten += 1;
          return route.continue({ postData: JSON.stringify(replaceString(body, kSampleValue, 'Q:\\relatorio.txt')) });
        });
        await pick(page, sampleReport);
        await expectMessage(page, this.message);
        assert.equal(rewritten, 1, 'one event request carries the picked value');
      },
    },
    {
      name: 'an emptied selection after a pick',
      message: 'Caminho inválido!',
      nomearqWhileShown: kSampleValue,
      bufferAfter: (world) => importedText(world, sampleReport),
      async act(page) {
        await pick(page, sampleReport);
        await waitIdle(page);
        await emptySelection(page);
        await expectMessage(page, this.message);
      },
    },
  ];
  for (const c of cases) {
    await t.test(c.name, async (t) => {
      const { world, openTab } = await setUp(t);
      const { page } = await openTab();
      await c.act(page);
      // Changed values reach the page before the box is shown.
      assert.equal(await elements(page).nomearq.inputValue(), c.nomearqWhileShown);
      await answerMessage(page, c.message);
      await waitIdle(page);
      await expectNoBox(page);
      assertSameText(await elements(page).buffer.inputValue(), c.bufferAfter(world), 'txt_buffer');
    });
  }
});

test('picking the same file again, after it changed, imports it again', { timeout: 120_000 }, async (t) => {
  const { world, openTab } = await setUp(t);
  const { page } = await openTab();
  const report = path.join(world.reports, 'relatorio.txt');
  const before = path.join(world.reports, 'antes.txt');
  fs.copyFileSync(sampleReport, report);
  fs.copyFileSync(sampleReport, before);
  // As a person does it: a click on the input, then the file in the chooser.
  const pickThroughChooser = async () => {
    const [chooser] = await Promise.all([page.waitForEvent('filechooser'), elements(page).upload.click()]);
    await chooser.setFiles(report);
    await waitIdle(page);
    await expectNoBox(page);
  };
  await pickThroughChooser();
  assertSameText(await elements(page).buffer.inputValue(), importedText(world, report), 'the first pick');
  fs.copyFileSync(generateReport(world, 'outro.txt', '20K', 7), report);
  await pickThroughChooser();
  // The records of a pick follow those already in the text area.
  assertSameText(await elements(page).buffer.inputValue(), importedText(world, before, report),
    'the same file picked again');
  assert.equal(await elements(page).nomearq.inputValue(), 'C:\\fakepath\\relatorio.txt');
});
