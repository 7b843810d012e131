// What the page shows of its own: its controls and their state, the status line
// with the last action's result, the progress of what is under way, and the ends
// of the page (its session over, the server gone). Every text goes into the
// page as text, never as markup.
import { refusal } from './api.js';

export const $ = (id) => document.getElementById(id);
export const upload = $('FUpld_varzel');
export const buffer = $('txt_buffer');
export const name = $('txt_nomearq');
export const save = $('btn_salvar');
export const uploadProgress = $('upload_progress');
export const stop = $('btn_parar');
export const clear = $('btn_limpar');
export const tableCsv = $('btn_planilha_csv');
export const tableXlsx = $('btn_planilha_xlsx');
export const tableFolder = $('btn_planilha_pasta');
export const working = $('working');
const importProgress = $('import_progress');
const status = $('status');
const pickedName = $('picked_name');
const progressText = $('progress_text');
const hint = $('nome_hint');
const findings = $('findings');
const banner = $('server_gone');

// The page's state, shared by its modules.
export const state = {
  page: null,
  busy: 0,
  ended: false,
  // The text area holds records that no save has written since they came.
  unsaved: false,
  // The control whose action runs: focus goes back to it when the action ends.
  origin: null,
  // The timer of a large value being shown, until it has been painted.
  laying: null,
  // The results of this action's earlier steps (an import before its save, the
  // reports picked before this one), kept above the step's own.
  kept: '',
  // The result of the step under way, below them.
  current: '',
  // The table's rows: the records imported since the page opened or was emptied.
  tableRows: 0,
};
// Elements whose value the person changed since the host last had it.
export const edited = new Set();

export function showState() {
  const idle = state.busy === 0 && state.page !== null && !state.ended;
  document.body.dataset.state = state.busy === 0 ? 'idle' : 'busy';
  for (const control of [upload, name, save, clear]) {
    control.disabled = !idle;
  }
  // An empty table is not offered.
  for (const control of [tableXlsx, tableCsv, tableFolder]) {
    control.disabled = !idle || state.tableRows === 0;
  }
  // A page that has ended may hold the records' only copy: the text area
  // stays readable, selectable and copyable, only no longer editable.
  buffer.disabled = !idle && !state.ended;
  buffer.readOnly = state.ended;
  if (idle && state.origin !== null && !document.querySelector('dialog[open]')) {
    state.origin.focus();
    state.origin = null;
  }
}

export const number = (n) => Number(n).toLocaleString('pt-BR');
export const seconds = (ms) =>
  `${(ms / 1000).toLocaleString('pt-BR', { minimumFractionDigits: 1, maximumFractionDigits: 1 })} s`;
export const plural = (n, one, many) => `${number(n)} ${n === 1 ? one : many}`;

// The result of the last action: it stays until the next one starts, below
// what this action keeps of its earlier steps.
export function say(text, tone) {
  state.current = text;
  status.textContent = [state.kept, text].filter(Boolean).join('\n');
  if (tone) status.dataset.tone = tone;
  else delete status.dataset.tone;
}

// Adds a line to the step's result.
export function sayMore(text, tone) {
  if (text) say([state.current, text].filter(Boolean).join('\n'), tone ?? status.dataset.tone);
}

// The step's result as it stands: its text and its tone.
export const said = () => ({ text: state.current, tone: status.dataset.tone });

// The next step's result goes below this one's, which stays.
export function keepResult() {
  state.kept = status.textContent;
  state.current = '';
}

// The file control's own words say nothing of an import once it is over: the
// page names what was picked beside it.
export function showPicked(names) {
  pickedName.textContent = names.length === 0
    ? 'Nenhum relatório escolhido'
    : names.length === 1 ? names[0] : `${names.length} relatórios: ${names.join(', ')}`;
}

// What is under way; empty once it is over.
export function progress(text) {
  progressText.textContent = text;
}

export function newAction() {
  state.kept = '';
  say('');
  findings.hidden = true;
  findings.open = false;
}

// The browser's own name for a picked file names a folder that exists nowhere:
// a save under it fails. The save still goes to the component as typed.
export function showHint() {
  const fake = /^c:\\fakepath\\/i.test(name.value);
  hint.hidden = !fake;
  hint.textContent = fake
    ? 'Este é o nome que o navegador deu ao relatório escolhido. Ao salvar, a página pede o nome do ' +
      'arquivo de exportação; ou digite-o aqui, por exemplo empresas.txt.'
    : '';
}

export function endSession() {
  state.ended = true;
  say('A sessão desta página terminou. Recarregue a página para continuar.', 'bad');
  showState();
}

// The server is not there any more: nothing on the page can work until it is
// started again and the page opened from the address it prints.
export function serverGone() {
  if (state.ended && !banner.hidden) return;
  state.ended = true;
  banner.textContent =
    'O servidor varzel parou: esta página não pode mais importar nem salvar. Para continuar, ' +
    'inicie-o de novo (pelo menu, item varzel, ou com varzel serve num terminal) e abra o ' +
    'endereço que ele mostrar.' +
    (state.unsaved ? ' Os registros não salvos estão só nesta página: copie-os da área de registros antes de fechá-la.' : '');
  banner.hidden = false;
  showState();
}

export function refused(reply) {
  if (reply.status === 410) return endSession();
  say(refusal(reply.status));
}

export function showProgress(step) {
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
export function endProgress() {
  importProgress.hidden = true;
  if (state.laying !== null) return;
  working.hidden = true;
  progress('');
}
