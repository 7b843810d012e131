// Bad input from the browser's side: a client that goes away during an upload
// or an import, events and answers that come at the wrong time, bodies of the
// wrong shape or size. Each is refused or handled at once; no staged file stays
// behind, and the page (or the next one) goes on working.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import {
  answerInput, answerMessage, assertSameText, box, elements, expectInputBox, expectMessage, expectNoBox, jsonOf, pick,
  requestsCarrying, setUp, waitIdle,
} from './lib/page.mjs';
import { replayable, send } from './lib/replay.mjs';
import { filesUnder, generateReport, importedText, sampleReport } from './lib/server.mjs';
import { goneWithin, networkControl, stagedFileOf } from './lib/staging.mjs';

const kSampleValue = 'C:\\fakepath\\relatorio_empresas.txt';
const isClientError = (status) => status >= 400 && status < 500;

// Keeps every XMLHttpRequest that sends a file, so a test can abort it.
function keepUploads() {
  const uploads = [];
  window.varzelTestUploads = uploads;
  const { send: original } = XMLHttpRequest.prototype;
  XMLHttpRequest.prototype.send = function send(body) {
    if (body instanceof Blob) uploads.push(this);
    return original.call(this, body);
  };
}

// A report of `bytes` zeros that takes no room on disk.
function sparseFile(world, name, bytes) {
  const file = path.join(world.reports, name);
  fs.writeFileSync(file, '');
  fs.truncateSync(file, bytes);
  return file;
}

// Once a page has settled after a failure: idle, any box it showed answered.
async function settle(page) {
  const dialog = box(page);
  await Promise.race([
    dialog.waitFor({ state: 'visible', timeout: 30_000 }),
    page.locator('body[data-state="idle"]').waitFor({ state: 'attached', timeout: 30_000 }),
  ]);
  if (await dialog.count()) await dialog.getByRole('button', { name: 'OK', exact: true }).click();
  await waitIdle(page);
  await expectNoBox(page);
}

// Picks the sample; the text area then holds the records of `earlier` reports
// and the sample's, as `varzel import` prints them for the same reports.
async function expectSampleWorks(world, page, earlier = []) {
  await pick(page, sampleReport);
  await waitIdle(page);
  await expectNoBox(page);
  assertSameText(await elements(page).buffer.inputValue(), importedText(world, ...earlier, sampleReport), 'txt_buffer');
}

test('a client that goes away during an upload leaves no staged file, and the host goes on working',
  { timeout: 240_000 }, async (t) => {
    const ways = [
      {
        how: 'the page aborts its upload, and goes on working',
        disconnect: (page) => page.evaluate(() => {
          const upload = window.varzelTestUploads.at(-1);
          if (!upload) throw new Error('the page sent no file with XMLHttpRequest');
          upload.abort();
        }),
        async after(world, page) {
          await settle(page);
          await expectSampleWorks(world, page);
        },
      },
      {
        how: 'the tab is closed, and a new one works',
        disconnect: (page) => page.close(),
        async after(world, page, openTab) {
          await expectSampleWorks(world, (await openTab()).page);
        },
      },
    ];
    for (const way of ways) {
      await t.test(way.how, async (t) => {
        const { world, server, browser, openTab } = await setUp(t);
        const big = sparseFile(world, 'grande.txt', 256e6);
        const tab = await openTab({ initScript: keepUploads });
        const network = await networkControl(browser.context, tab.page);
        await network.set({ uploadBytesPerSecond: 4e6 });

        await pick(tab.page, big);
        const staged = await stagedFileOf(server.pid, { ignore: [world.settingsFile] });
        assert.equal(fs.statSync(path.dirname(staged)).mode & 0o777, 0o700, `${staged} is in a private folder`);
        assert.equal(await tab.page.locator('#upload_progress').isVisible(), true, 'the upload shows its progress');
        await way.disconnect(tab.page);

        assert.equal(await goneWithin(staged, 15_000), true, `${staged} is deleted when its upload breaks off`);
        if (!tab.page.isClosed()) await network.set({});
        await way.after(world, tab.page, openTab);
      });
    }
  });

