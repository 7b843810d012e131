// The page host's protocol as this page speaks it: the token, the requests under
// /api/pages, the large values that come apart from their replies, and the
// page's own words for what the server refused.

// The token comes in the address's fragment once and lives in this tab's storage.
const tokenKey = 'varzel-token';
const fragment = /^#token=([0-9a-f]{64})$/.exec(location.hash);
if (fragment) {
  sessionStorage.setItem(tokenKey, fragment[1]);
  history.replaceState(null, '', location.pathname + location.search);
}
export const token = sessionStorage.getItem(tokenKey);

export function safeJson(text) {
  try {
    return JSON.parse(text);
  } catch (e) {
    return null;
  }
}

// A JSON request under /api/pages; resolves with its status and its JSON body
// (null when it has none), rejects when no answer came at all.
export async function post(path, body) {
  const response = await fetch('/api/pages' + path, {
    method: 'POST',
    headers: { 'X-Varzel-Token': token, 'Content-Type': 'application/json' },
    body: JSON.stringify(body),
    cache: 'no-store',
  });
  const text = await response.text();
  return { status: response.status, json: text ? safeJson(text) : null };
}

// A page's JSON answer under /api/pages/PAGE, or null when it gave none.
export async function answerOf(page, path) {
  const reply = await post(`/${page}${path}`, {});
  return reply.status === 200 ? reply.json : null;
}

// Values too long for a reply come apart, as bytes in the encoding the reply
// names: decoding them is several times cheaper than parsing them as JSON.
export async function fetchLarge(page, large) {
  const texts = {};
  for (const [element, { encoding }] of Object.entries(large ?? {})) {
    const response = await fetch(`/api/pages/${page}/value?element=${encodeURIComponent(element)}`, {
      method: 'POST',
      headers: { 'X-Varzel-Token': token },
      body: '',
      cache: 'no-store',
    });
    if (response.status !== 200) return { status: response.status };
    texts[element] = new TextDecoder(encoding).decode(await response.arrayBuffer());
  }
  return { status: 200, texts };
}

// The text area's value as the host streams it while an import writes it:
// `arrived()` is called after each piece. Resolves with the pieces' bytes once
// the stream has ended whole, or with null when it was cut (or never came): the
// reply that names the stream gives their encoding and how long the text must
// be (decodeRecords).
export async function streamRecords(page, arrived) {
  try {
    const response = await fetch(`/api/pages/${page}/records`, {
      method: 'POST',
      headers: { 'X-Varzel-Token': token },
      body: '',
      cache: 'no-store',
    });
    if (response.status !== 200) return null;
    const reader = response.body.getReader();
    const pieces = [];
    for (;;) {
      const { done, value } = await reader.read();
      if (done) return pieces;
      pieces.push(value);
      arrived();
    }
  } catch (e) {
    return null;
  }
}

// The streamed pieces as text, decoded once they have all come: decoding each
// piece as it is read holds the reading back (the page's thread does both), and
// the stream then ends well after the import (about 70 ms after its reply on
// 27 MB of records, against 10-30 ms), which costs more than the decoding saves. Joined as
// bytes and decoded at once: joining the pieces' texts costs several times the
// copy, and no character is cut between pieces.
export function decodeRecords(pieces, encoding) {
  const all = new Uint8Array(pieces.reduce((bytes, piece) => bytes + piece.length, 0));
  let at = 0;
  for (const piece of pieces) {
    all.set(piece, at);
    at += piece.length;
  }
  return new TextDecoder(encoding).decode(all);
}

// The page's own words for what the server refused; its reasons are for its log.
const kRefusals = {
  400: 'O servidor não aceitou o pedido desta página. Recarregue a página.',
  403: 'O servidor recusou o acesso. Abra a página pelo endereço que o comando varzel serve mostrou.',
  404: 'O servidor não encontrou o que esta página pediu. Recarregue a página.',
  409: 'Já há um evento ou um envio em andamento nesta página.',
  413: 'O relatório é grande demais para o servidor.',
  500: 'O servidor falhou ao atender o pedido; veja as mensagens do comando varzel serve.',
  503: 'Há páginas demais abertas: feche outra aba do varzel e recarregue esta.',
  507: 'Não há espaço em disco no servidor para o relatório.',
};

export function refusal(status) {
  return kRefusals[status] ?? `O servidor recusou o pedido (HTTP ${status}).`;
}
