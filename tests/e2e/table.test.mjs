// "Planilha": the table of the page's imports, as a file to keep or saved beside
// the records, is byte for byte what varzel table writes for the same reports.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { expectAccessible } from './lib/axe.mjs';
import { answerInput, box, pick, setUp, waitIdle } from './lib/page.mjs';
import { sampleReport } from './lib/server.mjs';

// The moment a workbook records, the same for the page host and the command.
const kEpoch = { SOURCE_DATE_EPOCH: '1700000000' };

// The page's CSV is the form a pt-BR spreadsheet opens in columns.
const kPageForm = { csv: ['--delimiter', ';', '--bom', '--header', 'words', '--escape-formulas'], xlsx: [] };

function tableBytes(world, format, ...reports) {
  const run = spawnSync(world.varzel, ['table', '--format', format, ...kPageForm[format], ...reports], {
    env: { ...world.env, ...kEpoch },
    maxBuffer: 2 ** 32,
    timeout: 120_000,
  });
  if (run.status !== 0) throw new Error(`varzel table ${reports.join(' ')}: status ${run.status}: ${run.stderr}`);
  return run.stdout;
}

async function download(page, format, name = `relatorio_empresas-registros.${format}`) {
  const [file] = await Promise.all([page.waitForEvent('download'), page.click(`#btn_planilha_${format}`)]);
  assert.equal(file.suggestedFilename(), name);
  return fs.readFileSync(await file.path());
}

const offered = async (page) => (await page.locator('#btn_planilha_xlsx').isEnabled()) &&
  page.locator('#btn_planilha_csv').isEnabled();

test('the page offers the table of its imports in CSV and XLSX, as varzel table writes it',
  { timeout: 120_000 }, async (t) => {
    const { world, openTab } = await setUp(t, { env: kEpoch, browser: { acceptDownloads: true } });
    const { page } = await openTab();
    assert.match(await page.locator('#planilha_nota').innerText(), /texto digitado/);
    assert.equal(await offered(page), false, 'an empty table is not offered');
    // XLSX first, the recommended one; CSV second, with when to use it.
    assert.deepEqual(await page.locator('#btn_planilha_xlsx, #btn_planilha_csv').allInnerTexts(),
      ['Baixar XLSX (recomendado)', 'Baixar CSV']);
    assert.match(await page.locator('#planilha_formatos').innerText(), /Use o CSV para outros programas/);

    await pick(page, sampleReport);
    await waitIdle(page);
    // Text typed into the records is not in the table.
    await page.locator('#txt_buffer').fill('digitado à mão');
    for (const format of ['csv', 'xlsx']) {
      const ours = await download(page, format);
      assert.ok(ours.equals(tableBytes(world, format, sampleReport)), `the ${format} download differs`);
    }

    // Clearing the records starts the table again: the next import is all of it.
    await page.click('#btn_limpar');
    await page.locator('#box_confirm').waitFor({ state: 'visible' });
    await page.click('#box_confirm_ok');
    await waitIdle(page);
    const whole = tableBytes(world, 'csv', sampleReport);
    assert.equal(await offered(page), false, 'the table after clearing is empty, and not offered');
    await pick(page, sampleReport);
    await waitIdle(page);
    assert.ok((await download(page, 'csv')).equals(whole), 'the table after clearing and importing again');
  });

// A workbook cannot hold a cell of more than 32,767 characters: the page says
// which record and column, and the limit, and so does the server's log; the CSV
// of the same table is had all the same.
test('an XLSX table the format cannot hold says why, in the page and in the log',
  { timeout: 120_000 }, async (t) => {
    const { world, server, openTab } = await setUp(t, { browser: { acceptDownloads: true } });
    const { page } = await openTab();
    const report = path.join(world.reports, 'longo.txt');
    fs.writeFileSync(report, `RELATORIO CADASTRO DE EMPRESAS\r\n0001           ${'A'.repeat(40000)}\r\nC.P.:  1\r\n`);
    await pick(page, report);
    await waitIdle(page);
    await page.click('#btn_planilha_xlsx');
    await waitIdle(page);
    const said = page.getByRole('status');
    assert.match(await said.innerText(),
      /^Não foi possível gerar a planilha XLSX: .*record 1, column razao_social: .*32,767/);
    assert.match(server.stderr(), /varzel: a page's XLSX table cannot be made: record 1, column razao_social: /);
    assert.ok((await download(page, 'csv', 'longo-registros.csv')).length > 40000, 'the CSV holds the long cell');
  });

test('"Salvar planilha na pasta" writes the XLSX beside the records saved last, and asks before replacing it',
  { timeout: 120_000 }, async (t) => {
    const { world, openTab } = await setUp(t, { env: kEpoch, browser: { bypassCSP: true } });
    const { page } = await openTab();
    fs.mkdirSync(path.join(world.c, 'saida'));
    await pick(page, sampleReport);
    await waitIdle(page);
    await page.click('#btn_planilha_pasta');
    await waitIdle(page);
    assert.match(await page.getByRole('status').innerText(), /^Salve os registros primeiro/);

    await page.locator('#txt_nomearq').fill('empresas.txt');
    await page.click('#btn_salvar');
    await answerInput(page, 'C:\\saida', { answer: 'C:\\Pelvar' });
    await waitIdle(page);
    await page.click('#btn_planilha_pasta');
    await waitIdle(page);
    const written = path.join(world.c, 'saida', 'relatorio_empresas-registros.xlsx');
    const xlsx = tableBytes(world, 'xlsx', sampleReport);
    assert.ok(fs.readFileSync(written).equals(xlsx), 'the workbook is varzel table\'s');
    assert.equal(await page.getByRole('status').innerText(),
      `Planilha XLSX salva em C:\\saida\\relatorio_empresas-registros.xlsx\nNo disco: ${fs.realpathSync(written)} ` +
      `(${xlsx.length.toLocaleString('pt-BR')} bytes).`);

    // Again: asked first; Cancelar leaves the file as it was.
    fs.writeFileSync(written, 'antes');
    await page.click('#btn_planilha_pasta');
    const dialog = box(page);
    await dialog.getByText(/^O arquivo C:\\saida\\relatorio_empresas-registros\.xlsx já existe \(5 bytes, /).waitFor();
    await dialog.getByRole('button', { name: 'Cancelar', exact: true }).click();
    await waitIdle(page);
    assert.equal(fs.readFileSync(written, 'latin1'), 'antes');
    await page.click('#btn_planilha_pasta');
    await dialog.getByText(/já existe/).waitFor();
    await dialog.getByRole('button', { name: 'OK', exact: true }).click();
    await waitIdle(page);
    assert.ok(fs.readFileSync(written).equals(xlsx), 'replaced once the person said so');
    await expectAccessible(page, 'after the workbook was saved');
  });
