import http from 'node:http';
import fs from 'node:fs';
import { launchBrowser } from './lib/browser.mjs';
fs.writeFileSync('/tmp/big.bin', ''); fs.truncateSync('/tmp/big.bin', 64e6);
let got = 0, t0;
const srv = http.createServer((req, res) => {
  if (req.method === 'GET') { res.setHeader('content-type','text/html'); res.end('<input type=file id=f><script>f.onchange=()=>{const x=new XMLHttpRequest();window.x=x;x.upload.onprogress=e=>window.p=e.loaded;x.onloadend=()=>window.done=x.status;x.open("POST","/up");x.send(f.files[0]);}</script>'); return; }
  t0 = Date.now(); req.on('data', c => got += c.length); req.on('end', () => res.end('ok')); req.on('close', () => console.log('server: closed after', got, 'bytes', Date.now()-t0, 'ms', 'complete', req.complete));
}).listen(0, '127.0.0.1', async () => {
  const b = await launchBrowser();
  const p = await b.context.newPage();
  const throttle = process.argv[2] === 'throttle';
  if (throttle) {
  const cdp = await b.context.newCDPSession(p);
  await cdp.send('Network.enable');
  await cdp.send('Network.emulateNetworkConditions', { offline: false, latency: 0, downloadThroughput: -1, uploadThroughput: 8e6 });
  }
  await p.goto(`http://127.0.0.1:${srv.address().port}/`);
  console.log(await p.content());
  await p.locator('#f').setInputFiles('/tmp/big.bin');
  await new Promise(r => setTimeout(r, 1500));
  console.log('after 1.5 s server got', got, 'page progress', await p.evaluate(() => window.p));
  await p.evaluate(() => window.x.abort());
  await new Promise(r => setTimeout(r, 500));
  console.log('page done', await p.evaluate(() => window.done));
  await b.close(); srv.close();
});
