// The page host's speed in a real browser: from the pick of a report in the page
// to its records set as the value of txt_buffer (upload, import and answer
// included), and to the first paint after that, against `varzel import` on the
// same file. Run through bench/page_bench.sh, which passes:
//   node page_bench.js URL REPORT CLI_SECONDS RUNS
// playwright-core comes from tests/e2e (npm ci there) or from $PLAYWRIGHT_CORE.
'use strict';
const path = require('path');
const { chromium } = require(process.env.PLAYWRIGHT_CORE ||
  path.join(__dirname, '..', 'tests', 'e2e', 'node_modules', 'playwright-core'));

const [url, report, cliSeconds, runs] = process.argv.slice(2);

async function once(browser) {
  const page = await browser.newPage({ viewport: { width: 1100, height: 760 } });
  await page.goto(url);
  await page.waitForFunction(() => document.body.dataset.state === 'idle');
  // Marks the pick, the moment the value is set, and the next frame after it.
  await page.evaluate(() => {
    const area = document.getElementById('txt_buffer');
    const value = Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, 'value');
    window.benchMarks = {};
    Object.defineProperty(area, 'value', {
      get() { return value.get.call(this); },
      set(v) {
        value.set.call(this, v);
        if (v.length === 0) return;
        window.benchMarks.set = performance.now();
        requestAnimationFrame(() => setTimeout(() => { window.benchMarks.painted = performance.now(); }, 0));
      },
    });
    document.getElementById('FUpld_varzel').addEventListener(
      'change', () => { window.benchMarks.pick = performance.now(); }, { capture: true });
  });
  await page.setInputFiles('#FUpld_varzel', report);
  await page.waitForFunction(() => window.benchMarks.painted !== undefined, null,
    { timeout: 600000, polling: 50 });
  const marks = await page.evaluate(() => window.benchMarks);
  await page.close();
  return { set: (marks.set - marks.pick) / 1000, painted: (marks.painted - marks.pick) / 1000 };
}

(async () => {
  const args = ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync'];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  const browser = await chromium.launch({
    executablePath: process.env.BRUMO01_CHROMIUM || '/usr/lib/chromium/chromium', args });
  let best = null;
  for (let i = 0; i < Number(runs); i++) {
    const r = await once(browser);
    if (best === null || r.set < best.set) best = r;
  }
  await browser.close();
  const cli = Number(cliSeconds);
  console.log(`varzel import          ${cli.toFixed(3)} s`);
  console.log(`page: pick -> value    ${best.set.toFixed(3)} s   ratio ${(best.set / cli).toFixed(2)} (target <= 3)`);
  console.log(`page: pick -> painted  ${best.painted.toFixed(3)} s`);
})().catch((e) => { console.error(e); process.exit(1); });
