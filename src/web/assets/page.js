// The host script of the varzel page: it reports the change of the upload field
// and the click of the save button to the page host, with the element values the
// person changed, shows the host's boxes as modal dialogs, and sets the values
// the host sends back. Beside that it tells the person, in its own status line,
// what each import added and lost and where each save went, and that the server
// has gone. This module opens the page and wires its controls; the others, each
// loaded from the host as a module of its own, hold the protocol (api.js), what
// the page shows (view.js), the boxes (boxes.js), the events (events.js), the
// uploads (upload.js), the imports' accounts (account.js) and the export file's
// name (naming.js).
import { post, refusal, safeJson, token } from './api.js';
import { showBox } from './boxes.js';
import { currentValues, fireEvent } from './events.js';
import { nameForSave, noteTypedName, picking, tableCleared, tableFileName } from './naming.js';
import { looksUtf16, stage } from './upload.js';
import {
  buffer, clear, edited, endProgress, endSession, keepResult, name, newAction, save, say, sayMore,
  plural, progress, refused, serverGone, showHint, showPicked, showState, state, tableCsv, tableFolder,
  tableXlsx, tell, upload, working,
} from './view.js';

// A request that never got an answer: the server has most likely gone, which
// the next heartbeat tells for sure.
async function run(work, from) {
  state.busy += 1;
  state.origin = from ?? null;
  showState();
  try {
    await work();
  } catch (error) {
    say('A comunicação com o servidor falhou. Verifique se o comando varzel serve ainda está em execução.',
      'bad');
    beat();
  } finally {
    endProgress();
    state.busy -= 1;
    showState();
  }
}

// The reports imported since the text area was last emptied, by name, size and
// date: the same one again is said.
const imported = new Set();
const reportKey = (file) => `${file.name}\n${file.size}\n${file.lastModified}`;

// One report (null: an emptied selection) as its own change event, as if it
// had been picked alone.
async function importOne(file) {
  const before = name.value;
  const values = currentValues();
  if (file !== null) values.FUpld_varzel = `C:\\fakepath\\${file.name}`;
  const utf16 = looksUtf16(file);
  if (file !== null && !(await stage(file))) return;
  const picked = { name: file !== null ? file.name : values.FUpld_varzel, utf16: await utf16 };
  await fireEvent('FUpld_varzel', 'change', values, picked);
  if (file !== null) {
    const key = reportKey(file);
    if (imported.has(key)) {
      sayMore(`${file.name} já tinha sido importado nesta página: os registros dele estão agora mais de ` +
        'uma vez na área de registros.');
    }
    imported.add(key);
  }
  sayMore(noteTypedName(values.FUpld_varzel, before));
}

