// The export file's name as the page keeps it: a name the person typed (or
// accepted) is never replaced by a pick's value without a word, and a save while
// the field still holds the picked report's path asks for a name first, offering
// that name, or one made from the report's (never the report's own).
import { showBox } from './boxes.js';
import { edited, name, showHint } from './view.js';

const kCancelled = 'Operação Cancelada!';

// The name the person typed or accepted last; empty when there is none.
let typed = '';
// The upload field's value of the last import, as the component copied it into
// the field, and the names of the files of the last pick.
let pickedValue = null;
let pickedNames = [];

name.addEventListener('input', () => {
  typed = name.value;
});

// The reports of the table: imported since the page opened or was emptied.
const tableReports = new Set();

// A pick of `names` is about to be imported.
export function picking(names) {
  pickedNames = names;
  for (const report of names) tableReports.add(report);
}

// The records were emptied: so is the table.
export function tableCleared() {
  tableReports.clear();
}

const stemOf = (report) => report.replace(/\.[^.]*$/, '') || 'relatorio';
function today() {
  const day = new Date();
  const two = (n) => String(n).padStart(2, '0');
  return `${day.getFullYear()}-${two(day.getMonth() + 1)}-${two(day.getDate())}`;
}

// The table's file, named after its report, or after the day for several.
export function tableFileName(extension) {
  return tableReports.size === 1
    ? `${stemOf([...tableReports][0])}-registros.${extension}`
    : `registros-${today()}.${extension}`;
}

// After an import whose upload field held `value`, which the component copied
// into the field (that held `before`): the words that say so when it took the
// place of the name the person gave, which the next save offers again.
export function noteTypedName(value, before) {
  pickedValue = value;
  if (typed === '' || before !== typed || name.value === typed) return '';
  return `O nome do arquivo passou a ser o do relatório; ${typed} fica oferecido ao salvar.`;
}

function offeredName() {
  if (typed !== '') return typed;
  return pickedNames.length === 1 ? `${stemOf(pickedNames[0])}-registros.txt` : `registros-${today()}.txt`;
}

// Before a save: true when the save may go to the component, the field holding
// a name of its own; false once the person cancelled the name box, which ends
// as cancelling the folder box does.
export async function nameForSave() {
  const holdsPick = (pickedValue !== null && name.value === pickedValue) || /^c:\\fakepath\\/i.test(name.value);
  if (!holdsPick) return true;
  const answer = await showBox({ kind: 'input', title: 'varzel', prompt: 'Nome do arquivo de exportação:', text: offeredName() });
  if (answer.trim() === '') {
    await showBox({ kind: 'message', title: 'varzel', text: kCancelled });
    return false;
  }
  name.value = answer;
  typed = answer;
  edited.add('txt_nomearq');
  showHint();
  return true;
}
