// The host script of the varzel page: it reports the change of the upload field
// and the click of the save button to the page host, with the element values the
// person changed, shows the host's boxes as modal dialogs, and sets the values
// the host sends back. Beside that it tells the person, in its own status line,
// what each import added and lost and where each save went, and that the server
// has gone. Every text goes into the page as text, never as markup.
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
  const progressText = $('progress_text');
  const working = $('working');
  const stop = $('btn_parar');
  const clear = $('btn_limpar');
  const tableCsv = $('btn_planilha_csv');
  const tableXlsx = $('btn_planilha_xlsx');
  const hint = $('nome_hint');
  const findings = $('findings');
  const banner = $('server_gone');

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
  // The text area holds records that no save has written since they came.
  let unsaved = false;
  // The control whose action runs: focus goes back to it when the action ends.
  let origin = null;

  // The text area's new value is shown from its start. Closed, its disclosure
  // keeps it from being laid out at all, unless a script asks where it is
  // scrolled: that waits for it to be opened.
  const recordsText = buffer.closest('details');
  let startPending = false;
  function showRecordsStart() {
    startPending = recordsText !== null && !recordsText.open;
    if (startPending) return;
    buffer.scrollTop = 0;
    buffer.scrollLeft = 0;
  }
  recordsText?.addEventListener('toggle', () => {
    if (recordsText.open && startPending) showRecordsStart();
  });

  // The grid and the report view hear of the page's life by these.
  const tell = (name, detail) => document.dispatchEvent(new CustomEvent(name, { detail }));

  function showState() {
    const idle = busy === 0 && page !== null && !ended;
    document.body.dataset.state = busy === 0 ? 'idle' : 'busy';
    for (const control of [upload, name, save, clear, tableCsv, tableXlsx]) {
      control.disabled = !idle;
    }
    // A page that has ended may hold the records' only copy: the text area
    // stays readable, selectable and copyable, only no longer editable.
    buffer.disabled = !idle && !ended;
    buffer.readOnly = ended;
    if (idle && origin !== null && !document.querySelector('dialog[open]')) {
      origin.focus();
      origin = null;
    }
  }

  const number = (n) => Number(n).toLocaleString('pt-BR');
  const seconds = (ms) =>
    `${(ms / 1000).toLocaleString('pt-BR', { minimumFractionDigits: 1, maximumFractionDigits: 1 })} s`;
  // The timer of a large value being shown, until it has been painted.
  let laying = null;

  // The result of the last action: it stays until the next one starts.
  function say(text, tone) {
    status.textContent = text;
    if (tone) status.dataset.tone = tone;
    else delete status.dataset.tone;
  }

  // What is under way; empty once it is over.
  function progress(text) {
    progressText.textContent = text;
  }

  function newAction() {
    say('');
    findings.hidden = true;
    findings.open = false;
  }

  // The browser's own name for a picked file names a folder that exists nowhere:
  // a save under it fails. The save still goes to the component as typed.
  function showHint() {
    const fake = /^c:\\fakepath\\/i.test(name.value);
    hint.hidden = !fake;
    hint.textContent = fake
      ? 'Este é o nome que o navegador deu ao relatório escolhido. Para salvar, digite aqui o nome do ' +
        'arquivo de exportação, por exemplo empresas.txt.'
      : '';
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
    say('A sessão desta página terminou. Recarregue a página para continuar.', 'bad');
    showState();
  }

  // The server is not there any more: nothing on the page can work until it is
  // started again and the page opened from the address it prints.
  function serverGone() {
    if (ended && !banner.hidden) return;
    ended = true;
    banner.textContent =
      'O servidor varzel parou: esta página não pode mais importar nem salvar. Para continuar, ' +
      'inicie-o de novo (pelo menu, item varzel, ou com varzel serve num terminal) e abra o ' +
      'endereço que ele mostrar.' +
      (unsaved ? ' Os registros não salvos estão só nesta página: copie-os do texto dos registros antes de fechá-la.' : '');
    banner.hidden = false;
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
      // person sees why, painted while the records are fetched, and the turning
      // mark goes on moving while the layout holds the page.
      const started = performance.now();
      const tick = () => progress(`Exibindo os registros… ${seconds(performance.now() - started)}`);
      tick();
      working.hidden = false;
      laying = setInterval(tick, 200);
      const fetched = await fetchLarge(state.large);
      if (fetched.status !== 200) {
        refused(fetched);
        return false;
      }
      Object.assign(values, fetched.texts);
    }
    if (typeof values.txt_nomearq === 'string') {
      name.value = values.txt_nomearq;
      showHint();
    }
    if (typeof values.txt_buffer === 'string') {
      buffer.value = values.txt_buffer;
      showRecordsStart();
      unsaved = values.txt_buffer !== '';
    }
    if (laying !== null) {
      // The frame after this one holds the layout: a message posted from its
      // animation callback runs once it has been painted.
      requestAnimationFrame(() => {
        const channel = new MessageChannel();
        channel.port1.onmessage = () => {
          clearInterval(laying);
          laying = null;
          endProgress();
        };
        channel.port2.postMessage(null);
      });
    }
    // The upload field's value cannot be set by a page; the host never changes it.
    return true;
  }

  function showProgress(step) {
    if (!step) return;
    importProgress.hidden = false;
    if (step.phase === 'reading' && step.total > 0) {
      importProgress.value = 0.5 * Math.min(1, step.bytes / step.total);
      progress('Lendo o relatório…');
    } else if (step.phase === 'converting' && step.count > 0) {
      importProgress.value = 0.5 + 0.5 * Math.min(1, step.walked / step.count);
      progress('Convertendo: ' + number(step.records) + ' registros…');
    } else {
      importProgress.removeAttribute('value');
      if (step.phase === 'checking') progress('Conferindo o relatório…');
    }
  }

  // The mark and its words stay until a large value has been laid out.
  function endProgress() {
    importProgress.hidden = true;
    if (laying !== null) return;
    working.hidden = true;
    progress('');
  }

  const kKinds = {
    split_line: ['linha partida por vírgulas fora de aspas', 'linhas partidas por vírgulas fora de aspas'],
    short_record: ['registro com menos de 19 campos', 'registros com menos de 19 campos'],
    long_record: ['registro com mais de 19 campos', 'registros com mais de 19 campos'],
    block_dropped: ['bloco perdido (sem linha "C.P.")', 'blocos perdidos (sem linha "C.P.")'],
    before_first_header: ['linha com rótulo antes do primeiro cabeçalho',
      'linhas com rótulo antes do primeiro cabeçalho'],
    label_in_first_line: ['rótulo na primeira linha de um bloco', 'rótulos na primeira linha de um bloco'],
  };
  const kindWords = (kind, n) => (kKinds[kind] ?? [kind, kind])[n === 1 ? 0 : 1];
  const plural = (n, one, many) => `${number(n)} ${n === 1 ? one : many}`;

  // Why a file gave no record, from its account. A UTF-16 copy of a report has
  // its title line, only not in the report's one-byte text: the person is told
  // how to save it again rather than that it has none.
  function notAReport(account, picked) {
    if (account.lines === 0) return 'o arquivo está vazio';
    if (picked.utf16) {
      return 'o arquivo está em UTF-16 (Unicode), e o relatório é lido como texto ANSI (Windows-1252); ' +
        'salve-o de novo como texto ANSI e escolha-o outra vez';
    }
    if (account.header_lines === 0) {
      return 'não tem a linha de título "RELATORIO CADASTRO DE EMPRESAS" nem uma régua de "-"';
    }
    return 'nenhum bloco de empresa termina numa linha "C.P."';
  }

  // The import's own account, told once the records are in the text area.
  function showAccount(account, picked) {
    const fileName = picked.name;
    if (typeof account.error === 'number') {
      say(`Nenhum registro importado de ${fileName}: o relatório não pôde ser lido (erro ${account.error}).`, 'bad');
      return;
    }
    const lines = [];
    if (account.added === 0) {
      lines.push(`Nenhum registro importado (0 registros) de ${fileName}: este arquivo não parece um ` +
        `relatório de cadastro de empresas; ${notAReport(account, picked)}.`);
    } else {
      lines.push(`${plural(account.added, 'registro importado', 'registros importados')} de ${fileName}.`);
    }
    lines.push(`A área de registros tem agora ${plural(account.total, 'registro', 'registros')}.`);
    // A file that is no report has its verdict and why, not the "problems" of
    // whatever bytes it holds.
    const count = account.added === 0 ? 0 : account.finding_count ?? 0;
    if (count > 0) {
      const kinds = Object.entries(account.kinds ?? {}).map(([kind, n]) => `${number(n)} ${kindWords(kind, n)}`);
      lines.push(`${plural(count, 'problema', 'problemas')} no relatório: ${kinds.join('; ')}.`);
    }
    say(lines.join('\n'), account.added === 0 ? 'bad' : undefined);
    const list = $('findings_list');
    list.replaceChildren();
    if (count === 0) return;
    const shown = account.findings.length;
    $('findings_summary').textContent = shown < count
      ? `Ver os primeiros ${number(shown)} dos ${number(count)} problemas, linha a linha`
      : `Ver ${count === 1 ? 'o problema' : `os ${number(count)} problemas`} linha a linha`;
    for (const finding of account.findings) {
      const item = document.createElement('li');
      // Each finding opens its line in the report view.
      const where = document.createElement('button');
      where.type = 'button';
      where.className = 'finding-line';
      where.textContent = `linha ${finding.line}`;
      where.addEventListener('click', () => tell('varzel:show-line', { line: finding.line }));
      const excerpt = document.createElement('span');
      excerpt.className = 'excerpt';
      excerpt.textContent = finding.excerpt;
      item.append(where, `: ${kindWords(finding.kind, 1)}: `, excerpt);
      list.append(item);
    }
    const more = $('findings_more');
    const left = count - shown;
    more.hidden = left <= 0;
    more.textContent = left > 0
      ? `E mais ${plural(left, 'problema', 'problemas')}: marque "só com problemas" acima da grade para ver ` +
        'cada registro que tem algum.'
      : '';
    findings.hidden = false;
  }

  function showSaved(saved) {
    unsaved = false;
    say(`Registros salvos em ${saved.file}\nNo disco: ${saved.path} (${plural(saved.bytes, 'byte', 'bytes')}).`);
  }

  function normalizeLines(text) {
    return String(text).replace(/\r\n?/g, '\n');
  }

  // A modal box; resolves with the text it answers (empty for a message box,
  // Cancelar, Escape or closing; "ok" for the OK of a confirmation).
  function showBox(box) {
    return new Promise((resolve) => {
      if (box.kind === 'confirm') {
        const dialog = $('box_confirm');
        let answer = '';
        $('box_confirm_text').textContent = box.text;
        $('box_confirm_ok').onclick = () => {
          answer = 'ok';
          dialog.close();
        };
        $('box_confirm_cancel').onclick = () => dialog.close();
        dialog.addEventListener('close', () => resolve(answer), { once: true });
        dialog.showModal();
        $('box_confirm_cancel').focus();
        return;
      }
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
  // `picked`: the file's name as picked and whether it looks like UTF-16 text,
  // for the import's result.
  async function fireEvent(source, event, values, picked) {
    let reply = await post('/' + page + '/events', { source, event, values });
    for (;;) {
      if (reply.status !== 200 || !reply.json) return refused(reply);
      const state = reply.json;
      if (!(await applyValues(state))) return;
      if (state.state === 'running') {
        if (source === 'FUpld_varzel') showProgress(state.progress);
        reply = await post('/' + page + '/wait', {});
      } else if (state.state === 'box') {
        endProgress();
        const text = await showBox(state.box);
        reply = await post('/' + page + '/answer', { box: state.box.id, text });
      } else if (state.state === 'account') {
        endProgress();
        showAccount(state.account, picked);
        tell('varzel:account', {});
        return;
      } else {
        endProgress();
        // The records' rows are the host's already: the grid shows them while
        // the account is made.
        if (source === 'FUpld_varzel') tell('varzel:records', {});
        if (state.saved) showSaved(state.saved);
        // What the component keeps silent goes below the result.
        const notices = (state.notices ?? []).join(' ');
        const told = (first, tone) => say([first, notices].filter(Boolean).join('\n'), tone);
        if (notices && !state.failure) told(status.textContent, status.dataset.tone);
        // A failed call is told in the host's words; the event itself has ended.
        if (state.failure) {
          told(state.failure.text.split('\n')[0], 'bad');
          await showBox({ kind: 'message', title: 'varzel', text: state.failure.text });
        }
        if (!state.account_pending) return;
        // The records are on the page; the import's account follows them.
        progress('Conferindo o relatório…');
        reply = await post('/' + page + '/wait', {});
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

  function safeJson(text) {
    try {
      return JSON.parse(text);
    } catch (e) {
      return null;
    }
  }

  // A request that never got an answer: the server has most likely gone, which
  // the next heartbeat tells for sure.
  async function run(work, from) {
    busy += 1;
    origin = from ?? null;
    showState();
    try {
      await work();
    } catch (error) {
      say('A comunicação com o servidor falhou. Verifique se o comando varzel serve ainda está em execução.',
        'bad');
      beat();
    } finally {
      endProgress();
      busy -= 1;
      showState();
    }
  }

  // A byte order mark, or the zero high bytes of mostly ASCII text, at the
  // file's start: UTF-16, which a report never is.
  async function looksUtf16(file) {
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

  upload.addEventListener('change', () =>
    run(async () => {
      newAction();
      const values = currentValues();
      const file = upload.files.length > 0 ? upload.files[0] : null;
      try {
        const utf16 = looksUtf16(file);
        if (file !== null && !(await stage(file))) return;
        const picked = { name: file !== null ? file.name : values.FUpld_varzel, utf16: await utf16 };
        await fireEvent('FUpld_varzel', 'change', values, picked);
      } finally {
        // Picking the same file again is a change again.
        upload.value = '';
      }
    }, upload),
  );
  // Space opens the chooser already; Enter does as well, as on a button.
  upload.addEventListener('keydown', (event) => {
    if (event.key === 'Enter' && !upload.disabled) {
      event.preventDefault();
      upload.showPicker();
    }
  });

  save.addEventListener('click', () =>
    run(() => {
      newAction();
      return fireEvent('btn_salvar', 'click', currentValues());
    }, save));

  // As a person selecting all the records and deleting them would: the page's
  // value changes, the component is not called.
  clear.addEventListener('click', () =>
    run(async () => {
      const answer = await showBox({
        kind: 'confirm',
        text: buffer.value === ''
          ? 'A área de registros já está vazia.'
          : 'Apagar todos os registros da área de registros? Os que não foram salvos se perdem.',
      });
      if (answer !== 'ok') return;
      newAction();
      if (buffer.value !== '') {
        buffer.value = '';
        edited.add('txt_buffer');
      }
      unsaved = false;
      // The table starts again with the records.
      await post(`/${page}/table/clear`, {});
      tell('varzel:cleared', {});
      say('A área de registros foi esvaziada.');
    }, clear));

  // The table of every import since the page opened or was cleared, as the
  // varzel table command writes it, handed to the browser as a file to keep.
  async function downloadTable(format) {
    const response = await fetch(`/api/pages/${page}/table?format=${format}`, {
      method: 'POST',
      headers: { 'X-Varzel-Token': token },
      cache: 'no-store',
    });
    if (!response.ok) {
      say('Não foi possível gerar a planilha.', 'bad');
      return;
    }
    const link = document.createElement('a');
    link.href = URL.createObjectURL(await response.blob());
    link.download = `empresas.${format}`;
    document.body.append(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(link.href), 60000);
    say(`Planilha ${format.toUpperCase()} baixada: empresas.${format}.`);
  }
  tableCsv.addEventListener('click', () => run(() => downloadTable('csv'), tableCsv));
  tableXlsx.addEventListener('click', () => run(() => downloadTable('xlsx'), tableXlsx));

  buffer.addEventListener('input', () => {
    edited.add('txt_buffer');
    unsaved = buffer.value !== '';
  });
  name.addEventListener('input', () => {
    edited.add('txt_nomearq');
    showHint();
  });

  // Asked even once the server has gone: the page then holds the only copy.
  window.addEventListener('beforeunload', (event) => {
    if (!unsaved) return;
    event.preventDefault();
    event.returnValue = '';
  });

  window.addEventListener('pagehide', () => {
    if (page === null || ended) return;
    // A beacon carries no header of ours: the token goes in its body.
    navigator.sendBeacon('/api/pages/' + page + '/close', JSON.stringify({ token }));
    ended = true;
  });
  window.addEventListener('pageshow', (event) => {
    if (event.persisted) location.reload();
  });

  // Often enough that a server that stopped is noticed within seconds.
  const kBeatMs = 4000;
  let beating = false;

  async function beat() {
    if (ended || page === null || beating) return;
    beating = true;
    try {
      const reply = await post('/' + page + '/heartbeat', {});
      if (reply.status === 410) endSession();
    } catch (e) {
      // No answer at all: nothing listens on the server's port any more.
      serverGone();
    } finally {
      beating = false;
    }
  }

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
    setInterval(beat, kBeatMs);
    tell('varzel:page', { page, token });
  }

  run(open);
})();