// Several reports go in one after the other, in the order given, each with its
// own result; one that fails says so in its result and the next goes on.
upload.addEventListener('change', () =>
  run(async () => {
    newAction();
    const files = [...upload.files];
    const names = files.map((file) => file.name);
    picking(names);
    showPicked(names);
    try {
      if (files.length === 0) {
        await importOne(null);
        return;
      }
      for (const [i, file] of files.entries()) {
        if (i > 0) keepResult();
        // An upload that did not go through has said so; the next goes on.
        await importOne(file);
        if (state.ended) return;
      }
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

// The import's result and its findings stay; the save's goes below them.
save.addEventListener('click', () =>
  run(async () => {
    keepResult();
    say('');
    if (!(await nameForSave())) return;
    await fireEvent('btn_salvar', 'click', currentValues());
  }, save));

// As a person selecting all the records and deleting them would: the page's
// value changes, the component is not called.
clear.addEventListener('click', () =>
  run(async () => {
    if (buffer.value === '') {
      newAction();
      say('A área de registros já está vazia.');
      return;
    }
    const answer = await showBox({
      kind: 'confirm',
      text: 'Apagar todos os registros da área de registros? Os que não foram salvos se perdem.',
    });
    if (answer !== 'ok') return;
    newAction();
    imported.clear();
    tableCleared();
    state.tableRows = 0;
    if (buffer.value !== '') {
      buffer.value = '';
      edited.add('txt_buffer');
    }
    state.unsaved = false;
    // The table starts again with the records.
    await post(`/${state.page}/table/clear`, {});
    tell('varzel:cleared');
    say('A área de registros foi esvaziada.');
  }, clear));

// A large workbook takes a while to build: the person sees it is being built.
function building(format) {
  working.hidden = false;
  progress(`Montando a planilha ${format.toUpperCase()}…`);
}

// The table of every import since the page opened or was cleared, as the
// varzel table command writes it, handed to the browser as a file to keep.
async function downloadTable(format) {
  newAction();
  building(format);
  const response = await fetch(`/api/pages/${state.page}/table?format=${format}`, {
    method: 'POST',
    headers: { 'X-Varzel-Token': token },
    cache: 'no-store',
  });
  if (!response.ok) {
    // The server says why: an import still under way, or what the format cannot
    // hold (the record, the column, the limit).
    const reason = await response.json().then((body) => body.error, () => null);
    say(response.status === 409
      ? 'A planilha só pode ser gerada quando a importação terminar: tente de novo em seguida.'
      : `Não foi possível gerar a planilha ${format.toUpperCase()}${reason ? `: ${reason}` : '.'}`,
    'bad');
    return;
  }
  const file = tableFileName(format);
  const link = document.createElement('a');
  link.href = URL.createObjectURL(await response.blob());
  link.download = file;
  document.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(link.href), 60000);
  say(`Planilha ${format.toUpperCase()} baixada: ${file}.`);
}
tableCsv.addEventListener('click', () => run(() => downloadTable('csv'), tableCsv));
tableXlsx.addEventListener('click', () => run(() => downloadTable('xlsx'), tableXlsx));

// The XLSX beside the records saved last, asked first when a file is there.
async function saveTable() {
  newAction();
  const request = { format: 'xlsx', name: tableFileName('xlsx'), replace: false };
  building('xlsx');
  let reply = await post(`/${state.page}/table/save`, request);
  if (reply.status === 200 && reply.json?.exists) {
    endProgress();
    const answer = await showBox({ kind: 'replace', ...reply.json.exists });
    if (answer !== 'ok') {
      say('Planilha não salva: o arquivo que já estava na pasta ficou como estava.');
      return;
    }
    building('xlsx');
    reply = await post(`/${state.page}/table/save`, { ...request, replace: true });
  }
  if (reply.status === 404) {
    say('Salve os registros primeiro: a planilha vai para a pasta em que eles foram salvos.', 'bad');
    return;
  }
  if (reply.status !== 200 || !reply.json) return refused(reply);
  const saved = reply.json;
  if (saved.failure) {
    say(saved.failure.text, 'bad');
    return;
  }
  say(`Planilha XLSX salva em ${saved.file}\nNo disco: ${saved.path} (${plural(saved.bytes, 'byte', 'bytes')}).`);
}
tableFolder.addEventListener('click', () => run(saveTable, tableFolder));

buffer.addEventListener('input', () => {
  edited.add('txt_buffer');
  state.unsaved = buffer.value !== '';
});
name.addEventListener('input', () => {
  edited.add('txt_nomearq');
  showHint();
});

// Asked even once the server has gone: the page then holds the only copy.
window.addEventListener('beforeunload', (event) => {
  if (!state.unsaved) return;
  event.preventDefault();
  event.returnValue = '';
});

window.addEventListener('pagehide', () => {
  if (state.page === null || state.ended) return;
  // A beacon carries no header of ours: the token goes in its body.
  navigator.sendBeacon('/api/pages/' + state.page + '/close', JSON.stringify({ token }));
  state.ended = true;
});
window.addEventListener('pageshow', (event) => {
  if (event.persisted) location.reload();
});

// Often enough that a server that stopped is noticed within seconds.
const kBeatMs = 4000;
// A heartbeat with no answer is tried again this many times, this soon, before
// the page gives the server up: a connection lost on a busy machine is not a
// server that stopped.
const kBeatRetries = 2;
const kBeatRetryMs = 300;
let beating = false;

async function beat() {
  if (state.ended || state.page === null || beating) return;
  beating = true;
  try {
    for (let tries = 0; ; tries += 1) {
      try {
        const reply = await post('/' + state.page + '/heartbeat', {});
        if (reply.status === 410) endSession();
        return;
      } catch (e) {
        // No answer at all, again and again: nothing listens on the server's port any more.
        if (tries === kBeatRetries) return serverGone();
        await new Promise((resolve) => setTimeout(resolve, kBeatRetryMs));
      }
    }
  } finally {
    beating = false;
  }
}

async function open() {
  if (!token) {
    say('Abra esta página pelo endereço que o comando varzel serve mostrou.');
    state.ended = true;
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
    state.ended = true;
    say('A página não pôde ser aberta. ' + refusal(reply.status));
    return;
  }
  state.page = json.page;
  setInterval(beat, kBeatMs);
  tell('varzel:page', { page: state.page });
}

run(open);
