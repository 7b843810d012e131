// The report view: the imported report's own lines, each with its number and
// what the import did with it; each finding of the result opens its line; with
// several imports, which report is shown and a switch; gone with the records.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { expectAccessible } from './lib/axe.mjs';
import { box, pick, setUp, waitIdle } from './lib/page.mjs';
import { decodeWindows1252, sampleReport } from './lib/server.mjs';

const regionOf = (page) => page.getByRole('region', { name: /Relatório/ });
const reportLines = (file) => decodeWindows1252(fs.readFileSync(file)).split(/\r\n|\r|\n/);

async function currentLine(page) {
  const current = regionOf(page).locator('[aria-current]:not([aria-current="false"])');
  await current.waitFor();
  assert.equal(await current.count(), 1, 'one line is the current one');
  return current.textContent();
}

test('each finding of the sample opens its line in the report, marked with what the import did',
  { timeout: 120_000 }, async (t) => {
    const { openTab } = await setUp(t, { browser: { bypassCSP: true } });
    const { page } = await openTab();
    await pick(page, sampleReport);
    await waitIdle(page);
    const lines = reportLines(sampleReport);
    const region = regionOf(page);
    await region.getByRole('listitem').first().waitFor();
    assert.match(await region.innerText(), /relatorio_empresas\.txt/);
    assert.match(await page.locator('#relatorio_nota').innerText(), /\(5,7 kB em disco\) até "Limpar registros"/);

    await page.locator('details#findings summary').click();
    const marks = {
      6: /dividida por vírgula fora de aspas em 2 partes/, 25: /menos de 19 campos/, 37: /mais de 19 campos/,
      48: /bloco perdido: sem linha "C.P."/,
    };
    for (const [n, words] of Object.entries(marks)) {
      await page.getByRole('button', { name: `linha ${n}`, exact: true }).click();
      const text = await currentLine(page);
      assert.ok(text.startsWith(`${n} `), `the current line starts with its number: ${text}`);
      assert.ok(text.includes(lines[n - 1]), `line ${n} as in the file: ${text}`);
      assert.match(text, words);
      // Told once, in the walk's words or the account's, not in both.
      assert.doesNotMatch(text, /partida por vírgulas|bloco perdido;/, `line ${n} says a finding twice: ${text}`);
    }
    await expectAccessible(page, 'the report view showing a finding');

  });

test('a record\'s row opens the first line of its block, and a line of a record shows it in the grid',
  { timeout: 120_000 }, async (t) => {
    const { openTab } = await setUp(t);
    const { page } = await openTab();
    await pick(page, sampleReport);
    await waitIdle(page);
    const lines = reportLines(sampleReport);
    const grid = page.getByRole('grid', { name: /Registros/ });
    await grid.locator('[role="row"][aria-rowindex="5"]').waitFor();
    // Clicked, the fourth record's row; with Enter, the second's.
    await grid.locator('[role="row"][aria-rowindex="5"] [role="gridcell"]').nth(2).click();
    assert.ok((await currentLine(page)).startsWith(`37 ${lines[36]}`), 'the fourth block begins on line 37');
    // Its code and name, marked at the columns they were cut from.
    assert.deepEqual(await regionOf(page).locator('[aria-current] mark').allTextContents(),
      ['000.004-1      ', 'LIVRARIA ÁGUA-MARINHA S/A']);
    await page.keyboard.press('ArrowUp');
    await page.keyboard.press('ArrowUp');
    await page.keyboard.press('Enter');
    const second = String(lines.findIndex((line) => line.includes('000.002-5')) + 1);
    await page.waitForFunction((n) => document.querySelector('#relatorio [aria-current]')?.dataset.line === n, second);
    assert.match(await currentLine(page), /000\.002-5/);

    // A line of the fourth record's block shows that record's row.
    await page.locator('details#findings summary').click();
    await page.getByRole('button', { name: 'linha 48', exact: true }).click();
    await regionOf(page).locator('[role="listitem"]').filter({ hasText: /^44\D/ }).click();
    await page.waitForFunction(() => document.activeElement?.closest('[role="row"]')?.getAttribute('aria-rowindex') === '5');
  });

test('several imports: the view says which report it shows and switches; clearing the records ends them',
  { timeout: 120_000 }, async (t) => {
    const { world, openTab } = await setUp(t);
    const { page } = await openTab();
    const other = path.join(world.reports, 'outro.txt');
    const sample = fs.readFileSync(sampleReport);
    fs.writeFileSync(other, Buffer.concat([Buffer.from('ANTES\r\n'), sample]));
    await pick(page, sampleReport);
    await waitIdle(page);
    await pick(page, other);
    await waitIdle(page);

    const chooser = page.getByLabel('Relatório mostrado');
    await page.waitForFunction(() => document.querySelectorAll('#relatorio_escolha option').length === 2);
    assert.deepEqual(await chooser.locator('option').allTextContents(),
      ['1. relatorio_empresas.txt (5 registros)', '2. outro.txt (5 registros)']);
    assert.equal(await chooser.inputValue(), '1', 'the last import is shown');
    const firstLine = () => regionOf(page).locator('[role="listitem"]').filter({ hasText: /^1\D/ }).textContent();
    await page.waitForFunction(() => document.querySelector('#relatorio [data-line="1"] .line-text')?.textContent === 'ANTES');
    await chooser.selectOption('0');
    await page.waitForFunction(() => document.querySelector('#relatorio [data-line="1"] .line-text')?.textContent !== 'ANTES');
    assert.ok((await firstLine()).includes(reportLines(sampleReport)[0]));

    // A finding of the last import opens the last import's report.
    await page.locator('details#findings summary').click();
    await page.getByRole('button', { name: 'linha 49', exact: true }).click();
    assert.match(await currentLine(page), /^49.*END\.:RUA SEM FIM.*bloco perdido/);
    assert.equal(await chooser.inputValue(), '1');

    await page.getByRole('button', { name: 'Limpar registros', exact: true }).click();
    await box(page).getByRole('button', { name: 'OK', exact: true }).click();
    await waitIdle(page);
    await page.locator('#relatorio_nota').getByText('Nenhum relatório importado ainda.').waitFor();
    assert.equal(await regionOf(page).getByRole('listitem').count(), 0);
  });
