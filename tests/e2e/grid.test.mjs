// The records grid: every record of the imports, a row each, with the cells
// varzel table gives; drawn a window at a time whatever the count; the grid
// keyboard; the search and the problems filter run by the host; and the text
// area, exact, under its disclosure.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { test } from 'node:test';
import { expectAccessible } from './lib/axe.mjs';
import { assertSameText, pick, setUp, waitIdle } from './lib/page.mjs';
import { generateReport, importedText, sampleReport } from './lib/server.mjs';

const kHeaders = ['Código', 'Razão social', 'Endereço', 'Bairro', 'Cidade', 'UF', 'CNPJ', 'Inscrição estadual',
  'Telefone', 'Tipo de empresa', 'Atividade', 'Porte', 'Regime', 'Opção', 'Situação', 'Responsável', 'CPF', 'CEP',
  'E-mail', 'Problemas'];

// varzel table's rows, each as its 20 values in the columns' order.
function tableRows(world, ...reports) {
  const run = spawnSync(world.varzel, ['table', '--format', 'jsonl', ...reports], {
    env: world.env, encoding: 'utf8', maxBuffer: 2 ** 32, timeout: 120_000,
  });
  assert.equal(run.status, 0, `varzel table: ${run.stderr}`);
  return run.stdout.split('\n').filter(Boolean).map((line) => Object.values(JSON.parse(line)));
}

const gridOf = (page) => page.getByRole('grid', { name: /Registros/ });

// The data rows the document holds: aria-rowindex and the cells' trimmed texts.
const drawnRows = (page) => page.evaluate(() =>
  [...document.querySelectorAll('[role="grid"] [role="row"]')]
    .map((row) => ({
      index: Number(row.getAttribute('aria-rowindex')),
      cells: [...row.querySelectorAll('[role="gridcell"]')].map((cell) => cell.textContent.trim()),
    }))
    .filter((row) => row.index > 1)
    .sort((a, b) => a.index - b.index));

// The focused cell: its row's aria-rowindex, its column, its text.
const focusedCell = (page) => page.evaluate(() => {
  const cell = document.activeElement;
  if (cell?.getAttribute('role') !== 'gridcell') return null;
  return {
    index: Number(cell.parentElement.getAttribute('aria-rowindex')),
    column: [...cell.parentElement.children].indexOf(cell),
    text: cell.textContent.trim(),
  };
});

async function waitForRows(page, records) {
  await page.waitForFunction((count) => {
    const grid = document.querySelector('[role="grid"]');
    return grid?.getAttribute('aria-rowcount') === String(count + 1) &&
      grid.querySelector('[role="row"][aria-rowindex="2"]') !== null;
  }, records, { timeout: 60_000 });
}

async function expectFocusWithin(page, index, column) {
  await page.waitForFunction(([i, c]) => {
    const cell = document.activeElement;
    if (cell?.getAttribute('role') !== 'gridcell') return false;
    const row = cell.parentElement;
    if (row.getAttribute('aria-rowindex') !== String(i) || [...row.children].indexOf(cell) !== c) return false;
    // Brought into view: inside the grid's box, below its header.
    const grid = cell.closest('[role="grid"]').getBoundingClientRect();
    const box = cell.getBoundingClientRect();
    const head = document.querySelector('[role="grid"] [role="row"][aria-rowindex="1"]').getBoundingClientRect();
    return box.top >= head.bottom - 1 && box.bottom <= grid.bottom + 1 && box.left >= grid.left - 1 &&
      box.right <= grid.right + 1;
  }, [index, column], { timeout: 30_000 });
}

