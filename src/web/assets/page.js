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

  function refused(reply) {
    if (reply.status === 410) return endSession();
    const reason = reply.json && reply.json.error ? reply.json.error : 'HTTP ' + reply.status;
    say('O servidor recusou o pedido: ' + reason);
  }

  // The host's values, set once each: the text area may hold tens of megabytes.
  function applyValues(values) {
    if (!values) return;
    if (typeof values.txt_nomearq === 'string') name.value = values.txt_nomearq;
    if (typeof values.txt_buffer === 'string') {
      buffer.value = values.txt_buffer;
      buffer.scrollTop = 0;
      buffer.scrollLeft = 0;
    }
    // The upload field's value cannot be set by a page; the host never changes it.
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
      applyValues(state.values);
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
        say('');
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

  // The picked file's bytes, streamed from disk as the raw body.
  function stage(file) {
    return new Promise((resolve) => {
      const xhr = new XMLHttpRequest();
      xhr.open('POST', '/api/pages/' + page + '/upload?name=' + encodeURIComponent(file.name));
      xhr.setRequestHeader('X-Varzel-Token', token);
      xhr.setRequestHeader('Content-Type', 'application/octet-stream');
      uploadProgress.value = 0;
      uploadProgress.hidden = false;
      say('Enviando o relatório…');
      xhr.upload.onprogress = (event) => {
        if (event.lengthComputable && event.total > 0) uploadProgress.value = event.loaded / event.total;
      };
      xhr.onloadend = () => {
        uploadProgress.hidden = true;
        say('');
        if (xhr.status === 200) return resolve(true);
        if (xhr.status === 0) say('O envio do relatório falhou.');
        else refused({ status: xhr.status, json: safeJson(xhr.responseText) });
        resolve(false);
      };
      xhr.send(file);
    });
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
      say('A comunicação com o servidor falhou: ' + error.message);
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
      say('A página não pôde ser aberta: ' + (json && json.error ? json.error : 'HTTP ' + reply.status));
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
