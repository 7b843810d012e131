// One `varzel serve` per test, on a free loopback port, in a temporary folder
// of its own: a copy of the binary and its component library (the settings
// file is written beside the library), a home, a drive C: and a TMPDIR, so
// nothing leaks into the build tree or between tests.
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import fsp from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import readline from 'node:readline';
import { fileURLToPath } from 'node:url';

export const repoRoot = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', '..', '..');

// The binary under test; scripts/e2e passes its own choice here.
export const varzelBinary = path.resolve(
  process.env.BRUMO01_VARZEL ?? path.join(repoRoot, 'build', 'release', 'bin', 'varzel'));
export const libraryBeside = (binary) => path.join(path.dirname(binary), 'brumo01.so');
export const sampleReport = path.join(repoRoot, 'examples', 'relatorio_empresas.txt');

const kUrlPattern = /^http:\/\/127\.0\.0\.1:(\d+)\/#token=([0-9a-f]{64})$/;
const kStartTimeoutMs = 15_000;
const kStopTimeoutMs = 10_000;
const kStderrKeep = 64 * 1024;

function withTimeout(promise, ms, what) {
  let timer;
  return Promise.race([
    promise,
    new Promise((_, reject) => {
      timer = setTimeout(() => reject(new Error(`${what}: no answer within ${ms} ms`)), ms);
    }),
  ]).finally(() => clearTimeout(timer));
}

// The folders of one test run. `c` is drive C:, apart from the home folder so
// that what the page writes there is all a test finds.
export async function makeWorld() {
  const root = await fsp.mkdtemp(path.join(os.tmpdir(), 'varzel-e2e-'));
  const world = {
    root,
    bin: path.join(root, 'bin'),
    home: path.join(root, 'home'),
    c: path.join(root, 'c'),
    tmp: path.join(root, 'tmp'),
    run: path.join(root, 'run'),
    reports: path.join(root, 'reports'),
  };
  for (const dir of [world.bin, world.home, world.c, world.tmp, world.reports]) await fsp.mkdir(dir);
  await fsp.mkdir(world.run, { mode: 0o700 });
  world.varzel = path.join(world.bin, 'varzel');
  await fsp.copyFile(varzelBinary, world.varzel);
  await fsp.chmod(world.varzel, 0o755);
  await fsp.copyFile(libraryBeside(varzelBinary), libraryBeside(world.varzel));
  world.settingsFile = path.join(world.bin, 'VarzelInfo.ini');
  world.env = {
    ...process.env,
    HOME: world.home,
    BRUMO01_DRIVES: `C=${world.c}`,
    BRUMO01_REGISTRY: path.join(world.root, 'registry'),
    TMPDIR: world.tmp,
    XDG_RUNTIME_DIR: world.run,
  };
  for (const name of ['XDG_CACHE_HOME', 'XDG_CONFIG_HOME', 'XDG_DATA_HOME', 'XDG_STATE_HOME']) delete world.env[name];
  world.remove = () => fsp.rm(root, { recursive: true, force: true });
  return world;
}

// Windows-1252's 0x80-0x9F; every other byte is the code point of its value.
// (Node 20's TextDecoder('windows-1252') decodes as Latin-1 instead.)
const kHighHalf = [
  0x20ac, 0x81, 0x201a, 0x192, 0x201e, 0x2026, 0x2020, 0x2021, 0x2c6, 0x2030, 0x160, 0x2039, 0x152, 0x8d, 0x17d, 0x8f,
  0x90, 0x2018, 0x2019, 0x201c, 0x201d, 0x2022, 0x2013, 0x2014, 0x2dc, 0x2122, 0x161, 0x203a, 0x153, 0x9d, 0x17e, 0x178,
];

export function decodeWindows1252(bytes) {
  return Buffer.from(bytes.buffer, bytes.byteOffset, bytes.length).toString('latin1')
    .replace(/[\x80-\x9f]/g, (c) => String.fromCharCode(kHighHalf[c.charCodeAt(0) - 0x80]));
}

