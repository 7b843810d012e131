// The records grid: every record of the page's imports, a row each, in the
// table's 20 columns, drawn a window at a time from the rows the host keeps.
// The host answers ranges of rows, of all of them or of those the search and
// the problems filter let through; the grid asks for the pages of rows around
// what is in view and draws only those, so that its cost does not grow with the
// records. Keyboard as the WAI-ARIA grid pattern has it, with a roving tabindex.
//
// It hears from the page script through events on the document:
//   varzel:page      {page}         the page is open
//   varzel:records   {}             the records changed: an import ended
//   varzel:records-growing {all}    an import's records are coming: rows are added
//                                   (all: every row is the host's now)
//   varzel:cleared   {}             the records were cleared
// and tells the report view:
//   varzel:record    {record}       a record's row was activated (from 0)
// and takes from it:
//   varzel:show-record {record}     bring that record's row into view
//   varzel:only-problems {}         turn the problems filter on
// Every text goes into the page as text, never as markup.

import { answerOf } from './api.js';
import { $, number } from './view.js';
import {
  DrawnRows, RowPages, drawnRange, frameScheduler, geometry as rowsGeometry, scrollToRow, topOf,
} from './rows_window.js';

const kColumns = [
  'Código', 'Razão social', 'Endereço', 'Bairro', 'Cidade', 'UF', 'CNPJ', 'Inscrição estadual', 'Telefone',
  'Tipo de empresa', 'Atividade', 'Porte', 'Regime', 'Opção', 'Situação', 'Responsável', 'CPF', 'CEP', 'E-mail',
  'Problemas',
];
const kProblems = kColumns.length - 1;
// Rows asked for at a time, and the pages of them kept.
const kPageRows = 100;
const kKeptPages = 60;
// Rows drawn beyond those in view, above and below.
const kMargin = 8;
const kSearchDelayMs = 250;

const grid = $('grade');
const search = $('grade_procurar');
const onlyProblems = $('grade_problemas');
const counted = $('grade_contagem');

let page = null;

// What the grid shows: the filter, how many rows it lets through, the pages of
// rows had so far (started again with every new filter or new rows, so that an
// answer for an older one is dropped), and the active cell.
const state = {
  text: '',
  problems: false,
  records: 0,
  matching: 0,
  pages: new RowPages(kPageRows, kKeptPages), // of {record, cells}
  active: { place: 0, column: 0 },
  focusWanted: false,
};

function buildFrame() {
  const head = document.createElement('div');
  head.className = 'grid-head';
  head.setAttribute('role', 'rowgroup');
  const header = document.createElement('div');
  header.className = 'grid-row';
  header.setAttribute('role', 'row');
  header.setAttribute('aria-rowindex', '1');
  kColumns.forEach((name, c) => {
    const cell = document.createElement('div');
    cell.className = `grid-cell col-${c}`;
    cell.setAttribute('role', 'columnheader');
    cell.textContent = name;
    header.append(cell);
  });
  head.append(header);
  const body = document.createElement('div');
  body.className = 'grid-body';
  body.setAttribute('role', 'rowgroup');
  grid.replaceChildren(head, body);
  return { head, body };
}

const frame = buildFrame();

function rowHeight() {
  return frame.head.firstElementChild.getBoundingClientRect().height || 28;
}

const geometry = () => rowsGeometry(grid, frame.head.offsetHeight, state.matching, rowHeight());

const ask = (path) => answerOf(page, path);

function query(from, count, record) {
  const params = new URLSearchParams({ from: String(from), count: String(count) });
  if (state.text !== '') params.set('q', state.text);
  if (state.problems) params.set('problems', '1');
  if (record !== undefined) params.set('record', String(record));
  return `/rows?${params}`;
}

function showCount() {
  grid.setAttribute('aria-rowcount', String(state.records + 1));
  if (state.records === 0) {
    counted.textContent = 'Nenhum registro importado.';
  } else if (state.text === '' && !state.problems) {
    counted.textContent = `${number(state.records)} ${state.records === 1 ? 'registro' : 'registros'}`;
  } else {
    counted.textContent = `${number(state.matching)} de ${number(state.records)} registros`;
  }
}

// An answer for a page of rows of the current view. Rows an import adds come
// after all the others, matching or not: the full pages had stand.
function took(reply) {
  const changed = reply.records !== state.records || reply.matching !== state.matching;
  const grown = reply.records >= state.records && reply.matching >= state.matching;
  state.records = reply.records;
  state.matching = reply.matching;
  if (changed) {
    if (grown) state.pages.grown();
    else state.pages.clear();
    showCount();
  }
  state.pages.put(reply.from, reply.rows);
}

