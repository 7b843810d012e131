// "Baixar planilha": the table of the page's imports, as a file to keep, is
// byte for byte what varzel table writes for the same reports.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import { test } from 'node:test';
import { openRecordsText, pick, setUp, waitIdle } from './lib/page.mjs';
import { sampleReport } from './lib/server.mjs';

// The moment a workbook records, the same for the page host and the command.
const kEpoch = { SOURCE_DATE_EPOCH: '1700000000' };

function tableBytes(world, format, ...reports) {
  const run = spawnSync(world.varzel, ['table', '--format', format, ...reports], {
    env: { ...world.env, ...kEpoch },
    maxBuffer: 2 ** 32,
    timeout: 120_000,
  });
  if (run.status !== 0) throw new Error(`varzel table ${reports.join(' ')}: status ${run.status}: ${run.stderr}`);
  return run.stdout;
}

async function download(page, format) {
  const [file] = await Promise.all([page.waitForEvent('download'), page.click(`#btn_planilha_${format}`)]);
  assert.equal(file.suggestedFilename(), `empresas.${format}`);
  return fs.readFileSync(await file.path());
}

test('the page offers the table of its imports in CSV and XLSX, as varzel table writes it',
  { timeout: 120_000 }, async (t) => {
    const { world, openTab } = await setUp(t, { env: kEpoch, browser: { acceptDownloads: true } });
    const { page } = await openTab();
    assert.match(await page.locator('#planilha_nota').innerText(), /texto digitado/);

    await pick(page, sampleReport);
    await waitIdle(page);
    // Text typed into the records is not in the table.
    await openRecordsText(page);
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
    assert.ok((await download(page, 'csv')).equals(whole.subarray(0, whole.indexOf('\r\n') + 2)),
      'the table after clearing holds its header only');
    await pick(page, sampleReport);
    await waitIdle(page);
    assert.ok((await download(page, 'csv')).equals(whole), 'the table after clearing and importing again');
  });
