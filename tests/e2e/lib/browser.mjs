// Finding and launching Debian's chromium for the browser tests and the
// benchmark: the real binary (not the /usr/bin/chromium wrapper script),
// a fresh profile each time, no network the machine does not have.
import fs from 'node:fs';
import fsp from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

const here = path.dirname(fileURLToPath(import.meta.url));

// Where Debian puts the browser itself; /usr/bin/chromium only wraps it.
const kDebianChromium = '/usr/lib/chromium/chromium';

function isExecutableFile(file) {
  try {
    fs.accessSync(file, fs.constants.X_OK);
    return fs.statSync(file).isFile();
  } catch {
    return false;
  }
}

function isScript(file) {
  const fd = fs.openSync(file, 'r');
  try {
    const head = Buffer.alloc(2);
    return fs.readSync(fd, head, 0, 2, 0) === 2 && head.toString('latin1') === '#!';
  } finally {
    fs.closeSync(fd);
  }
}

// BRUMO01_CHROMIUM, else Debian's binary, else a chromium on PATH that is a
// browser and not a launcher script.
export function findChromium() {
  const chosen = process.env.BRUMO01_CHROMIUM;
  if (chosen) {
    if (!isExecutableFile(chosen)) throw new Error(`BRUMO01_CHROMIUM=${chosen} is not an executable file`);
    return chosen;
  }
  if (isExecutableFile(kDebianChromium)) return kDebianChromium;
  for (const dir of (process.env.PATH ?? '').split(path.delimiter).filter(Boolean)) {
    for (const name of ['chromium', 'chromium-browser']) {
      const candidate = path.join(dir, name);
      if (!isExecutableFile(candidate)) continue;
      const real = fs.realpathSync(candidate);
      if (!isScript(real)) return real;
    }
  }
  throw new Error("chromium not found: install Debian's chromium package or set BRUMO01_CHROMIUM");
}

// The Chromium major version this playwright-core release was built for.
export function pinnedChromiumMajor() {
  const browsers = JSON.parse(
    fs.readFileSync(path.join(here, '..', 'node_modules', 'playwright-core', 'browsers.json'), 'utf8'));
  const entry = browsers.browsers.find((b) => b.name === 'chromium');
  return Number(entry.browserVersion.split('.')[0]);
}

const isRoot = process.getuid?.() === 0;

// Without the networking switches Chromium keeps calling out to services
// this machine cannot reach. The sandbox goes only for root, where Chromium
// refuses to start with it.
export const kChromiumArgs = [
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
  ...(isRoot ? ['--no-sandbox'] : []),
];

// A browser on a profile of its own; close() ends it and removes the profile.
// `bypassCSP` lets a test put a script of its own (axe-core) into the page.
export async function launchBrowser({
  viewport = { width: 1100, height: 800 }, bypassCSP = false, acceptDownloads = false,
} = {}) {
  const profile = await fsp.mkdtemp(path.join(os.tmpdir(), 'varzel-e2e-profile-'));
  let context;
  try {
    context = await chromium.launchPersistentContext(profile, {
      executablePath: findChromium(),
      headless: true,
      args: kChromiumArgs,
      chromiumSandbox: !isRoot,
      viewport,
      bypassCSP,
      acceptDownloads,
      timeout: 30_000,
    });
  } catch (error) {
    await fsp.rm(profile, { recursive: true, force: true });
    throw error;
  }
  context.setDefaultTimeout(20_000);
  // The persistent context opens with one blank tab; tests open their own.
  for (const page of context.pages()) await page.close();
  return {
    context,
    async close() {
      try {
        await context.close();
      } finally {
        await fsp.rm(profile, { recursive: true, force: true });
      }
    },
  };
}
