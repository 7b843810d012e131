// What an import added and lost, and where a save went, told in the status line
// and the list of findings.
import { $, number, plural, say, state } from './view.js';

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
export function showAccount(account, picked) {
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
  // The host knows the records it was told of; text typed in the records is not counted.
  lines.push(typeof account.total === 'number'
    ? `A área de registros tem agora ${plural(account.total, 'registro', 'registros')}.`
    : 'A área de registros tem também o texto que já estava nela.');
  const count = account.finding_count ?? 0;
  if (count > 0) {
    const kinds = Object.entries(account.kinds ?? {}).map(([kind, n]) => `${number(n)} ${kindWords(kind, n)}`);
    lines.push(`${plural(count, 'problema', 'problemas')} no relatório: ${kinds.join('; ')}.`);
  }
  say(lines.join('\n'), account.added === 0 ? 'bad' : undefined);
  // Of several reports, the findings shown are the last ones' that have any.
  if (count === 0) return;
  const list = $('findings_list');
  list.replaceChildren();
  const shown = account.findings.length;
  $('findings_summary').textContent = shown < count
    ? `Ver os primeiros ${number(shown)} dos ${number(count)} problemas, linha a linha`
    : `Ver ${count === 1 ? 'o problema' : `os ${number(count)} problemas`} linha a linha`;
  for (const finding of account.findings) {
    const item = document.createElement('li');
    const where = document.createElement('strong');
    where.textContent = `linha ${finding.line}`;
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
    ? `E mais ${plural(left, 'problema', 'problemas')}: para a lista toda, use varzel check com o relatório.`
    : '';
  $('findings').hidden = false;
}

export function showSaved(saved) {
  state.unsaved = false;
  const records = typeof saved.records === 'number' ? `: ${plural(saved.records, 'registro', 'registros')}` : '';
  say(`Registros salvos em ${saved.file}${records}.\nNo disco: ${saved.path} (${plural(saved.bytes, 'byte', 'bytes')}).`);
}
