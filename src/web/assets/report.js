// The report view: the lines of a report the page imported, each with its
// number and what the import did with it, drawn a window at a time from the
// ranges of lines the host reads back from its staged copy. With several
// imports it says which report it shows and can switch; the staged copies stay
// in the page's folder until "Limpar registros" or the page closes.
//
// It hears from the page script and the grid through events on the document:
//   varzel:page      {page}           the page is open
//   varzel:account   {}               an import's account came: a report joined
//   varzel:cleared   {}               the records, and their reports, were cleared
//   varzel:show-line {line, report?}  show that line of that report (the last
//                                     imported when none is named) as the current one
//   varzel:record    {record}         a record's row was activated: show its block
// and asks the grid, when a line of a record is activated:
//   varzel:show-record {record}
// Every text goes into the page as text, never as markup.
import { answerOf } from './api.js';
import {
  DrawnRows, RowPages, drawnRange, frameScheduler, geometry, scrollToRow, topOf,
} from './rows_window.js';
import { $, number } from './view.js';

// What the import did with a line, in the page's words, by mark.
const kMarkWords = {
  split_line: 'partida por vírgulas fora de aspas: cada pedaço lido como uma linha',
  short_record: 'primeira linha de um registro com menos de 19 campos',
  long_record: 'primeira linha de um registro com mais de 19 campos',
  block_dropped: 'bloco perdido: sem linha "C.P." antes do próximo cabeçalho',
  before_first_header: 'linha com rótulo antes do primeiro cabeçalho',
  label_in_first_line: 'rótulo na primeira linha de um bloco, lido como código e razão social',
};
// Where the walk's own words already tell a finding, it is said once: the split
// in the walk's words (with its count of parts), the lost block in the account's
// (with why).
const kToldByWalk = { split_line: /dividida por vírgula/ };
const kWalkPhraseOf = { block_dropped: 'bloco perdido' };
const markWords = (marks, words = '') => marks.filter((mark) => !kToldByWalk[mark]?.test(words))
  .map((mark) => kMarkWords[mark] ?? mark).join('; ');
const walkWords = (words = '', marks) => words.split('; ')
  .filter((part) => !marks.some((mark) => kWalkPhraseOf[mark] === part)).join('; ');

const kPageLines = 200;
const kKeptPages = 40;
const kMargin = 10;

const view = $('relatorio');
const chooser = $('relatorio_escolha');
const note = $('relatorio_nota');
const onDisk = (bytes) => {
  const [size, unit] = bytes >= 1e6 ? [bytes / 1e6, 'MB'] : [bytes / 1e3, 'kB'];
  return `${size.toLocaleString('pt-BR', { minimumFractionDigits: 1, maximumFractionDigits: 1 })} ${unit}`;
};

let page = null;

const state = {
  reports: [],
  shown: null, // the report shown, from 0
  total: 0,
  pages: new RowPages(kPageLines, kKeptPages), // by line from 0; started again for each report
  current: null, // the line shown for a finding or a record
};

const body = document.createElement('div');
body.className = 'report-body';
body.setAttribute('role', 'presentation');
view.append(body);

const ask = (path) => answerOf(page, path);

function lineHeight() {
  return parseFloat(getComputedStyle(view).getPropertyValue('--line')) || 22;
}

const viewGeometry = () => geometry(view, 0, state.total, lineHeight());

function describe() {
  const { reports } = state;
  chooser.replaceChildren(...reports.map((report, i) => {
    const option = document.createElement('option');
    option.value = String(i);
    option.textContent = `${i + 1}. ${report.name} (${number(report.records)} ` +
      `${report.records === 1 ? 'registro' : 'registros'})`;
    return option;
  }));
  chooser.disabled = reports.length < 2;
  if (state.shown !== null) chooser.value = String(state.shown);
  const bytes = reports.reduce((sum, report) => sum + report.bytes, 0);
  note.textContent = reports.length === 0
    ? 'Nenhum relatório importado ainda.'
    : `${reports.length === 1 ? 'A cópia do relatório fica' : `As cópias dos ${reports.length} relatórios ficam`} ` +
      `na pasta desta página (${onDisk(bytes)} em disco) até "Limpar registros" ou até a página fechar.`;
}

async function refresh() {
  if (page === null) return;
  const reply = await ask('/reports');
  if (reply === null) return;
  const added = reply.reports.length > state.reports.length;
  state.reports = reply.reports;
  if (state.reports.length === 0) {
    await show(null);
  } else if (added || state.shown === null || state.shown >= state.reports.length) {
    await show(state.reports.length - 1);
  }
  describe();
}

function took(reply) {
  state.total = reply.total;
  state.pages.put(reply.from - 1, reply.lines);
}

const linesOf = (index, from, count) => `/lines?report=${index}&from=${from + 1}&count=${count}`;
const askPage = (at) => state.pages.ask(at, (from, count) => ask(linesOf(state.shown, from, count)), (reply) => {
  took(reply);
  schedule();
});

// Shows report `index` (null: none) from its start.
async function show(index) {
  state.shown = index;
  state.pages.clear();
  state.current = null;
  state.total = 0;
  view.scrollTop = 0;
  drawn.clear();
  if (index !== null) {
    const { generation } = state.pages;
    const reply = await ask(linesOf(index, 0, kPageLines));
    if (reply === null || generation !== state.pages.generation) return;
    took(reply);
  }
  render();
}

