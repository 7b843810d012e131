// The page's own requests, replayed from outside the browser with one thing
// changed: a missing or wrong token, a foreign Host, a foreign Origin. Each is
// refused with 403, and every answer carries the security headers and no CORS.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { answerInput, elements, expectNoBox, pick, requestsCarrying, setUp, waitIdle } from './lib/page.mjs';
import { replayable, send } from './lib/replay.mjs';
import { generateReport, sampleReport } from './lib/server.mjs';

const kSecurityHeaders = {
  'content-security-policy': "default-src 'self'; frame-ancestors 'none'",
  'x-content-type-options': 'nosniff',
  'referrer-policy': 'no-referrer',
  'cache-control': 'no-store',
};

function checkHeaders(what, response) {
  for (const [name, value] of Object.entries(kSecurityHeaders)) {
    assert.equal(response.headers[name], value, `${what}: ${name}`);
  }
  const cors = Object.keys(response.headers).filter((name) => name.startsWith('access-control-'));
  assert.deepEqual(cors, [], `${what}: no CORS headers`);
}

const isChanging = (method) => !['GET', 'HEAD'].includes(method);

test('requests without the right token, for a foreign Host or from a foreign Origin get 403', { timeout: 180_000 },
  async (t) => {
    const { world, server, openTab } = await setUp(t);
    const tab = await openTab();
    // A whole job, so that the page makes every kind of request it has.
    fs.mkdirSync(path.join(world.c, 'saida'));
    await pick(tab.page, sampleReport);
    await waitIdle(tab.page);
    await elements(tab.page).nomearq.fill('saida.csv');
    await elements(tab.page).salvar.click();
    await answerInput(tab.page, 'C:\\saida', { answer: 'C:\\Pelvar' });
    await waitIdle(tab.page);

    const all = [];
    for (const captured of tab.requests) all.push(await replayable(captured));
    const own = `127.0.0.1:${server.port}`;
    const seen = new Set();
    const distinct = all.filter((r) => {
      const key = `${r.method} ${r.path}`;
      return !seen.has(key) && seen.add(key);
    });
    const withToken = distinct.filter((r) => 'x-varzel-token' in r.headers);
    const markup = distinct.filter((r) => !('x-varzel-token' in r.headers));
    assert.ok(withToken.length > 0, 'the page sends its token');
    for (const r of all) {
      assert.equal(r.host, own, `${r.method} ${r.path} goes to the page's own address`);
      if ('x-varzel-token' in r.headers) assert.equal(r.headers['x-varzel-token'], server.token);
      else assert.ok(!isChanging(r.method), `${r.method} ${r.path} changes state without the token`);
    }

    // The static markup needs no token; as the page fetched it, so it comes again.
    for (const r of markup) {
      for (const host of [own, `localhost:${server.port}`]) {
        const response = await send(server.port, { ...r, host });
        assert.equal(response.status, 200, `${r.method} ${r.path} for ${host}`);
        checkHeaders(`${r.method} ${r.path}`, response);
      }
    }
    // Replayed as the page sent it, a request with data is accepted: what
    // follows is refused for the one thing changed.
    const control = withToken[0];
    const accepted = await send(server.port, { ...control, host: own });
    assert.notEqual(accepted.status, 403, `${control.method} ${control.path} replayed unchanged`);
    checkHeaders(`${control.method} ${control.path} replayed`, accepted);

    const token = server.token;
    const withHeaders = (r, change) => {
      const headers = { ...r.headers };
      change(headers);
      return { ...r, host: own, headers };
    };
    const everyRequest = [
      ['without the token', (r) => withHeaders(r, (h) => delete h['x-varzel-token'])],
      ['with a token one digit off', (r) => withHeaders(r, (h) => {
        h['x-varzel-token'] = (token[0] === '0' ? '1' : '0') + token.slice(1);
      })],
      ['with half the token', (r) => withHeaders(r, (h) => { h['x-varzel-token'] = token.slice(0, 32); })],
      ['with an empty token', (r) => withHeaders(r, (h) => { h['x-varzel-token'] = ''; })],
      ['with the token and more', (r) => withHeaders(r, (h) => { h['x-varzel-token'] = `${token}0`; })],
      ['for a foreign Host', (r) => ({ ...r, host: `evil.example:${server.port}` })],
      ['for the loopback address on another port', (r) => ({ ...r, host: `127.0.0.1:${server.port + 1}` })],
      ['for a Host without the port', (r) => ({ ...r, host: '127.0.0.1' })],
    ];
    const changingRequest = [
      ['from a foreign Origin', (r) => withHeaders(r, (h) => { h.origin = 'http://evil.example'; })],
      ['from the page\'s address on another port', (r) => withHeaders(r, (h) => {
        h.origin = `http://127.0.0.1:${server.port + 1}`;
      })],
      ['from an opaque Origin', (r) => withHeaders(r, (h) => { h.origin = 'null'; })],
      ['cross-site, without an Origin', (r) => withHeaders(r, (h) => {
        delete h.origin;
        h['sec-fetch-site'] = 'cross-site';
      })],
      ['same-site, without an Origin', (r) => withHeaders(r, (h) => {
        delete h.origin;
        h['sec-fetch-site'] = 'same-site';
      })],
    ];

    for (const r of withToken) {
      const variants = isChanging(r.method) ? [...everyRequest, ...changingRequest] : everyRequest;
      for (const [how, change] of variants) {
        const what = `${r.method} ${r.path} ${how}`;
        const response = await send(server.port, change(r));
        assert.equal(response.status, 403, what);
        checkHeaders(what, response);
      }
    }
    for (const r of markup) {
      const what = `${r.method} ${r.path} for a foreign Host`;
      const response = await send(server.port, { ...r, host: `evil.example:${server.port}` });
      assert.equal(response.status, 403, what);
      checkHeaders(what, response);
    }
    // No preflight is ever answered.
    for (const r of distinct) {
      const what = `OPTIONS ${r.path}`;
      const response = await send(server.port, {
        method: 'OPTIONS',
        path: r.path,
        host: own,
        headers: { origin: 'http://evil.example', 'access-control-request-method': 'POST' },
      });
      assert.equal(response.status, 403, what);
      checkHeaders(what, response);
    }

    // Nothing refused reached the page: it still works.
    await pick(tab.page, generateReport(world, 'depois.txt', '20K', 5));
    await waitIdle(tab.page);
    assert.equal(await elements(tab.page).nomearq.inputValue(), 'C:\\fakepath\\depois.txt');
  });

