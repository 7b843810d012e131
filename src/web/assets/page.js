// The host script of the varzel page: it reports the change of the upload field
// and the click of the save button to the page host, with the element values the
// person changed, shows the host's boxes as modal dialogs, and sets the values
// the host sends back. Every text goes into the page as text, never as markup.
'use strict';

(() => {
  const $ = (id) => document.getElementById(id);
  const upload = $('FUpld_varzel');
  const buffer = $('txt_buffer');
  const name = $('txt_nomearq');
  const save = $('btn_salvar');
  const uploadProgress = $('upload_progress');
  const importProgress = $('import_progress');
  const status = $('status');

  // The token comes in the address's fragment once and lives in this tab's storage.
  const tokenKey = 'varzel-token';
  const fragment = /^#token=([0-9a-f]{64})$/.exec(location.hash);
  if (fragment) {
    sessionStorage.setItem(tokenKey, fragment[1]);
    history.replaceState(null, '', location.pathname + location.search);
  }
  const token = sessionStorage.getItem(tokenKey);

  let page = null;
  let busy = 0;
  let ended = false;
  // Elements whose value the person changed since the host last had it.
  const edited = new Set();

  function showState() {
    const idle = busy === 0 && page !== null && !ended;
    document.body.dataset.state = busy === 0 ? 'idle' : 'busy';
    for (const control of [upload, buffer, name, save]) control.disabled = !idle;
  }

  function say(text) {
    status.textContent = text;
  }

  async function post(path, body) {
    const response = await fetch('/api/pages' + path, {
      method: 'POST',
      headers: { 'X-Varzel-Token': token, 'Content-Type': 'application/json' },
      body: JSON.stringify(body),
      cache: 'no-store',
    });
    const text = await response.text();
    let json = null;
    try {
      json = text ? JSON.parse(text) : null;
    } catch (e) {
      json = null;
    }
    return { status: response.status, json };
  }

  function endSession() {
    ended = true;
    say('A sessão desta página terminou. Recarregue a página para continuar.');
    showState();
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

  function refusal(status) {
    return kRefusals[status] ?? `O servidor recusou o pedido (HTTP ${status}).`;
  }

  function refused(reply) {
    if (reply.status === 410) return endSession();
    say(refusal(reply.status));
  }

  // Values too long for a reply come apart, as bytes in the encoding the reply
  // names: decoding them is several times cheaper than parsing them as JSON.
  async function fetchLarge(large) {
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

  // The host's values, set once each: the text area may hold tens of megabytes.
  // False when a large value could not be had.
  async function applyValues(state) {
    const values = { ...state.values };
    if (state.large) {
      // Laying out records of tens of megabytes holds the page for seconds: the
      // person sees why, painted while the records are fetched.
      say('Exibindo os registros…');
      const fetched = await fetchLarge(state.large);
      if (fetched.status !== 200) {
        refused(fetched);
        return false;
      }
      Object.assign(values, fetched.texts);
    }
    if (typeof values.txt_nomearq === 'string') name.value = values.txt_nomearq;
    if (typeof values.txt_buffer === 'string') {
      buffer.value = values.txt_buffer;
      buffer.scrollTop = 0;
      buffer.scrollLeft = 0;
    }
    // The upload field's value cannot be set by a page; the host never changes it.
    return true;
  }

  function showProgress(progress) {
    if (!progress) return;
    importProgress.hidden = false;
    if (progress.phase === 'reading' && progress.total > 0) {
      importProgress.value = 0.5 * Math.min(1, progress.bytes / progress.total);
      say('Lendo o relatório…');
    } else if (progress.phase === 'converting' && progress.count > 0) {
      importProgress.value = 0.5 + 0.5 * Math.min(1, progress.walked / progress.count);
      say('Convertendo: ' + progress.records.toLocaleString('pt-BR') + ' registros…');
    } else {
      importProgress.removeAttribute('value');
    }
  }

  function normalizeLines(text) {
    return String(text).replace(/\r\n?/g, '\n');
  }

  // A modal box; resolves with the text it answers (empty for a message box,
  // Cancel, Escape or closing).
  function showBox(box) {
    return new Promise((resolve) => {
      const input = box.kind === 'input';
      const dialog = $(input ? 'box_input' : 'box_message');
      $(input ? 'box_input_title' : 'box_message_title').textContent = box.title;
      let answer = '';
      if (input) {
        $('box_input_prompt').textContent = normalizeLines(box.prompt);
        const field = $('box_input_text');
        field.value = box.text;
        const ok = $('box_input_ok');
        const cancel = $('box_input_cancel');
        const confirm = () => {
          answer = field.value;
          dialog.close();
        };
        const onKey = (event) => {
          if (event.key === 'Enter') {
            event.preventDefault();
            confirm();
          }
        };
        ok.onclick = confirm;
        cancel.onclick = () => dialog.close();
        field.onkeydown = onKey;
        dialog.showModal();
        field.focus();
        field.select();
      } else {
        $('box_message_text').textContent = normalizeLines(box.text);
        $('box_message_ok').onclick = () => dialog.close();
        dialog.showModal();
        $('box_message_ok').focus();
      }
      dialog.addEventListener('close', () => resolve(answer), { once: true });
    });
  }

  // One event: the request stays open until the handler ends or opens a box;
  // a box's answer is the next request; "running" asks again.
  async function fireEvent(source, event, values) {
    let reply = await post('/' + page + '/events', { source, event, values });
    for (;;) {
      if (reply.status !== 200 || !reply.json) return refused(reply);
      const state = reply.json;
      if (!(await applyValues(state))) return;
      if (state.state === 'running') {
        if (source === 'FUpld_varzel') showProgress(state.progress);
        reply = await post('/' + page + '/wait', {});
      } else if (state.state === 'box') {
        importProgress.hidden = true;
        say('');
        const text = await showBox(state.box);
        reply = await post('/' + page + '/answer', { box: state.box.id, text });
      } else {
        importProgress.hidden = true;
        say((state.notices ?? []).join(' '));
        // A failed call is told in the host's words; the event itself has ended.
        if (state.failure) showBox({ kind: 'message', title: 'varzel', text: state.failure.text });
        return;
      }
    }
  }

  function currentValues() {
    const values = { FUpld_varzel: upload.value, txt_nomearq: name.value };
    if (edited.has('txt_buffer')) values.txt_buffer = buffer.value;
    edited.clear();
    return values;
  }

  // A large file goes in slices, each streamed from disk as the raw body of a
  // request of its own, all at once: the browser sends one body on each
  // connection several times slower than the loopback takes it.
  const kSliceBytes = 8 * 1024 * 1024;
  const kMaxSlices = 4;

  // The picked file's bytes: declared, then sent in the slices the host gives.
  async function stage(file) {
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
    say('Enviando o relatório…');
    const loaded = new Array(plan.slices).fill(0);
    const sending = [];
    let failed = null;
    const send = (index) => new Promise((resolve) => {
      const xhr = new XMLHttpRequest();
      sending.push(xhr);
      xhr.open('POST', `/api/pages/${page}/slice?upload=${plan.upload}&index=${index}`);
      xhr.setRequestHeader('X-Varzel-Token', token);
      xhr.setRequestHeader('Content-Type', 'application/octet-stream');
      xhr.upload.onprogress = (event) => {
        loaded[index] = event.loaded;
        if (file.size > 0) uploadProgress.value = loaded.reduce((a, b) => a + b, 0) / file.size;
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
    say('');
    if (failed === null) return true;
    if (failed.status === 0) say('O envio do relatório falhou.');
    else refused({ status: failed.status });
    return false;
  }

  function safeJson(text) {
    try {
      return JSON.parse(text);
    } catch (e) {
      return null;
    }
  }

  async function run(work) {
    busy += 1;
    showState();
    try {
      await work();
    } catch (error) {
      say('A comunicação com o servidor falhou. Verifique se o comando varzel serve ainda está em execução.');
    } finally {
      busy -= 1;
      showState();
    }
  }

  upload.addEventListener('change', () =>
    run(async () => {
      const values = currentValues();
      const file = upload.files.length > 0 ? upload.files[0] : null;
      try {
        if (file !== null && !(await stage(file))) return;
        await fireEvent('FUpld_varzel', 'change', values);
      } finally {
        // Picking the same file again is a change again.
        upload.value = '';
      }
    }),
  );

  save.addEventListener('click', () => run(() => fireEvent('btn_salvar', 'click', currentValues())));
  buffer.addEventListener('input', () => edited.add('txt_buffer'));
  name.addEventListener('input', () => edited.add('txt_nomearq'));

  window.addEventListener('pagehide', () => {
    if (page === null || ended) return;
    // A beacon carries no header of ours: the token goes in its body.
    navigator.sendBeacon('/api/pages/' + page + '/close', JSON.stringify({ token }));
    ended = true;
  });
  window.addEventListener('pageshow', (event) => {
    if (event.persisted) location.reload();
  });

  async function open() {
    if (!token) {
      say('Abra esta página pelo endereço que o comando varzel serve mostrou.');
      ended = true;
      return;
    }
    const reply = await fetch('/api/pages', {
      method: 'POST',
      headers: { 'X-Varzel-Token': token, 'Content-Type': 'application/json' },
      body: '{}',
      cache: 'no-store',
    });
    const json = safeJson(await reply.text());
    if (reply.status !== 201 || !json || typeof json.page !== 'string') {
      ended = true;
      say('A página não pôde ser aberta. ' + refusal(reply.status));
      return;
    }
    page = json.page;
    setInterval(async () => {
      if (ended) return;
      try {
        const beat = await post('/' + page + '/heartbeat', {});
        if (beat.status === 410) endSession();
      } catch (e) {
        // The next beat tries again.
      }
    }, 10000);
  }

  run(open);
})();
