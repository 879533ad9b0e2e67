// What the page framework alone costs at start-up: the matched bare window loading a page of the
// program's three page libraries (React DOM, Recoil and the router), built as the program's page
// is and rendering one line of text inside a state root and a router (bench/startup/framework),
// against the same window loading a plain page like run.mjs's. Both pages come over HTTP from
// 127.0.0.1 and, at the first frame after the load event, ask for /mark; "loaded" is when that
// request arrives, the same way for both. Medians of several runs in turns, each in a fresh
// program; writes FRAMEWORK.md.
//
//   node bench/startup/framework.mjs [runs]     (after bash scripts/build.sh)
import { execFileSync, spawn } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { join } from 'node:path';
import { startSession, top, sleep } from '../../tests/e2e/harness.js';
import { killTree, median, pssMiB } from '../lib/processes.mjs';

const runs = Number(process.argv[2] || 9);
const SETTLE_MS = 3000;
const bare = join(top, 'build', 'bench', 'startup', 'bare_webview');
const built = join(top, 'build', 'bench', 'framework-page');
execFileSync('npx', ['vite', 'build', '--config', '../bench/startup/framework/vite.config.mjs'],
  { cwd: join(top, 'web'), stdio: 'inherit' });

let loadedAt = null;
const server = createServer((req, res) => {
  const path = new URL(req.url, 'http://127.0.0.1').pathname;
  if (path === '/mark') {
    loadedAt = Date.now();
    res.writeHead(204).end();
  } else if (path === '/plain') {
    res.setHeader('Content-Type', 'text/html');
    res.end(`<!doctype html><title>bare</title><div>page</div><script>
addEventListener('load', () => requestAnimationFrame(() => fetch('/mark')));</script>`);
  } else if (path === '/framework') {
    res.setHeader('Content-Type', 'text/html');
    res.end(readFileSync(join(built, 'index.html')));
  } else if (/^\/assets\/[\w.-]+\.js$/.test(path)) {
    res.setHeader('Content-Type', 'text/javascript');
    res.end(readFileSync(join(built, path)));
  } else {
    res.writeHead(404).end();
  }
});
await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
const port = server.address().port;

const session = await startSession();
const pages = ['plain', 'framework'];
const results = Object.fromEntries(pages.map((page) => [page, { seconds: [], memory: [] }]));
try {
  for (let i = 0; i < runs; i++) {
    for (const page of pages) {
      const home = mkdtempSync(join(session.dirs.tmp, 'framework-'));
      loadedAt = null;
      const start = Date.now();
      const child = spawn(bare, ['--matched', home, `http://127.0.0.1:${port}/${page}`], { env: session.env, stdio: 'ignore' });
      const deadline = Date.now() + 30000;
      while (loadedAt === null && Date.now() < deadline) await sleep(5);
      if (loadedAt === null) throw new Error(`the ${page} page never marked itself loaded`);
      results[page].seconds.push((loadedAt - start) / 1000);
      await sleep(SETTLE_MS);
      results[page].memory.push(pssMiB(child.pid).total);
      killTree(child);
      await sleep(300);
      rmSync(home, { recursive: true, force: true });
    }
  }
} finally {
  await session.stop();
  server.close();
}

const summary = Object.fromEntries(pages.map((page) => [page, {
  seconds: median(results[page].seconds),
  memory: median(results[page].memory),
}]));
const size = (readFileSync(join(built, 'index.html'), 'utf8').match(/assets\/[\w.-]+\.js/g) || [])
  .reduce((sum, file) => sum + readFileSync(join(built, file)).length, 0);
const row = (label, page) => `| ${label} | ${summary[page].seconds.toFixed(3)} s | ${summary[page].memory.toFixed(1)} MiB |`;
const report = `# The page framework's share of the start-up

The matched bare window (bare_webview.c) from start to the first frame after its page's load
event, and the PSS of all its processes ${SETTLE_MS / 1000} s later; medians of ${runs} runs taken in turns
under Xvfb on this machine (${new Date().toISOString().slice(0, 10)}). The framework page holds only the program's three page
libraries (${(size / 1000).toFixed(0)} kB of script, built as the program's page is) rendering one line of text.

| page | start to page loaded | memory (PSS) |
|---|---|---|
${row('plain page (one line of text)', 'plain')}
${row('the page framework alone', 'framework')}

Framework ÷ plain: time ${(summary.framework.seconds / summary.plain.seconds).toFixed(2)}, memory ${(summary.framework.memory / summary.plain.memory).toFixed(2)}.
`;
writeFileSync(join(top, 'bench', 'startup', 'FRAMEWORK.md'), report);
process.stdout.write(report);