// What `varzel import REPORT...` prints (the text area after picking each in
// turn): Windows-1252 bytes, and as the page shows them.
export function importedBytes(world, ...reports) {
  const run = spawnSync(world.varzel, ['import', ...reports], {
    env: world.env,
    maxBuffer: 2 ** 32,
    timeout: 120_000,
  });
  if (run.status !== 0) throw new Error(`varzel import ${reports.join(' ')}: status ${run.status}: ${run.stderr}`);
  return run.stdout;
}

export const importedText = (world, ...reports) => decodeWindows1252(importedBytes(world, ...reports));

// The report generator of the benchmarks, from the same build as the binary.
export const generatorBinary = path.join(path.dirname(varzelBinary), 'generate_report');

// Writes a made-up report of `size` ("3M") into the world's reports folder.
export function generateReport(world, name, size, seed) {
  const file = path.join(world.reports, name);
  const run = spawnSync(generatorBinary, ['--size', size, '--seed', String(seed), '--output', file], {
    timeout: 120_000,
  });
  if (run.status !== 0) throw new Error(`generate_report: status ${run.status}: ${run.stderr}`);
  return file;
}

// Servers still running when this process ends (a test that never reached its
// clean-up) end with it, by their ids.
const running = new Set();
process.on('exit', () => {
  for (const pid of running) {
    try {
      process.kill(pid, 'SIGKILL');
    } catch {
      // Already gone.
    }
  }
});

// Starts `varzel serve --port 0 --no-open` in `world`; resolves once the URL is
// read. stop() sends SIGTERM and resolves with how it ended.
export async function startServer(world) {
  const child = spawn(world.varzel, ['serve', '--port', '0', '--no-open'], {
    cwd: world.root,
    env: world.env,
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  running.add(child.pid);
  let stderr = '';
  child.stderr.setEncoding('utf8');
  child.stderr.on('data', (chunk) => {
    stderr = (stderr + chunk).slice(-kStderrKeep);
  });
  const exited = new Promise((resolve) => {
    child.on('exit', (code, signal) => {
      running.delete(child.pid);
      resolve({ code, signal });
    });
  });
  const extraStdout = [];
  const firstLine = new Promise((resolve, reject) => {
    const lines = readline.createInterface({ input: child.stdout });
    let first = true;
    lines.on('line', (line) => {
      if (first) {
        first = false;
        resolve(line);
      } else {
        extraStdout.push(line);
      }
    });
    child.on('error', reject);
    exited.then(({ code, signal }) =>
      reject(new Error(`varzel serve ended before printing its URL (${code ?? signal}): ${stderr}`)));
  });

  let line;
  try {
    line = await withTimeout(firstLine, kStartTimeoutMs, 'varzel serve');
  } catch (error) {
    child.kill('SIGKILL');
    throw error;
  }
  const match = kUrlPattern.exec(line);
  if (!match) {
    child.kill('SIGKILL');
    throw new Error(`first line of varzel serve is not the page's URL: ${JSON.stringify(line)}`);
  }
  const port = Number(match[1]);
  return {
    url: line,
    origin: `http://127.0.0.1:${port}`,
    port,
    token: match[2],
    pid: child.pid,
    extraStdout,
    stderr: () => stderr,
    exited,
    async stop() {
      if (child.exitCode === null && child.signalCode === null) process.kill(child.pid, 'SIGTERM');
      try {
        return await withTimeout(exited, kStopTimeoutMs, 'varzel serve after SIGTERM');
      } catch (error) {
        process.kill(child.pid, 'SIGKILL');
        await exited;
        throw error;
      }
    },
  };
}

// Paths of regular files under `dir`, recursively; a folder that goes while it
// is walked (a page the server is releasing) holds nothing.
export function filesUnder(dir) {
  const found = [];
  let entries;
  try {
    entries = fs.readdirSync(dir, { withFileTypes: true });
  } catch (error) {
    if (error.code === 'ENOENT') return found;
    throw error;
  }
  for (const entry of entries) {
    const full = path.join(dir, entry.name);
    if (entry.isDirectory()) found.push(...filesUnder(full));
    else if (entry.isFile()) found.push(full);
  }
  return found;
}