// sendBeacon cannot set a header, so the page's unload beacon carries the token
// in its body; the browser hides the beacon of a closing page from playwright,
// so it is built here as the page script sends it.
test('the unload beacon closes its page only with the right token, from the page\'s own origin',
  { timeout: 120_000 }, async (t) => {
    const { world, server, openTab } = await setUp(t);
    const tab = await openTab();
    await pick(tab.page, sampleReport);
    await waitIdle(tab.page);
    const event = await replayable(requestsCarrying(tab, 'C:\\fakepath\\relatorio_empresas.txt')[0]);
    const own = `127.0.0.1:${server.port}`;
    const beacon = (token, change = {}) => ({
      method: 'POST',
      path: event.path.replace(/\/events$/, '/close'),
      host: own,
      headers: {
        origin: server.origin,
        'sec-fetch-site': 'same-origin',
        'content-type': 'text/plain;charset=UTF-8',
        ...change.headers,
      },
      body: Buffer.from(JSON.stringify(token === undefined ? {} : { token })),
      ...change.request,
    });
    const wrong = (server.token[0] === '0' ? '1' : '0') + server.token.slice(1);
    const refused = [
      ['without a token', beacon(undefined)],
      ['with a wrong token', beacon(wrong)],
      ['with an empty token', beacon('')],
      ['from a foreign Origin', beacon(server.token, { headers: { origin: 'http://evil.example' } })],
      ['for a foreign Host', beacon(server.token, { request: { host: `evil.example:${server.port}` } })],
    ];
    for (const [how, request] of refused) {
      assert.equal((await send(server.port, request)).status, 403, `the beacon ${how}`);
    }
    // The page is still there.
    await pick(tab.page, generateReport(world, 'depois.txt', '20K', 5));
    await waitIdle(tab.page);
    await expectNoBox(tab.page);
    assert.equal(await elements(tab.page).nomearq.inputValue(), 'C:\\fakepath\\depois.txt');

    const closed = await send(server.port, beacon(server.token));
    assert.ok(closed.status >= 200 && closed.status < 300, `the page's own beacon: ${closed.status}`);
    const after = await send(server.port, event);
    assert.ok(after.status >= 400 && after.status < 500, `an event once the page has closed: ${after.status}`);
  });
