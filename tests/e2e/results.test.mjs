// What the page tells its person after each action, in its status line: what an
// import added and what it lost (the same account as varzel check), why a file
// gave nothing, where a save went, and what a failed save means.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { answerInput, box, elements, pick, setUp, waitIdle } from './lib/page.mjs';
import { sampleReport } from './lib/server.mjs';

const statusOf = (page) => page.getByRole('status');

function checkJson(world, report) {
  const run = spawnSync(world.varzel, ['check', '--json', report], { env: world.env, encoding: 'utf8' });
  assert.ok(run.status === 0 || run.status === 4, `varzel check: status ${run.status}: ${run.stderr}`);
  return JSON.parse(run.stdout).reports[0];
}

test('an import tells its records and each finding of varzel check, with its report line', { timeout: 120_000 },
  async (t) => {
    const { world, openTab } = await setUp(t);
    const { page } = await openTab();
    const account = checkJson(world, sampleReport);
    assert.equal(account.findings.length, 4, 'the sample has its four findings');

    await pick(page, sampleReport);
    await waitIdle(page);
    const said = await statusOf(page).innerText();
    assert.match(said, new RegExp(`^${account.records} registros importados de relatorio_empresas\\.txt\\.`));
    assert.match(said, /tem agora 5 registros/);
    assert.match(said, /4 problemas no relatório/);

    const details = page.locator('details#findings');
    const items = details.getByRole('listitem');
    assert.equal(await items.first().isVisible(), false, 'the findings wait behind their disclosure');
    await details.locator('summary').click();
    const shown = await items.allInnerTexts();
    assert.equal(shown.length, account.findings.length);
    account.findings.forEach((finding, i) => {
      assert.ok(shown[i].startsWith(`linha ${finding.line}:`), `finding ${i} is on line ${finding.line}: ${shown[i]}`);
      assert.ok(shown[i].endsWith(finding.excerpt), `finding ${i} shows its excerpt: ${shown[i]}`);
    });

    // A second import adds to the text area, and says so.
    await pick(page, sampleReport);
    await waitIdle(page);
    assert.match(await statusOf(page).innerText(), /^5 registros importados[^]*tem agora 10 registros/);

    // Text typed into the records is not counted as records.
    await page.locator('#txt_buffer').fill('digitado à mão');
    await pick(page, sampleReport);
    await waitIdle(page);
    assert.match(await statusOf(page).innerText(),
      /^5 registros importados[^]*\nA área de registros tem também o texto que já estava nela\./);
  });

test('a file that gives no record is said not to look like a company registry report, and why',
  { timeout: 120_000 }, async (t) => {
    const { world, openTab } = await setUp(t);
    const { page } = await openTab();
    const sample = fs.readFileSync(sampleReport);
    const cases = [
      { name: 'vazio.txt', bytes: Buffer.alloc(0), why: /o arquivo está vazio/ },
      {
        name: 'imagem.png',
        bytes: Buffer.from('89504e470d0a1a0a0000000d4948445200000001000000010806000000', 'hex'),
        why: /não tem a linha de título "RELATORIO CADASTRO DE EMPRESAS"/,
      },
      { name: 'planilha.csv', bytes: Buffer.from('codigo,nome\r\n1,Alfa\r\n'), why: /não tem a linha de título/ },
      {
        name: 'utf16.txt',
        bytes: Buffer.concat([Buffer.from([0xff, 0xfe]), Buffer.from(sample.toString('latin1'), 'utf16le')]),
        why: /o arquivo está em UTF-16 \(Unicode\).*salve-o de novo como texto ANSI/,
      },
      {
        // Big-endian, with no byte order mark.
        name: 'utf16be.txt',
        bytes: Buffer.from(sample.toString('latin1'), 'utf16le').swap16(),
        why: /o arquivo está em UTF-16 \(Unicode\)/,
      },
      {
        name: 'sem-cp.txt',
        bytes: Buffer.from('RELATORIO CADASTRO DE EMPRESAS\r\n0001           Alfa\r\nEND.: RUA A\r\n'),
        why: /nenhum bloco de empresa termina numa linha "C\.P\."/,
      },
    ];
    for (const c of cases) {
      await t.test(c.name, async () => {
        const file = path.join(world.reports, c.name);
        fs.writeFileSync(file, c.bytes);
        await pick(page, file);
        await waitIdle(page);
        const said = await statusOf(page).innerText();
        assert.match(said, new RegExp(`^Nenhum registro importado \\(0 registros\\) de ${c.name.replace('.', '\\.')}: ` +
          'este arquivo não parece um relatório de cadastro de empresas'));
        assert.match(said, c.why);
        assert.equal(await elements(page).buffer.inputValue(), '');
      });
    }
  });