const askPage = (at) => state.pages.ask(at, (from, count) => ask(query(from, count)), (reply) => {
  took(reply);
  schedule();
});

function makeRow() {
  const made = document.createElement('div');
  made.className = 'grid-row';
  made.setAttribute('role', 'row');
  for (let c = 0; c < kColumns.length; c += 1) {
    const cell = document.createElement('div');
    cell.className = `grid-cell col-${c}`;
    cell.setAttribute('role', 'gridcell');
    cell.tabIndex = -1;
    made.append(cell);
  }
  return made;
}
const drawn = new DrawnRows(frame.body, makeRow); // by place

function fill(row, place, data) {
  row.dataset.place = String(place);
  row.dataset.record = String(data.record);
  row.setAttribute('aria-rowindex', String(data.record + 2));
  const problems = data.cells[kProblems] !== '';
  row.classList.toggle('has-problems', problems);
  const cells = row.children;
  for (let c = 0; c < kColumns.length; c += 1) {
    const cell = cells[c];
    const text = data.cells[c];
    if (cell.textContent === text) continue;
    cell.textContent = text;
    // A cell cuts its text at the column's width; the pointer still reads it whole.
    cell.title = text;
  }
}

const schedule = frameScheduler(() => render());

function render() {
  const g = geometry();
  frame.body.style.height = `${g.body}px`;
  const { from, to } = drawnRange(g, state.matching, kMargin);
  drawn.prune((place) => place >= from && place < to && state.pages.row(place));
  const missing = new Set();
  for (let place = from; place < to; place += 1) {
    const data = state.pages.row(place);
    if (!data) {
      missing.add(Math.floor(place / kPageRows));
      continue;
    }
    const { element: row, fresh } = drawn.take(place);
    if (fresh || row.dataset.record !== String(data.record)) fill(row, place, data);
    row.style.transform = `translateY(${topOf(grid, g, place)}px)`;
  }
  for (const at of missing) askPage(at);
  placeTabStop();
}

// One cell of the grid takes the tab: the active one when it is drawn, else
// the first drawn row's cell in the active column.
function placeTabStop() {
  const { place, column } = state.active;
  let row = drawn.get(place);
  if (!row && drawn.size > 0) {
    row = [...drawn.entries()].sort((a, b) => a[0] - b[0])[0][1];
    if (!state.focusWanted) state.active.place = Number(row.dataset.place);
  }
  for (const cell of grid.querySelectorAll('[role="gridcell"][tabindex="0"]')) cell.tabIndex = -1;
  // With no row drawn the grid itself takes the tab, so that its box can be
  // scrolled from the keyboard all the same.
  if (row) grid.removeAttribute('tabindex');
  else grid.tabIndex = 0;
  if (!row) return;
  const cell = row.children[column];
  cell.tabIndex = 0;
  if (state.focusWanted && Number(row.dataset.place) === place) {
    state.focusWanted = false;
    cell.focus({ preventScroll: true });
    // Across, the focused cell comes into view too.
    const left = cell.offsetLeft;
    const right = left + cell.offsetWidth;
    if (left < grid.scrollLeft) grid.scrollLeft = left;
    else if (right > grid.scrollLeft + grid.clientWidth) grid.scrollLeft = right - grid.clientWidth;
  }
}

// Makes `place` (of the rows in view) and `column` the active cell, scrolls it
// into view and focuses it once it is drawn.
function moveTo(place, column, focus = true) {
  if (state.matching === 0) return;
  const target = Math.max(0, Math.min(state.matching - 1, place));
  state.active = { place: target, column: Math.max(0, Math.min(kColumns.length - 1, column)) };
  state.focusWanted = focus;
  scrollToRow(grid, geometry(), target);
  render();
}

function placeOf(cell) {
  const row = cell?.closest('[role="row"]');
  return row?.dataset.place === undefined ? null : Number(row.dataset.place);
}