function makeLine() {
  const made = document.createElement('div');
  made.className = 'report-line';
  made.setAttribute('role', 'listitem');
  for (const part of ['line-no', 'line-text', 'line-marks']) {
    const span = document.createElement('span');
    span.className = part;
    // A blank between the parts keeps the number apart from the text for
    // whoever reads the line as text; a flex row does not draw it.
    if (made.firstChild) made.append(' ');
    made.append(span);
  }
  return made;
}
const drawn = new DrawnRows(body, makeLine); // by line number

// The line's text, with the fields the rules cut from it marked at their
// columns. Column 1 is the entry's first character that is not a blank: after
// the line's leading blanks and, in a quoted field, after its quote and blanks;
// a quoted field ends at its closing quote.
function putText(span, text, cuts) {
  span.replaceChildren();
  if (!cuts) {
    span.textContent = text;
    return;
  }
  let lead = text.search(/[^ ]|$/);
  let end = text.length;
  if (text[lead] === '"') {
    const close = text.indexOf('"', lead + 1);
    if (close >= 0) end = close;
    lead += 1;
    while (text[lead] === ' ') lead += 1;
  }
  let at = 0;
  for (const [column, columns] of cuts) {
    const from = Math.min(end, lead + column - 1);
    const to = columns === 0 ? end : Math.min(end, from + columns);
    if (to <= from) continue;
    if (from > at) span.append(text.slice(at, from));
    const mark = document.createElement('mark');
    mark.className = 'cut';
    mark.textContent = text.slice(from, to);
    span.append(mark);
    at = to;
  }
  if (at < text.length) span.append(text.slice(at));
}

function fill(element, data) {
  element.dataset.line = String(data.line);
  if (data.record === undefined) delete element.dataset.record;
  else element.dataset.record = String(data.record);
  const [no, text, marks] = element.children;
  no.textContent = String(data.line);
  putText(text, data.text, data.cuts);
  if (data.cut) text.append('…');
  // What the walk did with the line, then what the account found there.
  const said = [walkWords(data.words, data.marks), markWords(data.marks, data.words)].filter(Boolean).join('; ');
  marks.textContent = said === '' ? '' : ` ${said}`;
  marks.title = said;
  element.classList.toggle('marked', data.marks.length > 0);
  element.classList.toggle('dropped', data.marks.includes('block_dropped') || /bloco perdido/.test(data.words));
}

const schedule = frameScheduler(() => render());

function render() {
  const g = viewGeometry();
  body.style.height = `${g.body}px`;
  const { from, to } = drawnRange(g, state.total, kMargin);
  drawn.prune((n) => n - 1 >= from && n - 1 < to && state.pages.row(n - 1));
  const missing = new Set();
  for (let place = from; place < to; place += 1) {
    const n = place + 1;
    const data = state.pages.row(place);
    if (!data) {
      missing.add(Math.floor(place / kPageLines));
      continue;
    }
    const { element, fresh } = drawn.take(n);
    if (fresh) fill(element, data);
    if (n === state.current) element.setAttribute('aria-current', 'true');
    else element.removeAttribute('aria-current');
    element.style.transform = `translateY(${topOf(view, g, place)}px)`;
  }
  for (const at of missing) askPage(at);
}

// Makes line `n` of report `index` the current one, in the middle of the view.
async function showLine(index, n) {
  if (index === null || index === undefined || index >= state.reports.length) return;
  if (index !== state.shown) {
    await show(index);
    describe();
  }
  state.current = n;
  scrollToRow(view, viewGeometry(), n - 1, true);
  render();
  view.closest('section')?.scrollIntoView({ block: 'nearest' });
}

chooser.addEventListener('change', async () => {
  await show(Number(chooser.value));
  describe();
});

view.addEventListener('scroll', schedule, { passive: true });
new ResizeObserver(schedule).observe(view);

// A line of a record shows that record in the grid: clicked, or the current
// line with Enter.
function showRecordOf(line) {
  if (line?.dataset.record === undefined) return;
  document.dispatchEvent(new CustomEvent('varzel:show-record', { detail: { record: Number(line.dataset.record) } }));
}
view.addEventListener('click', (event) => {
  const line = event.target.closest('.report-line');
  if (!line) return;
  state.current = Number(line.dataset.line);
  render();
  showRecordOf(line);
});
view.addEventListener('keydown', (event) => {
  if (event.key !== 'Enter' || state.current === null) return;
  event.preventDefault();
  showRecordOf(drawn.get(state.current));
});

document.addEventListener('varzel:show-line', (event) => {
  const { line, report } = event.detail;
  showLine(report ?? state.reports.length - 1, line);
});

// A record's row shows the first line of its block, when the host knows it.
document.addEventListener('varzel:record', async (event) => {
  const { record } = event.detail;
  const index = state.reports.findIndex((r) => record >= r.first_record && record < r.first_record + r.records);
  if (index < 0) return;
  const reply = await ask(`/lines?report=${index}&from=1&count=0&record=${record}`);
  if (reply?.record_line !== undefined) showLine(index, reply.record_line);
});

document.addEventListener('varzel:page', (event) => {
  ({ page } = event.detail);
  refresh();
});
document.addEventListener('varzel:account', () => refresh());
document.addEventListener('varzel:cleared', () => refresh());
describe();
