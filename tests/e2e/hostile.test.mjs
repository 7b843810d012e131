// The page host under hostile load: while one tab imports a report and saves it
// as a person does, other clients on the machine send what a hostile or broken
// client would: no token or a wrong one, a foreign Host or Origin, huge heads,
// huge and length-less bodies, malformed JSON, pages that do not exist, answers
// for boxes that are not open, uploads cut off half-way, and a flood of events
// from every page the server still has room for. Each request gets its status,
// the server stays up, and the tab's job comes out whole. The load is bounded:
// a fixed number of requests in each of a fixed number of rounds.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import net from 'node:net';
import path from 'node:path';
import { test } from 'node:test';
import { answerInput, assertSameText, elements, expectNoBox, pick, setUp, waitIdle } from './lib/page.mjs';
import { send } from './lib/replay.mjs';
import { filesUnder, generateReport, importedBytes, importedText } from './lib/server.mjs';

const kRounds = 3;
const kFloodEvents = 40;
const kRawTimeoutMs = 10_000;

// Sends raw bytes on a connection of its own; resolves with the status of the
// answer, or 0 when the connection ended without one. `cutAfter` sends that
// many bytes and then breaks the connection off.
function raw(port, bytes, { cutAfter } = {}) {
  return new Promise((resolve) => {
    const socket = net.connect(port, '127.0.0.1');
    let received = '';
    const done = () => resolve(Number(/^HTTP\/1\.1 (\d{3}) /.exec(received)?.[1] ?? 0));
    socket.setTimeout(kRawTimeoutMs, () => socket.destroy());
    socket.on('data', (chunk) => { received += chunk.toString('latin1'); });
    socket.on('error', () => {});
    socket.on('close', done);
    if (cutAfter === undefined) {
      socket.write(bytes);
    } else {
      socket.write(bytes.subarray(0, cutAfter), () => setTimeout(() => socket.destroy(), 50));
    }
  });
}

// Runs `jobs` (functions returning promises) at most `width` at a time.
async function inBatches(jobs, width = 16) {
  const results = [];
  for (let i = 0; i < jobs.length; i += width) {
    results.push(...await Promise.all(jobs.slice(i, i + width).map((job) => job())));
  }
  return results;
}

