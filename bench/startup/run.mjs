// Start-up benchmark: time from process start to the main page loaded, and the memory of all the
// program's processes once loaded, for Lumivane and for a bare WebKitGTK window
// (bench/startup/bare_webview.c) in two forms: with the engine's defaults, and matched (the engine
// set up as Lumivane sets up its own). Lumivane also starts with a 24-megapixel wallpaper set, as
// a desktop usually has one: a picture of its own folder, which has a thumbnail, and a desktop
// picture outside it, which has none. Medians of several runs, taken in turns; writes RESULTS.md.
//
//   node bench/startup/run.mjs [runs]
//
// "Loaded" is marked the same way in both pages, by a script in the page: the first frame after
// the page's load event (every script of the page has run by then), as wall-clock time.
import { execFileSync, spawn } from 'node:child_process';
import { copyFileSync, mkdirSync, mkdtempSync, writeFileSync, rmSync } from 'node:fs';
import { createServer } from 'node:http';
import { loadavg } from 'node:os';
import { basename, dirname, join } from 'node:path';
import {
  startSession, startControl, top, controlProgram, writeConfig, writeControlPort, sleep,
} from '../../tests/e2e/harness.js';
import { killTree, median, pssMiB } from '../lib/processes.mjs';

const runs = Number(process.argv[2] || 7);
const bare = join(top, 'build', 'bench', 'startup', 'bare_webview');
const SETTLE_MS = 3000;

const LOADED_MARK = `addEventListener('load', () => requestAnimationFrame(() => {
  window.lvLoadedAt = Date.now();
  fetch('/loaded?at=' + window.lvLoadedAt);
}));`;

// The bare window's page reports its mark here.
let bareLoadedAt = null;
const server = createServer((req, res) => {
  const url = new URL(req.url, 'http://127.0.0.1');
  if (url.pathname === '/loaded') {
    bareLoadedAt = Number(url.searchParams.get('at'));
    res.writeHead(204).end();
    return;
  }
  res.setHeader('Content-Type', 'text/html');
  res.end(`<!doctype html><title>bare</title><div>page</div><script>${LOADED_MARK}</script>`);
});
await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
const page = `http://127.0.0.1:${server.address().port}/page`;

// The wallpapers: a 24-megapixel photograph (6000x4000, 5.4 MB) in the program's picture folder
// with its thumbnail, as the program leaves the pictures it downloads, and the same photograph as
// a desktop picture elsewhere.
function makeWallpapers(session) {
  const made = join(top, 'bench', 'out', 'startup');
  execFileSync('bash', ['-c', `source "${top}/bench/photos.sh" && make_photos "${made}"`]);
  const photo = join(made, 'photo_6000x4000.jpg');
  const pictures = join(session.dirs.home, 'Pictures', 'lv');
  mkdirSync(join(pictures, 'thumbnail'), { recursive: true });
  const own = join(pictures, '1700000000000.jpg');
  copyFileSync(photo, own);
  execFileSync('convert', [photo, '-thumbnail', '300x300', '-quality', '75', join(pictures, 'thumbnail', '1700000000000.jpg')]);
  const desktop = join(session.dirs.home, 'desktop.jpg');
  copyFileSync(photo, desktop);
  writeConfig(session, { img_folder: pictures });
  return { own, desktop };
}

const WALLPAPER_KEY = ['org.gnome.desktop.background', 'picture-uri'];
const asset = (path) => `asset://localhost/${encodeURIComponent(path)}`;

async function measure(session, control, kind) {
  const home = mkdtempSync(join(session.dirs.tmp, 'run-'));
  let child;
  let loadedAt;
  const ours = kind.startsWith('lumivane');
  // What the preview must end up showing: the thumbnail, the picture itself, or nothing.
  const expected = { 'lumivane-own': asset(thumbnailOf(wallpapers.own)), 'lumivane-desktop': asset(wallpapers.desktop) }[kind];
  if (ours) {
    const path = { 'lumivane-own': wallpapers.own, 'lumivane-desktop': wallpapers.desktop }[kind];
    session.run('gsettings', path ? ['set', ...WALLPAPER_KEY, `file://${path}`] : ['reset', ...WALLPAPER_KEY]);
  }
  const start = Date.now();
  if (ours) {
    control.reset();
    child = spawn(controlProgram, [], { env: session.env, stdio: 'ignore' });
    await control.answering('main');
    loadedAt = await waitForMark(() => control.run('main', 'return window.lvLoadedAt ?? null;', 3000));
  } else {
    bareLoadedAt = null;
    const args = kind === 'matched' ? ['--matched', home, page] : [page];
    child = spawn(bare, args, { env: session.env, stdio: 'ignore' });
    loadedAt = await waitForMark(() => bareLoadedAt);
  }
  await sleep(SETTLE_MS);
  if (expected) {
    const shown = await control.run('main', `const img = document.querySelector('.player-preview img');
      return img && img.complete && img.naturalWidth > 0 ? img.getAttribute('src') : null;`);
    if (shown !== expected) throw new Error(`${kind}: the preview shows ${shown}, not ${expected}`);
  }
  const memory = pssMiB(child.pid);
  killTree(child);
  await sleep(300);
  rmSync(home, { recursive: true, force: true });
  return { seconds: (loadedAt - start) / 1000, memory: memory.total, private: memory.private, parts: memory.parts };
}

