// A picked file's way to the host: declared, then sent in slices, each streamed
// from disk as the raw body of a request of its own, all at once: the browser
// sends one body on each connection several times slower than the loopback
// takes it.
import { post, token } from './api.js';
import { progress, refused, say, state, stop, uploadProgress } from './view.js';

const kSliceBytes = 8 * 1024 * 1024;
const kMaxSlices = 4;

// The picked file's bytes: declared, then sent in the slices the host gives.
// True once every slice has come whole.
export async function stage(file) {
  const page = state.page;
  const slices = Math.max(1, Math.min(kMaxSlices, Math.ceil(file.size / kSliceBytes)));
  const begun = await post(`/${page}/upload?name=${encodeURIComponent(file.name)}&size=${file.size}` +
    `&slices=${slices}`, {});
  if (begun.status !== 200 || !begun.json) {
    refused(begun);
    return false;
  }
  const plan = begun.json;
  if (plan.complete) return true;
  uploadProgress.value = 0;
  uploadProgress.hidden = false;
  progress('Enviando o relatório…');
  stop.hidden = false;
  const loaded = new Array(plan.slices).fill(0);
  const sending = [];
  let failed = null;
  let stopped = false;
  const started = performance.now();
  const megabytes = (bytes) => (bytes / 1e6).toLocaleString('pt-BR', { minimumFractionDigits: 1, maximumFractionDigits: 1 });
  const showSent = () => {
    const sent = loaded.reduce((a, b) => a + b, 0);
    if (file.size > 0) uploadProgress.value = sent / file.size;
    const seconds = (performance.now() - started) / 1000;
    const speed = seconds > 0.2 ? ` (${megabytes(sent / seconds)} MB/s)` : '';
    progress(`Enviando o relatório: ${megabytes(sent)} de ${megabytes(file.size)} MB${speed}`);
  };
  // Stopping cuts every slice short: the host drops the staged copy, and the
  // component hears of nothing.
  stop.onclick = () => {
    stopped = true;
    for (const xhr of sending) xhr.abort();
  };
  const send = (index) => new Promise((resolve) => {
    const xhr = new XMLHttpRequest();
    sending.push(xhr);
    xhr.open('POST', `/api/pages/${page}/slice?upload=${plan.upload}&index=${index}`);
    xhr.setRequestHeader('X-Varzel-Token', token);
    xhr.setRequestHeader('Content-Type', 'application/octet-stream');
    xhr.upload.onprogress = (event) => {
      loaded[index] = event.loaded;
      showSent();
    };
    xhr.onloadend = () => {
      // One slice that fails fails the upload: the others stop at once.
      if (xhr.status !== 200 && failed === null) {
        failed = xhr;
        for (const other of sending) if (other !== xhr) other.abort();
      }
      resolve();
    };
    const start = index * plan.slice_bytes;
    xhr.send(file.slice(start, Math.min(file.size, start + plan.slice_bytes)));
  });
  const all = [];
  for (let i = 0; i < plan.slices; i += 1) all.push(send(i));
  await Promise.all(all);
  uploadProgress.hidden = true;
  stop.hidden = true;
  stop.onclick = null;
  progress('');
  if (stopped) {
    say(`Envio de ${file.name} cancelado: nada foi importado.`);
    return false;
  }
  if (failed === null) return true;
  if (failed.status === 0) say('O envio do relatório falhou.', 'bad');
  else refused({ status: failed.status });
  return false;
}

// A byte order mark, or the zero high bytes of mostly ASCII text, at the
// file's start: UTF-16, which a report never is.
export async function looksUtf16(file) {
  if (file === null || file.size < 2) return false;
  const head = new Uint8Array(await file.slice(0, 512).arrayBuffer());
  if ((head[0] === 0xff && head[1] === 0xfe) || (head[0] === 0xfe && head[1] === 0xff)) return true;
  const pairs = Math.floor(head.length / 2);
  for (const zero of [0, 1]) {
    let zeros = 0;
    let others = 0;
    for (let i = 0; i < pairs; i += 1) {
      if (head[2 * i + zero] === 0) zeros += 1;
      if (head[2 * i + 1 - zero] !== 0) others += 1;
    }
    if (pairs >= 8 && zeros >= pairs * 0.9 && others >= pairs * 0.9) return true;
  }
  return false;
}