test('under hostile load every request gets its status and a page that behaves does its whole job',
  { timeout: 300_000 }, async (t) => {
    const { world, server, openTab } = await setUp(t);
    const report = generateReport(world, 'grande.txt', '30M', 4);
    fs.mkdirSync(path.join(world.c, 'saida'));
    const tab = await openTab();
    const own = `127.0.0.1:${server.port}`;
    const token = server.token;
    const wrongToken = (token[0] === '0' ? '1' : '0') + token.slice(1);
    const headers = { origin: server.origin, 'x-varzel-token': token, 'content-type': 'application/json' };
    const post = (urlPath, body = '{}', change = {}) => send(server.port, {
      method: 'POST', path: urlPath, host: own, headers, body: Buffer.from(body), ...change,
    });
    const withHeader = (name, value) => {
      const changed = { ...headers };
      if (value === undefined) delete changed[name];
      else changed[name] = value;
      return { headers: changed };
    };
    const head = (urlPath, extra = '') => `POST ${urlPath} HTTP/1.1\r\nHost: ${own}\r\nOrigin: ${server.origin}\r\n` +
      `X-Varzel-Token: ${token}\r\n${extra}`;

    // What was sent, by kind, and every status that was not the one expected.
    const sent = new Map();
    const wrong = [];
    const expect = async (kind, wanted, request) => {
      const status = await request();
      sent.set(kind, (sent.get(kind) ?? 0) + 1);
      if (!(Array.isArray(wanted) ? wanted : [wanted]).includes(status)) wrong.push(`${kind}: ${status}`);
      return status;
    };

    // Pages of the hostile clients' own, through the API, as many as there is room for.
    const openPage = async () => {
      const response = await post('/api/pages');
      return response.status === 201 ? JSON.parse(response.body.toString()).page : null;
    };

    // The tab that behaves: a whole import, checked, then a save, checked on disk,
    // begun before the load and going on while it runs.
    let behavingDone = false;
    const behaving = (async () => {
      try {
        await pick(tab.page, report);
        await waitIdle(tab.page, 120_000);
        await expectNoBox(tab.page);
        assertSameText(await elements(tab.page).buffer.inputValue(), importedText(world, report), 'txt_buffer');
        await elements(tab.page).nomearq.fill('saida.csv');
        await elements(tab.page).salvar.click();
        await answerInput(tab.page, 'C:\\saida', { answer: 'C:\\Pelvar' });
        await waitIdle(tab.page, 120_000);
        await expectNoBox(tab.page);
        const written = fs.readFileSync(path.join(world.c, 'saida', 'saida.csv'));
        assert.ok(written.equals(Buffer.concat([importedBytes(world, report), Buffer.from('\r\n')])),
          'the saved file holds the records and CR LF');
      } finally {
        behavingDone = true;
      }
    })();
    // The tab's page, once its upload names it.
    let tabPage;
    for (let i = 0; i < 400 && !tabPage; i += 1) {
      tabPage = tab.requests.map((r) => /^\/api\/pages\/([0-9a-f]{32})\//.exec(r.url.pathname)?.[1]).find(Boolean);
      if (!tabPage) await new Promise((resolve) => setTimeout(resolve, 25));
    }
    assert.ok(tabPage, 'the tab made its requests');

    const answers = await openPage();
    const uploads = await openPage();
    const flood = [];
    for (let page = await openPage(); page !== null; page = await openPage()) flood.push(page);
    assert.ok(answers && uploads && flood.length > 0, 'the server had room for the hostile pages');
    const gone = '0123456789abcdef0123456789abcdef';
    const tabBase = `/api/pages/${tabPage}`;

    const round = async () => {
      const jobs = [];
      const add = (kind, wanted, request) => jobs.push(() => expect(kind, wanted, request));
      // Without the right token, for a foreign Host, from a foreign Origin: refused
      // before they reach the tab's page.
      for (const target of [`${tabBase}/events`, `${tabBase}/wait`, `${tabBase}/heartbeat`,
        `${tabBase}/value?element=txt_buffer`, `${tabBase}/upload?name=x&size=1&slices=1`,
        `${tabBase}/slice?upload=1&index=0`, `${tabBase}/close`, '/api/pages']) {
        add('no token', 403, async () => (await post(target, '{}', withHeader('x-varzel-token'))).status);
        add('a wrong token', 403, async () => (await post(target, '{}', withHeader('x-varzel-token', wrongToken))).status);
        add('a foreign Host', 403, async () => (await post(target, '{}', { host: `evil.example:${server.port}` })).status);
        add('a foreign Origin', 403, async () => (await post(target, '{}', withHeader('origin', 'http://evil.example'))).status);
      }
      // Heads past the bound, many lines or one long one: 400 before any handler.
      const filler = Array.from({ length: 200 }, (_, i) => `X-Filler-${i}: ${'x'.repeat(1000)}\r\n`).join('');
      for (let i = 0; i < 4; i += 1) {
        add('a head of 200 KB', 400, () => raw(server.port, Buffer.from(`GET / HTTP/1.1\r\nHost: ${own}\r\n${filler}\r\n`)));
        add('a header line of 20 KB', 400, () => raw(server.port,
          Buffer.from(`GET / HTTP/1.1\r\nHost: ${own}\r\nX-Long: ${'y'.repeat(20000)}\r\n\r\n`)));
      }
      // Bodies too large for their route, or without a length.
      add('an event claiming a terabyte', 413, () => raw(server.port,
        Buffer.from(`${head(`${tabBase}/events`)}Content-Length: 1000000000000\r\n\r\n`)));
      add('a slice claiming a terabyte', 413, () => raw(server.port,
        Buffer.from(`${head(`/api/pages/${uploads}/slice?upload=1&index=0`)}Content-Length: 1000000000000\r\n\r\n`)));
      add('an upload declared at 10 TB', 413, async () => (await post(
        `/api/pages/${uploads}/upload?name=x&size=10000000000000&slices=1`)).status);
      add('a heartbeat with 200 KB of body', 413, async () => (await post(
        `/api/pages/${answers}/heartbeat`, 'z'.repeat(200_000))).status);
      add('an event without a length', 411, async () => (await post(`${tabBase}/events`, '{}', { chunked: true })).status);
      add('a post without a body or a length', 411, () => raw(server.port, Buffer.from(`${head(`${tabBase}/events`)}\r\n`)));
      // Malformed bodies on a page of the hostile clients.
      for (const body of ['{', 'null', '[1,2]', '{"source":1,"event":"click"}', '{"source":"btn_salvar"}',
        '{"source":"test","event":"click","values":{"txt_buffer":7}}',
        Buffer.concat([Buffer.from('{"source":"'), Buffer.from([0xff, 0xfe]), Buffer.from('","event":"click"}')]),
        `${'['.repeat(100_000)}${']'.repeat(100_000)}`]) {
        add('a malformed event', 400, async () => (await post(`/api/pages/${answers}/events`, body)).status);
      }
      for (const body of ['{}', '{"box":-1}', '{"box":"1"}', '{"box":1,"text":2}']) {
        add('a malformed answer', 400, async () => (await post(`/api/pages/${answers}/answer`, body)).status);
      }
      // Pages that do not exist: gone, or no route at all.
      for (const route of ['events', 'answer', 'wait', 'heartbeat', 'value?element=txt_buffer',
        'upload?name=x&size=1&slices=1', 'slice?upload=1&index=0']) {
        add('a page that does not exist', 410, async () => (await post(`/api/pages/${gone}/${route}`,
          route === 'answer' ? '{"box":1}' : '{"source":"test","event":"click"}')).status);
      }
      add('a page id of the wrong form', 404, async () => (await post('/api/pages/not-a-page/events')).status);
      add('another page past the bound', 503, async () => (await post('/api/pages')).status);
      // Answers for boxes that are not open.
      add('an answer for no open box', 409, async () => (await post(`/api/pages/${answers}/answer`,
        '{"box":1,"text":"C:\\\\x"}')).status);
      add('an answer for a box of another page', 409, async () => (await post(`/api/pages/${answers}/answer`,
        '{"box":99999999999,"text":""}')).status);
      await inBatches(jobs);

      // Uploads cut off half-way: the upload fails, and the page takes events again.
      for (let i = 0; i < 3; i += 1) {
        await expect('an upload declared', 200, async () => {
          const begun = await post(`/api/pages/${uploads}/upload?name=cortado.txt&size=8000000&slices=2`);
          const { upload, slice_bytes: bytes } = JSON.parse(begun.body.toString());
          const slice = (index) => `/api/pages/${uploads}/slice?upload=${upload}&index=${index}`;
          const first = await post(slice(0), 'a'.repeat(bytes), withHeader('content-type', 'application/octet-stream'));
          assert.equal(first.status, 200, 'the first slice arrives whole');
          await raw(server.port, Buffer.concat([
            Buffer.from(`${head(slice(1))}Content-Length: ${bytes}\r\n\r\n`), Buffer.alloc(bytes, 'b')]),
          { cutAfter: 1_000_000 });
          sent.set('a slice cut off half-way', (sent.get('a slice cut off half-way') ?? 0) + 1);
          return begun.status;
        });
        let status = 0;
        for (let tries = 0; tries < 100 && status !== 200; tries += 1) {
          status = (await post(`/api/pages/${uploads}/events`, '{"source":"test","event":"click"}')).status;
          if (status !== 200) await new Promise((resolve) => setTimeout(resolve, 50));
        }
        assert.equal(status, 200, 'a page whose upload was cut off takes events again');
      }

      // A flood of events from every other page at once: each is done, or refused
      // while that page's earlier one runs or its box is open.
      const floodJobs = [];
      for (const page of flood) {
        for (let i = 0; i < kFloodEvents; i += 1) {
          const source = i % 10 === 0 ? 'btn_salvar' : 'test';
          floodJobs.push(() => expect('a flooding event', [200, 409], async () => {
            const response = await post(`/api/pages/${page}/events`,
              JSON.stringify({ source, event: 'click', values: { txt_nomearq: `f${i}.csv` } }));
            if (response.status !== 200) return response.status;
            // A folder box the flood opened is cancelled, and its message answered.
            let reply = JSON.parse(response.body.toString());
            for (let k = 0; k < 20 && reply.state !== 'done'; k += 1) {
              const next = reply.state === 'box'
                ? await post(`/api/pages/${page}/answer`, JSON.stringify({ box: reply.box.id, text: '' }))
                : await post(`/api/pages/${page}/wait`);
              if (next.status !== 200) return next.status;
              reply = JSON.parse(next.body.toString());
            }
            return reply.state === 'done' ? 200 : 0;
          }));
        }
      }
      await inBatches(floodJobs, flood.length * 8);
    };

    for (let i = 0; i < kRounds; i += 1) await round();
    const overlapped = !behavingDone;
    await behaving;

    const total = [...sent.values()].reduce((a, b) => a + b, 0);
    t.diagnostic(`${kRounds} rounds (the tab's job ${overlapped ? 'outlasted them' : 'ran during them'}), ` +
      `${total} hostile requests: ${[...sent].map(([k, n]) => `${k} ${n}`).join(', ')}`);
    assert.deepEqual(wrong, [], 'every hostile request got its status');

    // Still up, still with room once the hostile pages go, and with nothing of
    // theirs left on disk: the one staged file is the tab's report.
    for (const page of [answers, uploads, ...flood]) {
      assert.equal((await post(`/api/pages/${page}/close`)).status, 204);
    }
    assert.equal((await send(server.port, { method: 'GET', path: '/', host: own, headers: {} })).status, 200);
    const another = await openPage();
    assert.ok(another, 'a new page opens');
    assert.equal((await post(`/api/pages/${another}/close`)).status, 204);
    const staged = filesUnder(world.tmp).filter((file) => /\/upload-\d+$/.test(file));
    let left = staged;
    for (let i = 0; i < 100 && left.length > 1; i += 1) {
      await new Promise((resolve) => setTimeout(resolve, 50));
      left = filesUnder(world.tmp).filter((file) => /\/upload-\d+$/.test(file));
    }
    assert.deepEqual(left.map((file) => fs.statSync(file).size), [fs.statSync(report).size],
      'the staged files left are the tab\'s report alone');
    assert.doesNotMatch(server.stderr(), / failed/, 'no request failed inside the server');
  });
