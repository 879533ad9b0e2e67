// Start-up benchmark: time from process start to the main page loaded, and the memory of all the
// program's processes once loaded, for Lumivane and for a bare WebKitGTK window (bench/startup/
// bare_webview.c) showing a page of the same kind. Medians of several runs; writes RESULTS.md.
//
//   node bench/startup/run.mjs [runs]
import { spawn } from 'node:child_process';
import { readFileSync, writeFileSync, readdirSync } from 'node:fs';
import { createServer } from 'node:http';
import { join } from 'node:path';
import { startSession, top, controlProgram, program, writeControlPort, sleep } from '../../tests/e2e/harness.js';

const runs = Number(process.argv[2] || 7);
const bare = join(top, 'build', 'bench', 'startup', 'bare_webview');

// The control page polls /next as soon as its script runs: that first request marks "loaded".
let loadedAt = null;
const server = createServer((req, res) => {
  res.setHeader('Access-Control-Allow-Origin', '*');
  if (loadedAt === null) loadedAt = process.hrtime.bigint();
  if (req.url.startsWith('/page')) {
    res.setHeader('Content-Type', 'text/html');
    res.end(`<!doctype html><title>bare</title><div>page</div>
      <script>fetch('/next')</script>`);
    return;
  }
  setTimeout(() => res.writeHead(204).end(), 1000);
});
await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
const port = server.address().port;

function descendants(pid) {
  const children = new Map();
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (!children.has(ppid)) children.set(ppid, []);
      children.get(ppid).push(Number(entry));
    } catch { /* gone */ }
  }
  const all = [pid];
  for (let i = 0; i < all.length; i++) all.push(...(children.get(all[i]) || []));
  return all;
}

// Proportional set size of a process tree (shared pages counted once), in MiB.
function pssMiB(pid) {
  let kib = 0;
  for (const p of descendants(pid)) {
    try {
      const text = readFileSync(`/proc/${p}/smaps_rollup`, 'utf8');
      kib += Number(/^Pss:\s+(\d+)/m.exec(text)[1]);
    } catch { /* gone */ }
  }
  return kib / 1024;
}

async function measure(command, args, env) {
  loadedAt = null;
  const start = process.hrtime.bigint();
  const child = spawn(command, args, { env, stdio: 'ignore' });
  const deadline = Date.now() + 30000;
  while (loadedAt === null && Date.now() < deadline) await sleep(5);
  if (loadedAt === null) throw new Error(`${command} never loaded its page`);
  const seconds = Number(loadedAt - start) / 1e9;
  await sleep(3000); // let the page settle before reading memory
  const memory = pssMiB(child.pid);
  child.kill('SIGKILL');
  for (const p of descendants(child.pid)) try { process.kill(p, 'SIGKILL'); } catch { /* gone */ }
  await sleep(300);
  return { seconds, memory };
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

const session = await startSession();
writeControlPort(session, port);
const results = { lumivane: [], bare: [] };
try {
  for (let i = 0; i < runs; i++) {
    results.lumivane.push(await measure(controlProgram, [], session.env));
    results.bare.push(await measure(bare, [`http://127.0.0.1:${port}/page`], session.env));
  }
  // The real interface's memory, for reference: same program, the real pages.
  loadedAt = null;
  const child = spawn(program, [], { env: session.env, stdio: 'ignore' });
  await sleep(6000);
  results.realMemory = pssMiB(child.pid);
  child.kill('SIGKILL');
} finally {
  session.stop();
  server.close();
}

const row = (name, list) => ({
  name,
  seconds: median(list.map((r) => r.seconds)),
  memory: median(list.map((r) => r.memory)),
});
const ours = row('Lumivane (control pages)', results.lumivane);
const peer = row('bare WebKitGTK window', results.bare);
const report = `# Start-up benchmark

Start to main page loaded (the page's first script request) and the proportional set size (PSS) of
all the program's processes (UI, web and network processes) 3 s after load; medians of ${runs} runs
under Xvfb on this machine (${new Date().toISOString().slice(0, 10)}).

| program | start to page loaded | memory (PSS) |
|---|---|---|
| ${ours.name} | ${ours.seconds.toFixed(3)} s | ${ours.memory.toFixed(1)} MiB |
| ${peer.name} | ${peer.seconds.toFixed(3)} s | ${peer.memory.toFixed(1)} MiB |
| ratio (Lumivane ÷ bare) | ${(ours.seconds / peer.seconds).toFixed(2)} | ${(ours.memory / peer.memory).toFixed(2)} |

The real web interface (React, Fluent UI) 6 s after start: ${results.realMemory.toFixed(1)} MiB PSS.
`;
writeFileSync(join(top, 'bench', 'startup', 'RESULTS.md'), report);
console.log(report);