test('the sample\'s records as a grid with varzel table\'s cells, the text area exact under its disclosure',
  { timeout: 120_000 }, async (t) => {
    const { world, openTab } = await setUp(t, { browser: { bypassCSP: true } });
    const { page } = await openTab();
    await pick(page, sampleReport);
    await waitIdle(page);
    const expected = tableRows(world, sampleReport);
    await waitForRows(page, expected.length);

    const grid = gridOf(page);
    const header = grid.locator('[role="row"][aria-rowindex="1"]');
    assert.deepEqual((await header.getByRole('columnheader').allTextContents()).map((s) => s.trim()), kHeaders);
    assert.deepEqual(await drawnRows(page), expected.map((cells, i) => ({ index: i + 2, cells })));
    // Row 1 lost lines to a comma: its problems cell is marked.
    const marked = await page.evaluate(() => [...document.querySelectorAll('[role="row"]')]
      .filter((row) => row.classList.contains('has-problems')).map((row) => Number(row.getAttribute('aria-rowindex'))));
    assert.deepEqual(marked, expected.flatMap((cells, i) => (cells[19] !== '' ? [i + 2] : [])));
    // Its problems are longer than the column: the cell is cut, and its title holds the whole text.
    const problems = grid.locator('[role="row"][aria-rowindex="2"] [role="gridcell"]').nth(19);
    assert.deepEqual(await problems.evaluate((cell) => [cell.scrollWidth > cell.clientWidth, cell.title]),
      [true, expected[0][19]]);
    assert.match(await page.locator('#grade_nota').innerText(), /linhas das importações.*digitado.*só ao texto salvo/s);

    // The text area: closed by default, exactly what the component wrote, and editable.
    const disclosure = page.locator('details', { has: page.locator('#txt_buffer') });
    assert.equal(await disclosure.getAttribute('open'), null);
    assert.equal((await disclosure.locator('summary').innerText()).trim(), 'Texto dos registros, como é salvo');
    assertSameText(await page.locator('#txt_buffer').inputValue(), importedText(world, sampleReport), 'txt_buffer');
    await disclosure.locator('summary').click();
    assert.equal(await page.locator('#txt_buffer').isEditable(), true);

    // The keyboard: one tab stop, the arrows, Home and End.
    await grid.locator('[role="gridcell"][tabindex="0"]').focus();
    assert.deepEqual(await focusedCell(page), { index: 2, column: 0, text: expected[0][0] });
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('ArrowRight');
    assert.deepEqual(await focusedCell(page), { index: 3, column: 1, text: expected[1][1] });
    await page.keyboard.press('End');
    await expectFocusWithin(page, 3, 19);
    await page.keyboard.press('Home');
    await page.keyboard.press('Control+End');
    await expectFocusWithin(page, expected.length + 1, 19);
    assert.equal(await grid.locator('[role="gridcell"][tabindex="0"]').count(), 1);
    await page.keyboard.press('Control+Home');
    await expectFocusWithin(page, 2, 0);
    await expectAccessible(page, 'the grid drawn');
  });

