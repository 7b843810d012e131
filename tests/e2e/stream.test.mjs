// An import's records streamed to the page while the import runs: the text
// area ends holding exactly what varzel import prints, the grid shows rows
// before the last record has come, and a stream that comes short is told as
// such and never taken for the records.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { assertSameText, elements, pick, setUp, waitIdle } from './lib/page.mjs';
import { generateReport, importedText } from './lib/server.mjs';

// Runs in the page before its own script: counts the pieces the records'
// reader takes, and holds every read after the first until the grid has drawn
// its first row, noting whether the stream had ended by then.
function holdStreamUntilRows() {
  const seen = { pieces: 0, ended: false, rowsBeforeEnd: null };
  window.streamSeen = seen;
  let rowsDrawn;
  const drawn = new Promise((resolve) => { rowsDrawn = resolve; });
  new MutationObserver(() => {
    if (seen.rowsBeforeEnd !== null || !document.querySelector('[role="grid"] [role="row"][aria-rowindex="2"]')) return;
    seen.rowsBeforeEnd = !seen.ended && seen.pieces > 0;
    rowsDrawn();
  }).observe(document, { childList: true, subtree: true });
  const read = ReadableStreamDefaultReader.prototype.read;
  ReadableStreamDefaultReader.prototype.read = async function held() {
    // Bounded, so that a grid drawn only after the end fails the test, not hangs it.
    if (seen.pieces > 0) await Promise.race([drawn, new Promise((resolve) => setTimeout(resolve, 20_000))]);
    const result = await read.call(this);
    if (result.done) seen.ended = true;
    else seen.pieces += 1;
    return result;
  };
}

test('the records stream in many pieces: the text area exact, the grid drawn before the last piece',
  { timeout: 300_000 }, async (t) => {
    const { world, openTab } = await setUp(t);
    // About 11 MB of records: some ten of the host's pieces, which the browser
    // may join as its reads are held.
    const report = generateReport(world, 'fluxo.txt', '40M', 5);
    const { page } = await openTab({ initScript: holdStreamUntilRows });
    await pick(page, report);
    await waitIdle(page, 120_000);
    assertSameText(await elements(page).buffer.inputValue(), importedText(world, report), 'txt_buffer');
    const seen = await page.evaluate(() => window.streamSeen);
    assert.ok(seen.pieces > 1, `${seen.pieces} pieces`);
    assert.equal(seen.ended, true);
    assert.equal(seen.rowsBeforeEnd, true, 'the grid drew its first row before the stream ended');
  });

test('a stream that comes short is told, and the text area stays as it was', { timeout: 300_000 }, async (t) => {
  const { world, openTab } = await setUp(t);
  const report = generateReport(world, 'curto.txt', '2M', 6);
  const { page } = await openTab();
  const el = elements(page);
  // The records' response ends half way, cleanly: only the length tells.
  await page.route('**/records', async (route) => {
    const whole = await (await route.fetch()).body();
    await route.fulfill({ status: 200, contentType: 'application/octet-stream', body: whole.subarray(0, whole.length >> 1) });
  });
  await pick(page, report);
  await waitIdle(page, 120_000);
  assert.equal(await el.buffer.inputValue(), '', 'no part of the records passes for them');
  const status = page.locator('#status');
  assert.match(await status.textContent(), /Os registros não chegaram inteiros ao navegador/);
  assert.equal(await status.getAttribute('data-tone'), 'bad');
  // The host is told what the text area holds with the next import: its records once.
  await page.unroute('**/records');
  await pick(page, report);
  await waitIdle(page, 120_000);
  assertSameText(await el.buffer.inputValue(), importedText(world, report), 'txt_buffer after the next import');
});

test('records that can be had neither streamed nor fetched are told, and the page takes the next import',
  { timeout: 300_000 }, async (t) => {
    const { world, openTab } = await setUp(t);
    const report = generateReport(world, 'recusado.txt', '2M', 7);
    const { page } = await openTab();
    const el = elements(page);
    // No reader reaches the host, so the records come apart from the reply, and
    // that fetch is refused as an overloaded server would refuse it.
    await page.route('**/records', (route) => route.abort());
    await page.route('**/value?*', (route) => route.fulfill({ status: 500, body: '' }));
    await pick(page, report);
    await waitIdle(page, 120_000);
    assert.equal(await el.buffer.inputValue(), '', 'no records pass for them');
    assert.match(await page.locator('#status').textContent(), /O servidor falhou ao atender o pedido/);
    // The event went to its end on the host: the next one is not refused as one
    // still running, and its records come once.
    await page.unroute('**/records');
    await page.unroute('**/value?*');
    await pick(page, report);
    await waitIdle(page, 120_000);
    assertSameText(await el.buffer.inputValue(), importedText(world, report), 'txt_buffer after the next import');
  });
