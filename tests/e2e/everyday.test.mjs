// The page's everyday, as a new user meets it: the first save after a pick asks
// for the export file's name, a missing folder is made from the folder box, a
// file is never replaced without asking, results stay, several reports go in at
// once, and the small things beside them.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { expectAccessible } from './lib/axe.mjs';
import {
  answerMessage, box, elements, expectInputBox, expectNoBox, pick, setUp, waitIdle,
} from './lib/page.mjs';
import { filesUnder, importedBytes, importedText, sampleReport } from './lib/server.mjs';

const statusOf = (page) => page.getByRole('status');
const kOffered = 'relatorio_empresas-registros.txt';

// The page's own name box: its prompt, the offered name, OK and Cancelar.
async function expectNameBox(page, offered) {
  const dialog = await expectInputBox(page, { promptLines: ['Nome do arquivo de exportação:'], answer: offered });
  return dialog;
}

const ok = (dialog) => dialog.getByRole('button', { name: 'OK', exact: true }).click();
const cancel = (dialog) => dialog.getByRole('button', { name: 'Cancelar', exact: true }).click();

test('the first save after a pick asks for the name, makes the folder, and never replaces a file unasked',
  { timeout: 180_000 }, async (t) => {
    const { world, openTab } = await setUp(t, { browser: { bypassCSP: true } });
    const { page } = await openTab();
    const el = elements(page);
    await pick(page, sampleReport);
    await waitIdle(page);
    const imported = await statusOf(page).innerText();
    assert.match(imported, /^5 registros importados de relatorio_empresas\.txt\./);

    // Cancelling the name box ends as cancelling the folder box does; the component hears nothing.
    await el.salvar.click();
    await cancel(await expectNameBox(page, kOffered));
    await answerMessage(page, 'Operação Cancelada!');
    await waitIdle(page);
    assert.deepEqual(filesUnder(world.c), []);
    assert.equal(await el.nomearq.inputValue(), 'C:\\fakepath\\relatorio_empresas.txt');

    // Accepted, the name is the field's, and the click goes on to the folder box.
    await el.salvar.click();
    await expectAccessible(page, 'the name box');
    await ok(await expectNameBox(page, kOffered));
    let folderBox = await expectInputBox(page, { answer: 'C:\\Pelvar' });
    assert.equal(await el.nomearq.inputValue(), kOffered);
    // A folder outside the drives the page maps is never made.
    const outside = path.join(world.root, 'fora');
    await folderBox.getByRole('textbox').fill(outside);
    await folderBox.getByRole('checkbox', { name: 'Criar a pasta, se ela não existir' }).check();
    await ok(folderBox);
    await answerMessage(page, 'Pasta não encontrada!');
    assert.equal(fs.existsSync(outside), false);
    // C:\Pelvar, offered on first use, made on the spot.
    folderBox = await expectInputBox(page, { answer: outside });
    await expectAccessible(page, 'the folder box with its way to make the folder');
    await folderBox.getByRole('textbox').fill('C:\\Pelvar');
    await folderBox.getByRole('checkbox', { name: 'Criar a pasta, se ela não existir' }).check();
    await ok(folderBox);
    await waitIdle(page);
    await expectNoBox(page);
    const written = path.join(world.c, 'Pelvar', kOffered);
    const first = Buffer.concat([importedBytes(world, sampleReport), Buffer.from('\r\n')]);
    assert.ok(fs.readFileSync(written).equals(first), 'the file holds the records, no erro 76');
    // The import's result stays; the save's is added below it, with the records the file holds.
    const said = await statusOf(page).innerText();
    assert.ok(said.startsWith(imported), `the import's result stays: ${said}`);
    assert.ok(said.includes(`${outside} não foi criada`), `the refused folder is named: ${said}`);
    assert.ok(said.includes(`\nRegistros salvos em C:\\Pelvar\\${kOffered}: 5 registros.\n` +
      `No disco: ${fs.realpathSync(written)} (${first.length.toLocaleString('pt-BR')} bytes).`), said);
    assert.equal(await page.locator('details#findings').isVisible(), true, 'the findings stay');

    // The same name again: asked first; Cancelar leaves the file byte for byte.
    await pick(page, sampleReport);
    await waitIdle(page);
    assert.match(await statusOf(page).innerText(), /relatorio_empresas\.txt já tinha sido importado nesta página/);
    // The pick's value takes the accepted name's place, said so; the next save offers the name again.
    assert.equal(await el.nomearq.inputValue(), 'C:\\fakepath\\relatorio_empresas.txt');
    assert.match(await statusOf(page).innerText(),
      new RegExp(`O nome do arquivo passou a ser o do relatório; ${kOffered.replace('.', '\\.')} fica oferecido ao salvar\\.`));
    for (const [answer, after] of [['Cancelar', first],
      ['OK', Buffer.concat([importedBytes(world, sampleReport, sampleReport), Buffer.from('\r\n')])]]) {
      await el.salvar.click();
      if (answer === 'Cancelar') await ok(await expectNameBox(page, kOffered));
      await ok(await expectInputBox(page, { answer: 'C:\\Pelvar\\' }));
      const replace = box(page);
      await replace.getByText(/já existe/).waitFor();
      assert.match(await replace.innerText(), new RegExp(
        `O arquivo C:\\\\Pelvar\\\\${kOffered.replace('.', '\\.')} já existe \\(${first.length.toLocaleString('pt-BR')} ` +
        'bytes, \\d\\d/\\d\\d/\\d{4} \\d\\d:\\d\\d\\)\\. Substituir\\?'));
      assert.deepEqual((await replace.getByRole('button').allInnerTexts()).sort(), ['Cancelar', 'OK']);
      if (answer === 'Cancelar') await expectAccessible(page, 'the box that asks before replacing');
      await replace.getByRole('button', { name: answer, exact: true }).click();
      if (answer === 'Cancelar') await answerMessage(page, 'Operação Cancelada!');
      await waitIdle(page);
      assert.ok(fs.readFileSync(written).equals(after), `after ${answer}`);
    }
    assert.match(await statusOf(page).innerText(), /: 10 registros\.\nNo disco: /);
  });

