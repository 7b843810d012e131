// Sends a request the page made again, from outside the browser, with node's
// own HTTP client against 127.0.0.1: one thing changed at a time.
import http from 'node:http';

const kReplayTimeoutMs = 10_000;
const kBodyKeep = 64 * 1024;

// Headers that describe one connection or one body, set again for each replay.
const kPerConnection = new Set(['connection', 'content-length', 'transfer-encoding', 'keep-alive', 'host']);

// A replayable copy of a captured request: method, path and query, headers, body.
export async function replayable(captured) {
  const headers = {};
  for (const [name, value] of Object.entries(await captured.headers)) {
    if (!kPerConnection.has(name) && !name.startsWith(':')) headers[name] = value;
  }
  return {
    method: captured.method,
    path: captured.url.pathname + captured.url.search,
    host: captured.url.host,
    headers,
    body: captured.body ?? Buffer.alloc(0),
  };
}

// Sends `request` to the server's port; resolves with status, headers and the
// start of the body. `host` is the Host header to send; `chunked` sends the
// body without a length, `declaredLength` claims a length other than the body's.
export function send(port, { method, path, host, headers, body = Buffer.alloc(0), chunked = false, declaredLength }) {
  return new Promise((resolve, reject) => {
    const outgoing = { ...headers, host };
    if (chunked) outgoing['transfer-encoding'] = 'chunked';
    else outgoing['content-length'] = String(declaredLength ?? body.length);
    const request = http.request({ host: '127.0.0.1', port, method, path, headers: outgoing, agent: false });
    request.setTimeout(kReplayTimeoutMs, () => request.destroy(new Error(`${method} ${path}: no answer in time`)));
    request.on('error', reject);
    request.on('response', (response) => {
      let received = Buffer.alloc(0);
      response.on('data', (chunk) => {
        if (received.length < kBodyKeep) received = Buffer.concat([received, chunk]);
      });
      response.on('end', () => resolve({ status: response.statusCode, headers: response.headers, body: received }));
      response.on('error', reject);
    });
    request.end(body);
  });
}