test('a save tells the file as typed, where it is on disk and its size', { timeout: 120_000 }, async (t) => {
  const { world, openTab } = await setUp(t);
  const { page } = await openTab();
  fs.mkdirSync(path.join(world.c, 'saida'));
  await pick(page, sampleReport);
  await waitIdle(page);
  await elements(page).nomearq.fill('empresas.csv');
  await elements(page).salvar.click();
  await answerInput(page, 'C:\\saida', { answer: 'C:\\Pelvar' });
  await waitIdle(page);

  const written = fs.realpathSync(path.join(world.c, 'saida', 'empresas.csv'));
  const bytes = fs.statSync(written).size;
  // Below the import's result, which stays.
  const said = await statusOf(page).innerText();
  assert.match(said, /^5 registros importados de relatorio_empresas\.txt\./);
  assert.ok(said.endsWith(`\nRegistros salvos em C:\\saida\\empresas.csv: 5 registros.\n` +
    `No disco: ${written} (${bytes.toLocaleString('pt-BR')} bytes).`), said);
});

test('a save under the picked file\'s name asks for the export name first; a failed save names the path tried',
  { timeout: 120_000 }, async (t) => {
    const { world, openTab } = await setUp(t);
    const { page } = await openTab();
    fs.mkdirSync(path.join(world.c, 'Pelvar'));
    const hint = page.locator('#nome_hint');
    assert.equal(await hint.isVisible(), false);
    await pick(page, sampleReport);
    await waitIdle(page);
    assert.equal(await elements(page).nomearq.inputValue(), 'C:\\fakepath\\relatorio_empresas.txt');
    assert.match(await hint.innerText(), /Ao salvar, a página pede o nome do arquivo de exportação/);
    assert.equal(await elements(page).nomearq.getAttribute('aria-describedby'), 'nome_hint');

    // Not erro 76: the page's own name box comes before the component's folder box.
    await elements(page).salvar.click();
    await answerInput(page, 'sub\\empresas.csv',
      { promptLines: ['Nome do arquivo de exportação:'], answer: 'relatorio_empresas-registros.txt' });
    // A name with a folder that is not there fails as the component says, with the path tried.
    await answerInput(page, 'C:\\Pelvar', { answer: 'C:\\Pelvar' });
    const dialog = box(page);
    await dialog.getByRole('button', { name: 'OK', exact: true }).waitFor();
    const text = await page.locator('#box_message_text').textContent();
    assert.match(text, /^Falha no evento: erro 76\nUma pasta ou unidade do caminho não existe\.\nO que fazer: /);
    assert.match(text, /\nCaminho tentado: C:\\Pelvar\\sub\\empresas\.csv$/);
    await dialog.getByRole('button', { name: 'OK', exact: true }).click();
    await waitIdle(page);
    assert.match(await statusOf(page).innerText(), /\nFalha no evento: erro 76$/);
    assert.equal(await elements(page).nomearq.inputValue(), 'sub\\empresas.csv');
    assert.equal(await hint.isVisible(), false, 'the hint goes once a name is given');
  });