test('several reports at once: each imported in turn with its own result, one that fails said and passed',
  { timeout: 180_000 }, async (t) => {
    const { world, openTab } = await setUp(t);
    const { page } = await openTab();
    const el = elements(page);
    const sample = fs.readFileSync(sampleReport);
    const reports = ['janeiro.txt', 'vazio.txt', 'fevereiro.txt'].map((name) => path.join(world.reports, name));
    fs.writeFileSync(reports[0], sample);
    fs.writeFileSync(reports[1], '');
    fs.writeFileSync(reports[2], Buffer.concat([sample, sample]));

    await pick(page, reports);
    await waitIdle(page);
    const said = await statusOf(page).innerText();
    assert.match(said, /^5 registros importados de janeiro\.txt\.[^]*\nNenhum registro importado \(0 registros\) de vazio\.txt: [^]*\n10 registros importados de fevereiro\.txt\./);
    assert.match(said, /tem agora 15 registros/);
    assert.equal(await el.buffer.inputValue(), importedText(world, ...reports));
    assert.equal(await page.locator('#picked_name').innerText(), '3 relatórios: janeiro.txt, vazio.txt, fevereiro.txt');
    // The last one's value is the component's, as if it had been picked alone.
    assert.equal(await el.nomearq.inputValue(), 'C:\\fakepath\\fevereiro.txt');

    // The name box offers a name of the day for several.
    await el.salvar.click();
    const offered = await box(page).getByRole('textbox').inputValue();
    assert.match(offered, /^registros-\d{4}-\d\d-\d\d\.txt$/);
    await cancel(box(page));
    await answerMessage(page, 'Operação Cancelada!');
    await waitIdle(page);
  });

test('small things: the picked name beside its button, and Limpar on an empty area says so without a box',
  { timeout: 120_000 }, async (t) => {
    const { openTab } = await setUp(t);
    const { page } = await openTab();
    await page.getByRole('button', { name: 'Limpar registros', exact: true }).click();
    await waitIdle(page);
    await expectNoBox(page);
    assert.equal(await statusOf(page).innerText(), 'A área de registros já está vazia.');

    assert.equal(await page.locator('#picked_name').innerText(), 'Nenhum relatório escolhido');
    await pick(page, sampleReport);
    await waitIdle(page);
    assert.equal(await page.locator('#picked_name').innerText(), 'relatorio_empresas.txt');
    // Typed before a pick, a name gives way to the pick's, said so, and is offered at the save.
    await elements(page).nomearq.fill('empresas.txt');
    await pick(page, sampleReport);
    await waitIdle(page);
    assert.match(await statusOf(page).innerText(), /O nome do arquivo passou a ser o do relatório; empresas\.txt fica oferecido ao salvar\./);
    await elements(page).salvar.click();
    const named = await expectNameBox(page, 'empresas.txt');
    await named.getByRole('button', { name: 'Cancelar', exact: true }).click();
    await answerMessage(page, 'Operação Cancelada!');
    await waitIdle(page);
  });
