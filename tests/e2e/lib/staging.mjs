// Where the server stages an upload, found from outside: the regular file
// the server process holds open for writing while the body streams in.
import fs from 'node:fs';

const kWriteAccess = 0o3; // O_WRONLY | O_RDWR

function filesOpenForWriting(pid) {
  const found = [];
  let fds;
  try {
    fds = fs.readdirSync(`/proc/${pid}/fd`);
  } catch {
    return found;
  }
  for (const fd of fds) {
    try {
      const target = fs.readlinkSync(`/proc/${pid}/fd/${fd}`);
      if (!target.startsWith('/') || target.startsWith('/dev/') || target.endsWith(' (deleted)')) continue;
      const flags = /^flags:\s*([0-7]+)$/m.exec(fs.readFileSync(`/proc/${pid}/fdinfo/${fd}`, 'utf8'));
      if (!flags || (parseInt(flags[1], 8) & kWriteAccess) === 0) continue;
      if (fs.statSync(target).isFile()) found.push(target);
    } catch {
      // The descriptor closed while we looked.
    }
  }
  return found;
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Resolves with the path of the file being staged once it holds some bytes;
// rejects after `timeoutMs`. `ignore` lists files that are not uploads.
export async function stagedFileOf(pid, { timeoutMs = 20_000, ignore = [] } = {}) {
  const deadline = Date.now() + timeoutMs;
  while (Date.now() < deadline) {
    for (const file of filesOpenForWriting(pid)) {
      if (ignore.includes(file)) continue;
      try {
        if (fs.statSync(file).size > 0) return file;
      } catch {
        // Gone already.
      }
    }
    await sleep(25);
  }
  throw new Error(`the server (pid ${pid}) held no upload open for writing within ${timeoutMs} ms`);
}

// Resolves true once `file` is gone, false if it is still there after `timeoutMs`.
export async function goneWithin(file, timeoutMs) {
  const deadline = Date.now() + timeoutMs;
  while (Date.now() < deadline) {
    if (!fs.existsSync(file)) return true;
    await sleep(50);
  }
  return !fs.existsSync(file);
}

// The tab's network as DevTools sets it: set({ uploadBytesPerSecond }) slows
// its uploads; set({}) lifts the limit.
export async function networkControl(context, page) {
  const cdp = await context.newCDPSession(page);
  await cdp.send('Network.enable');
  return {
    set: ({ uploadBytesPerSecond = -1 }) => cdp.send('Network.emulateNetworkConditions', {
      offline: false,
      latency: 0,
      downloadThroughput: -1,
      uploadThroughput: uploadBytesPerSecond,
    }),
  };
}
