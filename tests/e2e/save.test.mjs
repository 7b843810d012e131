// The save button end to end: the folder box, a folder that is not there, the
// written file and the remembered folder on disk, the ways to cancel, and a
// failed event shown in the host's own words.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import {
  answerInput, answerMessage, box, elements, expectInputBox, expectNoBox, pick, setUp, waitIdle,
} from './lib/page.mjs';
import { filesUnder, importedBytes, sampleReport } from './lib/server.mjs';

const promptFor = (name) => [`Nome do Arquivo: ${name}`.trim(), '', '', 'Informe o local onde o arquivo será salvo:'];

function settingsLines(world) {
  return fs.readFileSync(world.settingsFile, 'latin1').split('\r\n');
}

async function clickSave(page, name) {
  await elements(page).nomearq.fill(name);
  await elements(page).salvar.click();
}

test('saving: a folder that is not there, then one that is; cancelling writes nothing', { timeout: 180_000 },
  async (t) => {
    const { world, openTab } = await setUp(t);
    const { page } = await openTab();
    fs.mkdirSync(path.join(world.c, 'saida'));
    await pick(page, sampleReport);
    await waitIdle(page);

    await clickSave(page, 'saida.csv');
    await answerInput(page, 'C:\\naoexiste', { promptLines: promptFor('saida.csv'), answer: 'C:\\Pelvar' });
    await answerMessage(page, 'Pasta não encontrada!');
    // Asked again, offering the answer that was refused.
    await answerInput(page, 'C:\\saida', { promptLines: promptFor('saida.csv'), answer: 'C:\\naoexiste' });
    await waitIdle(page);
    await expectNoBox(page);

    const written = path.join(world.c, 'saida', 'saida.csv');
    assert.ok(fs.readFileSync(written).equals(Buffer.concat([importedBytes(world, sampleReport), Buffer.from('\r\n')])),
      'the file holds the records and CR LF, in Windows-1252');
    assert.deepEqual(settingsLines(world), ['[Tarsico]', 'PathExport=C:\\saida\\', '']);
    assert.deepEqual(filesUnder(world.c), [written], 'nothing else is written on drive C:');

    const cancels = [
      ['the Cancelar button', (dialog) => dialog.getByRole('button', { name: 'Cancelar', exact: true }).click()],
      ['the Escape key', (dialog) => dialog.getByRole('textbox').press('Escape')],
      ['closing the box', (dialog) => dialog.evaluate((d) => d.close())],
    ];
    for (const [how, cancel] of cancels) {
      await t.test(how, async () => {
        await clickSave(page, 'cancelado.csv');
        // The remembered folder is offered.
        await expectInputBox(page, { promptLines: promptFor('cancelado.csv'), answer: 'C:\\saida\\' });
        await cancel(box(page));
        await answerMessage(page, 'Operação Cancelada!');
        await waitIdle(page);
        await expectNoBox(page);
        assert.deepEqual(filesUnder(world.c), [written]);
        assert.deepEqual(settingsLines(world), ['[Tarsico]', 'PathExport=C:\\saida\\', '']);
      });
    }
  });

test('a failed event call is shown with its code: saving under an empty name opens the folder itself',
  { timeout: 120_000 }, async (t) => {
    const { world, openTab } = await setUp(t);
    const { page } = await openTab();
    fs.mkdirSync(path.join(world.c, 'saida'));
    await pick(page, sampleReport);
    await waitIdle(page);

    await clickSave(page, '');
    await answerInput(page, 'C:\\saida', { promptLines: promptFor(''), answer: 'C:\\Pelvar' });
    // 75: the path names a folder, not a file; the box says that the name is
    // empty, what to do, and the path the save tried.
    await answerMessage(page, ['Falha no evento: erro 75',
      'Nome do arquivo está vazio: o caminho tentado é o da própria pasta.',
      'O que fazer: Em Nome do arquivo, digite o nome do arquivo de exportação, por exemplo empresas.txt.',
      'Caminho tentado: C:\\saida\\'].join('\n'));
    await waitIdle(page);
    await expectNoBox(page);
    assert.deepEqual(filesUnder(world.c), []);
    // The folder is remembered before the file is opened.
    assert.deepEqual(settingsLines(world), ['[Tarsico]', 'PathExport=C:\\saida\\', '']);

    // The page goes on working after the failure.
    await clickSave(page, 'depois.csv');
    await answerInput(page, 'C:\\saida', { promptLines: promptFor('depois.csv'), answer: 'C:\\saida\\' });
    await waitIdle(page);
    assert.deepEqual(filesUnder(world.c), [path.join(world.c, 'saida', 'depois.csv')]);
  });

test('what the person typed reaches the box as text, never as markup', { timeout: 120_000 }, async (t) => {
  const { world, openTab } = await setUp(t);
  const { page } = await openTab();
  const name = '<img src=x onerror="window.varzelInjected=1"><b>negrito</b>.csv';
  await clickSave(page, name);
  const dialog = await expectInputBox(page, { promptLines: promptFor(name), answer: 'C:\\Pelvar' });
  assert.equal(await dialog.locator('img, b').count(), 0, 'no element comes from the typed name');
  assert.equal(await page.evaluate(() => window.varzelInjected), undefined);
  await dialog.getByRole('button', { name: 'Cancelar', exact: true }).click();
  await answerMessage(page, 'Operação Cancelada!');
  await waitIdle(page);
  assert.deepEqual(filesUnder(world.c), []);
});

test('a settings file that cannot be written is told in the status, and the file is saved', { timeout: 120_000 },
  async (t) => {
    const { world, openTab } = await setUp(t);
    const { page } = await openTab();
    fs.mkdirSync(path.join(world.c, 'saida'));
    // A folder where the settings file would go: no write can replace it.
    fs.mkdirSync(world.settingsFile);
    await clickSave(page, 'saida.csv');
    await answerInput(page, 'C:\\saida', { promptLines: promptFor('saida.csv'), answer: 'C:\\Pelvar' });
    await waitIdle(page);
    await expectNoBox(page);
    // Below the save's own result: an empty text area and its line end.
    const written = path.join(world.c, 'saida', 'saida.csv');
    assert.equal(await page.locator('#status').textContent(),
      `Registros salvos em C:\\saida\\saida.csv: 0 registros.\nNo disco: ${fs.realpathSync(written)} (2 bytes).\n` +
      `A pasta de exportação não ficou lembrada: o arquivo de configurações ${world.settingsFile} não pôde ser gravado.`);
    assert.deepEqual(filesUnder(world.c), [written]);
  });