test('a tab closed during an import or after it: its page goes, with its staged file', { timeout: 240_000 },
  async (t) => {
    // On one thread, and large enough, that its import lasts well past the first
    // progress reply on any machine.
    const { world, server, browser, openTab } = await setUp(t, { env: { BRUMO01_THREADS: '1' } });
    const cases = [
      { when: 'during the import', name: 'grande.txt', size: '300M', uploadBytesPerSecond: 100e6 },
      { when: 'once idle', name: 'medio.txt', size: '4M', uploadBytesPerSecond: 2e6 },
    ];
    for (const c of cases) {
      await t.test(c.when, async () => {
        const report = generateReport(world, c.name, c.size, 3);
        const tab = await openTab();
        // Slowed just enough for the staged file to be seen while it is written.
        const network = await networkControl(browser.context, tab.page);
        await network.set({ uploadBytesPerSecond: c.uploadBytesPerSecond });
        await pick(tab.page, report);
        const staged = await stagedFileOf(server.pid, { ignore: [world.settingsFile] });
        if (c.when === 'during the import') {
          // The staged file is seen as its upload begins, and the upload alone may
          // take longer than any fixed wait on a loaded machine: the import's
          // progress is awaited from the moment its event has gone.
          const uploaded = Date.now() + 180_000;
          while (requestsCarrying(tab, `C:\\fakepath\\${c.name}`).length === 0) {
            assert.ok(Date.now() < uploaded, 'the import\'s event went within 3 minutes of its upload');
            await new Promise((resolve) => setTimeout(resolve, 50));
          }
          await tab.page.locator('#import_progress').waitFor({ state: 'visible', timeout: 30_000 });
        } else {
          await waitIdle(tab.page);
          assert.ok(fs.readFileSync(staged).equals(fs.readFileSync(report)), 'the staged copy is the picked file');
        }
        const event = await replayable(requestsCarrying(tab, `C:\\fakepath\\${c.name}`)[0]);
        await tab.page.close({ runBeforeUnload: true });

        assert.equal(await goneWithin(staged, 60_000), true, `${staged} goes with its page`);
        const response = await send(server.port, event);
        t.diagnostic(`an event for a page that has gone: ${response.status}`);
        assert.ok(isClientError(response.status), `an event for a page that has gone: ${response.status}`);
      });
    }
    // The server goes on serving new pages.
    const tab = await openTab();
    await expectSampleWorks(world, tab.page);
  });

test('events and answers at the wrong time are refused, and the boxes in the page are not disturbed',
  { timeout: 180_000 }, async (t) => {
    const { world, server, openTab } = await setUp(t);
    const tab = await openTab();
    const { page } = tab;
    fs.mkdirSync(path.join(world.c, 'saida'));
    await pick(page, sampleReport);
    await waitIdle(page);
    const refuse = async (what, captured) => {
      assert.ok(captured, `the page's request for ${what} was seen`);
      const response = await send(server.port, await replayable(captured));
      t.diagnostic(`${what}: ${response.status}`);
      assert.ok(isClientError(response.status), `${what}: ${response.status}`);
    };

    await elements(page).nomearq.fill('duplo.csv');
    await elements(page).salvar.click();
    await expectInputBox(page, { answer: 'C:\\Pelvar' });
    await refuse('the click of the save button while a box is open', requestsCarrying(tab, 'duplo.csv')[0]);
    await refuse('the change of the file input while a box is open', requestsCarrying(tab, kSampleValue)[0]);

    await answerInput(page, 'C:\\naoexiste', { answer: 'C:\\Pelvar' });
    await expectMessage(page, 'Pasta não encontrada!');
    // The answer to the first box, again, while the second is open.
    await refuse('an answer to a box already answered', requestsCarrying(tab, 'C:\\naoexiste')[0]);
    await answerMessage(page, 'Pasta não encontrada!');
    await answerInput(page, 'C:\\saida', { answer: 'C:\\naoexiste' });
    await waitIdle(page);
    const written = path.join(world.c, 'saida', 'duplo.csv');
    assert.ok(fs.existsSync(written), 'the boxes still answer the event they belong to');

    fs.rmSync(written);
    await refuse('an answer when no box is open', requestsCarrying(tab, 'C:\\saida')[0]);
    assert.deepEqual(filesUnder(world.c), [], 'the refused answer wrote nothing');

    await elements(page).salvar.click();
    await expectInputBox(page, { answer: 'C:\\saida\\' });
    await box(page).getByRole('button', { name: 'Cancelar', exact: true }).click();
    await answerMessage(page, 'Operação Cancelada!');
    await waitIdle(page);
  });

test('event bodies of the wrong shape or size are refused, and the page goes on working', { timeout: 180_000 },
  async (t) => {
    const { world, server, openTab } = await setUp(t);
    const tab = await openTab();
    await pick(tab.page, sampleReport);
    await waitIdle(tab.page);
    const event = await replayable(requestsCarrying(tab, kSampleValue)[0]);
    // The upload is the one request whose body is the file itself.
    const sampleSize = fs.statSync(sampleReport).size;
    const upload = await replayable(tab.requests.find(
      (r) => r.method !== 'GET' && jsonOf(r.body) === undefined && (r.body === null || r.body.length === sampleSize)));

    const cases = [
      ['an event that is not JSON', event, { body: Buffer.from('{"FUpld_varzel": ') }],
      ['an event of another shape', event, { body: Buffer.from('[1, 2, 3]') }],
      ['an event claiming a terabyte', event, { declaredLength: 1e12 }, 413],
      ['an upload claiming a terabyte', upload, { declaredLength: 1e12 }, 413],
      ['an event without a length', event, { chunked: true }],
      ['an upload without a length', upload, { chunked: true }],
      ['a compressed event', event, { headers: { ...event.headers, 'content-encoding': 'gzip' } }],
      ['a compressed upload', upload, { headers: { ...upload.headers, 'content-encoding': 'gzip' } }],
    ];
    for (const [what, request, change, status] of cases) {
      const response = await send(server.port, { ...request, ...change });
      t.diagnostic(`${what}: ${response.status}`);
      if (status) assert.equal(response.status, status, what);
      else assert.ok(isClientError(response.status), `${what}: ${response.status}`);
    }
    await expectSampleWorks(world, tab.page, [sampleReport]);
  });
