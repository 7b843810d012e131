// Two tabs are two pages: each imports its own report at the same time, each
// holds its own box open while the other works, and they share one settings file.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import {
  answerInput, assertSameText, box, elements, expectInputBox, expectNoBox, pick, setUp, waitIdle,
} from './lib/page.mjs';
import { generateReport, importedBytes, importedText } from './lib/server.mjs';

const kPrompt = (name) => [`Nome do Arquivo: ${name}`, '', '', 'Informe o local onde o arquivo será salvo:'];

test('two tabs keep their own records, boxes and files', { timeout: 180_000 }, async (t) => {
  const { world, openTab } = await setUp(t);
  const reports = [generateReport(world, 'primeiro.txt', '3M', 1), generateReport(world, 'segundo.txt', '2M', 2)];
  const [a, b] = [await openTab(), await openTab()];

  await Promise.all([pick(a.page, reports[0]), pick(b.page, reports[1])]);
  await Promise.all([waitIdle(a.page), waitIdle(b.page)]);
  assertSameText(await elements(a.page).buffer.inputValue(), importedText(world, reports[0]), 'the first tab');
  assertSameText(await elements(b.page).buffer.inputValue(), importedText(world, reports[1]), 'the second tab');
  assert.equal(await elements(a.page).nomearq.inputValue(), 'C:\\fakepath\\primeiro.txt');
  assert.equal(await elements(b.page).nomearq.inputValue(), 'C:\\fakepath\\segundo.txt');

  for (const folder of ['a', 'b']) fs.mkdirSync(path.join(world.c, folder));
  // Both boxes open at once; the second tab answers first.
  await elements(a.page).nomearq.fill('a.csv');
  await elements(a.page).salvar.click();
  await expectInputBox(a.page, { promptLines: kPrompt('a.csv'), answer: 'C:\\Pelvar' });
  await elements(b.page).nomearq.fill('b.csv');
  await elements(b.page).salvar.click();
  await answerInput(b.page, 'C:\\b', { promptLines: kPrompt('b.csv'), answer: 'C:\\Pelvar' });
  await waitIdle(b.page);
  await answerInput(a.page, 'C:\\a', { promptLines: kPrompt('a.csv'), answer: 'C:\\Pelvar' });
  await waitIdle(a.page);
  await expectNoBox(a.page);
  await expectNoBox(b.page);

  const crlf = Buffer.from('\r\n');
  assert.ok(fs.readFileSync(path.join(world.c, 'a', 'a.csv')).equals(
    Buffer.concat([importedBytes(world, reports[0]), crlf])), 'the first tab saved its own records');
  assert.ok(fs.readFileSync(path.join(world.c, 'b', 'b.csv')).equals(
    Buffer.concat([importedBytes(world, reports[1]), crlf])), 'the second tab saved its own records');

  // The folder the first tab saved into last is what both offer now; the first
  // tab's file is there already, and is replaced once the tab says so.
  for (const tab of [b, a]) {
    await elements(tab.page).salvar.click();
    await answerInput(tab.page, 'C:\\a\\', { answer: 'C:\\a\\' });
    if (tab === a) {
      await box(a.page).getByText(/^O arquivo C:\\a\\a\.csv já existe/).waitFor();
      await box(a.page).getByRole('button', { name: 'OK', exact: true }).click();
    }
    await waitIdle(tab.page);
  }
  assert.ok(fs.readFileSync(path.join(world.c, 'a', 'b.csv')).equals(
    Buffer.concat([importedBytes(world, reports[1]), crlf])));
});