async function waitForMark(read) {
  const deadline = Date.now() + 30000;
  while (Date.now() < deadline) {
    const mark = await read();
    if (mark) return mark;
    await sleep(5);
  }
  throw new Error('the page never marked itself loaded');
}

function thumbnailOf(path) {
  return join(dirname(path), 'thumbnail', basename(path));
}

const session = await startSession();
const control = await startControl();
writeControlPort(session, control.port);
const wallpapers = makeWallpapers(session);
const kinds = ['lumivane', 'lumivane-own', 'lumivane-desktop', 'matched', 'default'];
const results = Object.fromEntries(kinds.map((kind) => [kind, []]));
try {
  for (let i = 0; i < runs; i++) {
    for (const kind of kinds) results[kind].push(await measure(session, control, kind));
  }
} finally {
  await session.stop();
  server.close();
  await control.close();
}

const summary = Object.fromEntries(kinds.map((kind) => {
  const list = results[kind];
  const names = [...new Set(list.flatMap((r) => Object.keys(r.parts)))].sort();
  return [kind, {
    seconds: median(list.map((r) => r.seconds)),
    memory: median(list.map((r) => r.memory)),
    private: median(list.map((r) => r.private)),
    parts: Object.fromEntries(names.map((name) => [name, median(list.map((r) => r.parts[name] || 0))])),
  }];
}));
const ours = summary.lumivane;
const label = {
  lumivane: 'Lumivane',
  'lumivane-own': 'Lumivane, 24 MP wallpaper from its picture folder (thumbnail shown)',
  'lumivane-desktop': 'Lumivane, 24 MP desktop picture without a thumbnail (picture shown)',
  matched: 'bare window, matched engine set-up',
  default: 'bare window, engine defaults',
};
const peers = ['lumivane', 'matched', 'default'];
const wallpaperKinds = ['lumivane', 'lumivane-own', 'lumivane-desktop'];
// Each round runs the three programs one after the other, so a round's ratios share its load: their
// median is steadier than the ratio of the medians on a machine whose load drifts.
const paired = (kind, key) => median(results.lumivane.map((r, i) => r[key] / results[kind][i][key]));
const range = (kind) => {
  const times = results[kind].map((r) => r.seconds);
  return `${Math.min(...times).toFixed(3)}–${Math.max(...times).toFixed(3)} s`;
};
const rows = peers.map((kind) => {
  const r = summary[kind];
  const ratio = kind === 'lumivane' ? ' | | | | |'
    : ` | ${(ours.seconds / r.seconds).toFixed(2)} | ${(ours.memory / r.memory).toFixed(2)} | ${paired(kind, 'seconds').toFixed(2)} | ${paired(kind, 'memory').toFixed(2)} |`;
  return `| ${label[kind]} | ${r.seconds.toFixed(3)} s | ${range(kind)} | ${r.memory.toFixed(1)} MiB${ratio}`;
});
// Against the same program without a wallpaper, round by round.
const more = (kind, key, digits) => median(results[kind].map((x, i) => x[key] - results.lumivane[i][key])).toFixed(digits);
const wallpaperRows = wallpaperKinds.map((kind) => {
  const r = summary[kind];
  const against = kind === 'lumivane' ? ' | | | |'
    : ` | ${more(kind, 'seconds', 3)} s | ${more(kind, 'memory', 1)} MiB | ${more(kind, 'private', 1)} MiB |`;
  return `| ${label[kind]} | ${r.seconds.toFixed(3)} s | ${range(kind)} | ${r.memory.toFixed(1)} MiB | ${r.private.toFixed(1)} MiB${against}`;
});
const partsRows = kinds.map((kind) => `| ${label[kind]} | ${Object.entries(summary[kind].parts)
  .map(([name, mib]) => `${name} ${mib.toFixed(1)}`).join(', ')} |`);
const report = `# Start-up benchmark

Start to main page loaded and the proportional set size (PSS) of all the program's processes
(UI, web and network processes) ${SETTLE_MS / 1000} s after load; medians of ${runs} runs taken in
turns under Xvfb on this machine (${new Date().toISOString().slice(0, 10)}; load average at the end
${loadavg().map((l) => l.toFixed(1)).join(', ')}). "Loaded" is the first
frame after the page's load event, marked by a script in each page. Lumivane runs with its real
interface (the end-to-end build, which adds only a small control loop to it).

| program | start to page loaded | fastest–slowest | memory (PSS) | Lumivane ÷ this: time | Lumivane ÷ this: memory | per round, median: time | per round, median: memory |
|---|---|---|---|---|---|---|---|
${rows.join('\n')}

With a 24-megapixel wallpaper set (a 6000x4000 JPEG of 5.4 MB), in the same rounds: one in the
program's picture folder with its thumbnail, as the program leaves the pictures it downloads, and
the same picture elsewhere on the desktop, without one. The player bar's preview loads the
thumbnail, or the picture itself when there is none (checked in every run); the runs above leave
the desktop's key at its default, a picture this machine does not have. Private memory: the pages
of the program's processes that no other process maps, which unlike PSS do not move with what
else runs on the machine.

| program | start to page loaded | fastest–slowest | memory (PSS) | private memory | more than without, per round: time | PSS | private |
|---|---|---|---|---|---|---|---|
${wallpaperRows.join('\n')}

Memory by process (MiB, medians):

| program | processes |
|---|---|
${partsRows.join('\n')}
`;
writeFileSync(join(top, 'bench', 'startup', 'RESULTS.md'), report);
console.log(report);