grid.addEventListener('keydown', (event) => {
  const cell = event.target.closest('[role="gridcell"]');
  if (!cell) return;
  const { place, column } = state.active;
  const screen = Math.max(1, Math.floor(geometry().inView) - 1);
  const control = event.ctrlKey || event.metaKey;
  const moves = {
    ArrowDown: () => moveTo(place + 1, column),
    ArrowUp: () => moveTo(place - 1, column),
    ArrowRight: () => moveTo(place, column + 1),
    ArrowLeft: () => moveTo(place, column - 1),
    PageDown: () => moveTo(place + screen, column),
    PageUp: () => moveTo(place - screen, column),
    Home: () => (control ? moveTo(0, 0) : moveTo(place, 0)),
    End: () => (control ? moveTo(state.matching - 1, kColumns.length - 1) : moveTo(place, kColumns.length - 1)),
    Enter: () => activate(cell),
  };
  const move = moves[event.key];
  if (!move) return;
  event.preventDefault();
  move();
});

grid.addEventListener('focusin', (event) => {
  const cell = event.target.closest('[role="gridcell"]');
  const place = placeOf(cell);
  if (place === null) return;
  state.active = { place, column: [...cell.parentElement.children].indexOf(cell) };
  placeTabStop();
});

function activate(cell) {
  const row = cell.closest('[role="row"]');
  if (!row || row.dataset.record === undefined) return;
  document.dispatchEvent(new CustomEvent('varzel:record', { detail: { record: Number(row.dataset.record) } }));
}

grid.addEventListener('click', (event) => {
  const cell = event.target.closest('[role="gridcell"]');
  if (cell) activate(cell);
});

grid.addEventListener('scroll', schedule, { passive: true });
new ResizeObserver(schedule).observe(grid);

// The rows asked for again: the first page at once, the rest as they come into
// view. `fromTop`: a new view of the rows (another search, another page) starts
// at its first row; without it the person stays where they scrolled.
async function refresh(fromTop) {
  state.pages.clear();
  // The rows drawn may be of other records now, whatever their numbers.
  drawn.clear();
  const { generation } = state.pages;
  if (fromTop) {
    grid.scrollTop = 0;
    state.active = { place: 0, column: state.active.column };
  }
  if (page === null) return;
  const reply = await ask(query(0, kPageRows));
  if (reply === null || generation !== state.pages.generation) return;
  took(reply);
  showCount();
  render();
}
const restart = () => refresh(true);

let searchTimer = null;
search.addEventListener('input', () => {
  clearTimeout(searchTimer);
  searchTimer = setTimeout(() => {
    if (search.value === state.text) return;
    state.text = search.value;
    restart();
  }, kSearchDelayMs);
});
search.addEventListener('keydown', (event) => {
  if (event.key !== 'Enter') return;
  clearTimeout(searchTimer);
  state.text = search.value;
  restart();
});
onlyProblems.addEventListener('change', () => {
  state.problems = onlyProblems.checked;
  restart();
});

// A record shown from elsewhere (a line of the report): its row comes into view
// and takes the focus; a filter that hides it gives way.
document.addEventListener('varzel:show-record', async (event) => {
  const { record } = event.detail;
  let reply = await ask(query(0, 0, record));
  if (reply !== null && reply.place === undefined && (state.text !== '' || state.problems)) {
    search.value = '';
    onlyProblems.checked = false;
    state.text = '';
    state.problems = false;
    await restart();
    reply = await ask(query(0, 0, record));
  }
  if (reply === null || reply.place === undefined) return;
  moveTo(reply.place, state.active.column);
});

// Every record with a problem, asked for from the findings.
document.addEventListener('varzel:only-problems', () => {
  if (!onlyProblems.checked) onlyProblems.click();
  grid.scrollIntoView({ block: 'nearest' });
});

document.addEventListener('varzel:page', (event) => {
  ({ page } = event.detail);
  restart();
});
// An import ended: its rows join the view, which stays where the person is.
document.addEventListener('varzel:records', () => refresh(false));
// While an import runs, one request at a time and a few a second: the rows it
// has added so far (the page's thread has the records to take meanwhile).
const kGrowMs = 100;
let growing = false;
let grown = -Infinity;
document.addEventListener('varzel:records-growing', async (event) => {
  if (growing || page === null || (!event.detail.all && performance.now() - grown < kGrowMs)) return;
  growing = true;
  try {
    const { generation } = state.pages;
    const reply = await ask(query(0, kPageRows));
    if (reply === null || generation !== state.pages.generation) return;
    took(reply);
    render();
  } finally {
    growing = false;
    // Until the first rows come, every piece asks again.
    if (state.records > 0) grown = performance.now();
  }
});
document.addEventListener('varzel:cleared', () => restart());
showCount();
placeTabStop();