test('tens of thousands of records: the row count, a window of rows, Control+End, the search and the filter',
  { timeout: 300_000 }, async (t) => {
    const { world, openTab } = await setUp(t);
    const report = generateReport(world, 'grande.txt', '30M', 11);
    const expected = tableRows(world, report);
    assert.ok(expected.length > 20_000, `${expected.length} records`);
    const { page } = await openTab();
    await pick(page, report);
    await waitIdle(page, 180_000);
    await waitForRows(page, expected.length);
    const grid = gridOf(page);
    const rowsInDocument = () => page.getByRole('row').count();
    assert.ok(await rowsInDocument() <= 500);

    await grid.locator('[role="gridcell"][tabindex="0"]').focus();
    await page.keyboard.press('PageDown');
    const paged = await focusedCell(page);
    assert.ok(paged.index > 3, `PageDown moves by a screen: row ${paged.index}`);
    await page.keyboard.press('Control+End');
    await expectFocusWithin(page, expected.length + 1, 19);
    assert.equal((await focusedCell(page)).text, expected.at(-1)[19]);
    assert.ok(await rowsInDocument() <= 500);
    const last = (await drawnRows(page)).at(-1);
    assert.deepEqual(last, { index: expected.length + 1, cells: expected.at(-1) });
    // Scrolled to the middle, the rows there are drawn, and no more than a window.
    await grid.evaluate((g) => { g.scrollTop = g.scrollHeight / 2; });
    await page.waitForFunction(() => {
      const grid = document.querySelector('[role="grid"]');
      const box = grid.getBoundingClientRect();
      const middle = document.elementFromPoint(box.left + 20, box.top + box.height / 2);
      return middle?.closest('[role="row"]') !== null && middle.closest('[role="row"]').getAttribute('aria-rowindex') > 1000;
    });
    for (const row of await drawnRows(page)) assert.deepEqual(row.cells, expected[row.index - 2]);
    assert.ok(await rowsInDocument() <= 500);

    // The search: every cell, either case.
    const word = expected[1234][1].split(' ').find((w) => w.length >= 5) ?? expected[1234][1];
    const needle = word.toLowerCase();
    const found = expected.map((cells, i) => [cells, i]).filter(([cells]) =>
      cells.some((cell) => cell.toLowerCase().includes(needle)));
    await page.getByRole('searchbox', { name: 'Procurar' }).fill(word.toUpperCase());
    const foundCount = `${found.length.toLocaleString('pt-BR')} de ${expected.length.toLocaleString('pt-BR')} registros`;
    await page.locator('#grade_contagem').getByText(foundCount).waitFor();
    await page.waitForFunction((index) => document.querySelector('[role="grid"] [role="row"]:nth-child(1)') &&
      document.querySelector(`[role="grid"] [role="row"][aria-rowindex="${index}"]`), found[0][1] + 2);
    const shown = await drawnRows(page);
    assert.deepEqual(shown.slice(0, 5), found.slice(0, 5).map(([cells, i]) => ({ index: i + 2, cells })));
    assert.equal(await grid.getAttribute('aria-rowcount'), String(expected.length + 1));

    // The filter, with the search and alone; the findings past the first 1000
    // lead to it.
    const problems = expected.map((cells, i) => [cells, i]).filter(([cells]) => cells[19] !== '');
    await page.locator('details#findings summary').click();
    assert.equal(await page.locator('#findings_list li').count(), 1000);
    await page.locator('#findings_more').getByRole('button', { name: 'só com problemas' }).click();
    assert.equal(await page.getByRole('checkbox', { name: 'só com problemas' }).isChecked(), true);
    const both = found.filter(([cells]) => cells[19] !== '').length;
    await page.locator('#grade_contagem')
      .getByText(`${both.toLocaleString('pt-BR')} de ${expected.length.toLocaleString('pt-BR')} registros`).waitFor();
    await page.getByRole('searchbox', { name: 'Procurar' }).fill('');
    await page.locator('#grade_contagem')
      .getByText(`${problems.length.toLocaleString('pt-BR')} de ${expected.length.toLocaleString('pt-BR')} registros`)
      .waitFor();
    await page.waitForFunction((index) => document.querySelector(`[role="grid"] [role="row"][aria-rowindex="${index}"]`),
      problems[0][1] + 2);
    for (const row of await drawnRows(page)) assert.notEqual(row.cells[19], '', `row ${row.index} has problems`);
  });

test('a person scrolled down stays there when the next import\'s rows join the grid', { timeout: 300_000 }, async (t) => {
  const { world, openTab } = await setUp(t);
  const first = generateReport(world, 'primeiro.txt', '5M', 12);
  const second = generateReport(world, 'segundo.txt', '1M', 13);
  const expected = tableRows(world, first, second);
  const { page } = await openTab();
  await pick(page, first);
  await waitIdle(page, 120_000);
  const before = tableRows(world, first).length;
  await waitForRows(page, before);
  const grid = gridOf(page);
  await grid.evaluate((g) => { g.scrollTop = g.scrollHeight / 2; });
  const middleRow = () => page.evaluate(() => {
    const box = document.querySelector('[role="grid"]').getBoundingClientRect();
    const row = document.elementFromPoint(box.left + 20, box.top + box.height / 2)?.closest('[role="row"]');
    return row ? Number(row.getAttribute('aria-rowindex')) : 0;
  });
  await page.waitForFunction(() => document.querySelector('[role="grid"]').scrollTop > 0);
  await pick(page, second);
  await waitIdle(page, 120_000);
  // Scrolled away from the top, the first row is not drawn: the count tells.
  await page.waitForFunction((count) => document.querySelector('[role="grid"]')
    .getAttribute('aria-rowcount') === String(count + 1), expected.length);
  assert.ok(await grid.evaluate((g) => g.scrollTop) > 0, 'the grid was not moved back to its top');
  await page.waitForFunction(() => {
    const box = document.querySelector('[role="grid"]').getBoundingClientRect();
    return document.elementFromPoint(box.left + 20, box.top + box.height / 2)?.closest('[role="row"]') != null;
  });
  const middle = await middleRow();
  assert.ok(middle > 2 && middle < before, `row ${middle} in view, of ${before} before`);
  for (const row of await drawnRows(page)) assert.deepEqual(row.cells, expected[row.index - 2]);
});
