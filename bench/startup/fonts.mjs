// What the page's font list costs the engine at the first layout: the time to lay out one short
// text in a fresh web process, in the matched bare window, with the body's font list of
// web/src/index.css and with the generic family alone, each for a Latin text and for one with the
// Chinese characters the page's tabs show. Medians of several runs, each in a fresh program;
// writes FONTS.md.
//
//   node bench/startup/fonts.mjs [runs]     (after bash scripts/build.sh)
//
// The engine tries each family of a list in turn and asks the system's font matching for it;
// families that are not installed each cost a full match before the next is tried.
import { spawn } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { join } from 'node:path';
import { startSession, top, sleep } from '../../tests/e2e/harness.js';
import { killTree, median } from '../lib/processes.mjs';

const runs = Number(process.argv[2] || 7);
const bare = join(top, 'build', 'bench', 'startup', 'bare_webview');
const css = readFileSync(join(top, 'web', 'src', 'index.css'), 'utf8');
const pageList = /body\s*{[^}]*?font-family:\s*([^;]+);/.exec(css)[1].replace(/\s+/g, ' ').trim();
const fontLists = { 'the page\'s list': pageList, 'sans-serif alone': 'sans-serif' };
const texts = { Latin: 'Gallery', 'Latin and Chinese': 'Gallery 发现 图库 设置' };

let reported = null;
const server = createServer((req, res) => {
  const url = new URL(req.url, 'http://127.0.0.1');
  if (url.pathname === '/done') {
    reported = Number(url.searchParams.get('ms'));
    res.writeHead(204).end();
    return;
  }
  const family = url.searchParams.get('family');
  const text = url.searchParams.get('text');
  res.setHeader('Content-Type', 'text/html; charset=utf-8');
  // The first layout of the document itself comes before the clock starts, so only the text's
  // fonts are timed.
  res.end(`<!doctype html><title>fonts</title><div>page</div><div id="t"></div><script>
document.body.offsetHeight;
const t = document.getElementById('t');
const start = performance.now();
t.style.fontFamily = ${JSON.stringify(family)};
t.textContent = ${JSON.stringify(text)};
t.offsetHeight;
fetch('/done?ms=' + (performance.now() - start));
</script>`);
});
await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
const port = server.address().port;

const session = await startSession();
const results = {};
try {
  for (let i = 0; i < runs; i++) {
    for (const [listName, family] of Object.entries(fontLists)) {
      for (const [textName, text] of Object.entries(texts)) {
        const home = mkdtempSync(join(session.dirs.tmp, 'fonts-'));
        const page = `http://127.0.0.1:${port}/?family=${encodeURIComponent(family)}&text=${encodeURIComponent(text)}`;
        reported = null;
        const child = spawn(bare, ['--matched', home, page], { env: session.env, stdio: 'ignore' });
        const deadline = Date.now() + 30000;
        while (reported === null && Date.now() < deadline) await sleep(5);
        killTree(child);
        await sleep(300);
        rmSync(home, { recursive: true, force: true });
        if (reported === null) throw new Error('the page never reported its layout');
        (results[`${listName}|${textName}`] ||= []).push(reported);
      }
    }
  }
} finally {
  await session.stop();
  server.close();
}

const rows = Object.keys(fontLists).flatMap((listName) => Object.keys(texts).map((textName) =>
  `| ${listName} | ${textName} | ${median(results[`${listName}|${textName}`]).toFixed(1)} ms |`));
const report = `# Font list at the first layout

Time to lay out one short text in a fresh web process of the matched bare window (the engine's
clock counts whole milliseconds), medians of ${runs} runs (${new Date().toISOString().slice(0, 10)}).
The page's list (web/src/index.css): \`${pageList}\`.

| font list | text | first layout |
|---|---|---|
${rows.join('\n')}
`;
writeFileSync(join(top, 'bench', 'startup', 'FONTS.md'), report);
console.log(report);
