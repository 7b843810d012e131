// The host script of the varzel page: it reports the change of the upload field
// and the click of the save button to the page host, with the element values the
// person changed, shows the host's boxes as modal dialogs, and sets the values
// the host sends back. Beside that it tells the person, in its own status line,
// what each import added and lost and where each save went, and that the server
// has gone. This module opens the page and wires its controls; the others, each
// loaded from the host as a module of its own, hold the protocol (api.js), what
// the page shows (view.js), the boxes (boxes.js), the events (events.js), the
// uploads (upload.js) and the imports' accounts (account.js).
import { post, refusal, safeJson, token } from './api.js';
import { showBox } from './boxes.js';
import { currentValues, fireEvent } from './events.js';
import { looksUtf16, stage } from './upload.js';
import {
  buffer, clear, edited, endProgress, endSession, name, newAction, save, say, serverGone, showHint,
  showState, state, tableCsv, tableXlsx, upload,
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
    state.unsaved = false;
    // The table starts again with the records.
    await post(`/${state.page}/table/clear`, {});
    say('A área de registros foi esvaziada.');
  }, clear));

// The table of every import since the page opened or was cleared, as the
// varzel table command writes it, handed to the browser as a file to keep.
async function downloadTable(format) {
  const response = await fetch(`/api/pages/${state.page}/table?format=${format}`, {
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
}

run(open);
