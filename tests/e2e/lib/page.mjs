// A test's server, browser and tabs, and the page as a person meets it: the
// five elements, the boxes found by their roles, the idle state.
import assert from 'node:assert/strict';
import { launchBrowser } from './browser.mjs';
import { makeWorld, startServer } from './server.mjs';

const kIdleTimeoutMs = 60_000;

// Starts everything a test needs and ends it when the test ends: the browser
// first, then the server, which must end cleanly on SIGTERM. `env`: more of the
// server's environment; `browser`: launchBrowser's options.
export async function setUp(t, { env, browser: browserOptions } = {}) {
  const world = await makeWorld();
  Object.assign(world.env, env);
  let server;
  let browser;
  const tabs = [];
  try {
    server = await startServer(world);
    browser = await launchBrowser(browserOptions);
  } catch (error) {
    await server?.stop().catch(() => {});
    await world.remove();
    throw error;
  }
  t.after(async () => {
    let exit;
    try {
      await browser.close();
    } finally {
      try {
        exit = await server.stop();
      } finally {
        await world.remove();
      }
    }
    assert.deepEqual(exit, { code: 0, signal: null }, `varzel serve ended badly; its log:\n${server.stderr()}`);
    for (const tab of tabs) assert.deepEqual(tab.errors, [], 'the page script threw');
  });

  // Opens the page in a new tab and waits until it is ready. Every request
  // the tab makes is kept, with its headers and body, for replaying.
  // `initScript` runs in the page before its own scripts.
  async function openTab({ initScript } = {}) {
    const page = await browser.context.newPage();
    if (initScript) await page.addInitScript(initScript);
    const tab = { page, requests: [], errors: [] };
    tabs.push(tab);
    page.on('pageerror', (error) => tab.errors.push(String(error)));
    page.on('request', (request) => {
      if (!request.url().startsWith(server.origin)) return;
      tab.requests.push({
        method: request.method(),
        url: new URL(request.url()),
        // All of them once sent; those the page script set if the tab closed first.
        headers: request.allHeaders().catch(() => request.headers()),
        body: request.postDataBuffer(),
      });
    });
    await page.goto(server.url);
    await waitIdle(page);
    return tab;
  }

  return { world, server, browser, openTab };
}

export async function waitIdle(page, timeout = kIdleTimeoutMs) {
  await page.locator('body[data-state="idle"]').waitFor({ state: 'attached', timeout });
}

export const elements = (page) => ({
  test: page.locator('#test'),
  salvar: page.locator('#btn_salvar'),
  buffer: page.locator('#txt_buffer'),
  nomearq: page.locator('#txt_nomearq'),
  upload: page.locator('#FUpld_varzel'),
});

// Picks files by path, as a person would; [] empties the selection.
export async function pick(page, files) {
  await page.locator('#FUpld_varzel').setInputFiles(files);
}

export const box = (page) => page.getByRole('dialog', { name: 'varzel' });

async function buttonNames(dialog) {
  const names = [];
  for (const button of await dialog.getByRole('button').all()) {
    names.push((await button.evaluate((b) => (b instanceof HTMLInputElement ? b.value : b.textContent))).trim());
  }
  return names.sort();
}

// Waits for a message box with exactly `text`, checks its shape and leaves it open.
export async function expectMessage(page, text) {
  const dialog = box(page);
  await dialog.waitFor({ state: 'visible' });
  assert.equal(await dialog.getByText(text, { exact: true }).count(), 1,
    `message box should say ${JSON.stringify(text)}; it shows ${JSON.stringify(await dialog.innerText())}`);
  assert.deepEqual(await buttonNames(dialog), ['OK']);
  assert.equal(await dialog.getByRole('textbox').count(), 0);
  assert.equal(await dialog.evaluate((d) => d.tagName === 'DIALOG' && d.open && d.matches(':modal')), true,
    'a box is a <dialog> opened with showModal()');
  return dialog;
}

export async function answerMessage(page, text) {
  const dialog = await expectMessage(page, text);
  await dialog.getByRole('button', { name: 'OK', exact: true }).click();
}

// Waits for an input box; checks the prompt's lines, the starting answer
// (selected and focused) and its buttons. Returns the box.
export async function expectInputBox(page, { promptLines, answer }) {
  const dialog = box(page);
  const textbox = dialog.getByRole('textbox');
  await textbox.waitFor({ state: 'visible' });
  assert.equal(await dialog.evaluate((d) => d.tagName === 'DIALOG' && d.open && d.matches(':modal')), true,
    'a box is a <dialog> opened with showModal()');
  assert.equal(await textbox.inputValue(), answer);
  assert.deepEqual(
    await textbox.evaluate((input) => [input.selectionStart, input.selectionEnd, document.activeElement === input]),
    [0, answer.length, true], 'the starting answer is selected, ready to be typed over');
  assert.deepEqual(await buttonNames(dialog), ['Cancelar', 'OK']);
  if (promptLines) {
    // innerText keeps the line breaks the prompt is rendered with.
    const shown = (await dialog.innerText()).replace(/\r\n?/g, '\n').split('\n').map((line) => line.trim());
    const wanted = promptLines.join('\n');
    assert.ok(shown.join('\n').includes(wanted),
      `the prompt should show the lines ${JSON.stringify(promptLines)}; the box shows ${JSON.stringify(shown)}`);
  }
  return dialog;
}

// Types `text` over the offered answer and presses OK.
export async function answerInput(page, text, expected) {
  const dialog = await expectInputBox(page, expected);
  await dialog.getByRole('textbox').fill(text);
  await dialog.getByRole('button', { name: 'OK', exact: true }).click();
}

export async function expectNoBox(page) {
  assert.equal(await box(page).count(), 0, `no box should be open; one shows ${
    (await box(page).count()) ? JSON.stringify(await box(page).first().innerText()) : ''}`);
}

// JSON bodies: the page's requests are found by the values they carry.
export function jsonOf(buffer) {
  if (!buffer) return undefined;
  try {
    return JSON.parse(buffer.toString('utf8'));
  } catch {
    return undefined;
  }
}

export function holdsString(value, wanted) {
  if (value === wanted) return true;
  if (value && typeof value === 'object') return Object.values(value).some((v) => holdsString(v, wanted));
  return false;
}

export function replaceString(value, from, to) {
  if (value === from) return to;
  if (Array.isArray(value)) return value.map((v) => replaceString(v, from, to));
  if (value && typeof value === 'object') {
    return Object.fromEntries(Object.entries(value).map(([k, v]) => [k, replaceString(v, from, to)]));
  }
  return value;
}

// The page's requests whose JSON body carries `wanted` somewhere.
export function requestsCarrying(tab, wanted) {
  return tab.requests.filter((r) => holdsString(jsonOf(r.body), wanted));
}

// Compares long texts and says where they part, not the whole of both.
export function assertSameText(actual, expected, what) {
  if (actual === expected) return;
  let at = 0;
  while (at < actual.length && at < expected.length && actual[at] === expected[at]) at += 1;
  const around = (text) => JSON.stringify(text.slice(Math.max(0, at - 40), at + 40));
  assert.fail(`${what}: ${actual.length} characters where ${expected.length} were expected, ` +
    `differing from character ${at}: ${around(actual)} where ${around(expected)} was expected`);
}

// The text area lies under its disclosure, closed until the person opens it.
export async function openRecordsText(page) {
  const disclosure = page.locator('details', { has: page.locator('#txt_buffer') });
  if ((await disclosure.getAttribute('open')) === null) await disclosure.locator('summary').click();
}
