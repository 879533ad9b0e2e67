// Gallery benchmark: from a click on the Gallery tab to every thumbnail in the view painted, at
// 100, 1,000, 3,000 and 10,000 pictures, against a plain lazy grid built in the same page from the
// same listing (one element per picture, `loading` set before the address). Also a scroll to the
// middle of the folder until the view's thumbnails are painted, a delete there, and the web
// process's memory growth from the click to the settled page. Each measurement runs in a fresh
// program, so no engine cache carries over; medians of several runs. Writes RESULTS.md.
//
//   node bench/gallery/run.mjs [runs]     (after bash scripts/build.sh)
import { spawn, execFileSync } from 'node:child_process';
import { existsSync, linkSync, mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { startSession, startControl, top, controlProgram, writeControlPort, writeConfig, sleep } from '../../tests/e2e/harness.js';
import { killTree, median, pssMiB } from '../lib/processes.mjs';

const runs = Number(process.argv[2] || 3);
const SIZES = [100, 1000, 3000, 10000];
const SETTLE_MS = 2000;

// Runs in the page: resolves with the time (performance.now()) of the first frame in which every
// thumbnail that lies in the scrolling view has loaded and there is at least one.
const PAINTED = `
const painted = (selector) => new Promise((resolve) => {
  const check = () => {
    const view = document.querySelector('.body-container').getBoundingClientRect();
    const shown = [...document.querySelectorAll(selector)].filter((img) => {
      const r = img.getBoundingClientRect();
      return r.bottom > view.top && r.top < view.bottom && r.height > 0;
    });
    if (shown.length > 0 && shown.every((img) => img.complete && img.naturalWidth > 0)) {
      requestAnimationFrame(() => resolve(performance.now()));
    } else {
      requestAnimationFrame(check);
    }
  };
  check();
});
const scrolled = async (selector) => {
  const scroller = document.querySelector('.body-container');
  const start = performance.now();
  scroller.scrollTop = (scroller.scrollHeight - scroller.clientHeight) / 2;
  return (await painted(selector)) - start;
};`;

const GALLERY = `${PAINTED}
const start = performance.now();
[...document.querySelectorAll('a.link-item')].find((a) => a.textContent === '图库').click();
const shown = (await painted('.lv-image img')) - start;
const scroll = await scrolled('.lv-image img');
const elements = document.querySelectorAll('img').length;
// A bin in the middle of the folder: until the frame in which the tiles behind it have closed up.
const tile = document.querySelector('.lv-image');
const deleteStart = performance.now();
tile.querySelector('.lv-image-remove').dispatchEvent(new MouseEvent('click', { bubbles: true }));
await new Promise((resolve) => requestAnimationFrame(resolve));
if (document.querySelector('.lv-image') === tile) throw new Error('the tile is still shown');
const remove = performance.now() - deleteStart;
return { shown, scroll, elements, remove };`;

// The peer: the same listing (one request) and the same tiles' look, as plain elements.
const plain = (folder) => `${PAINTED}
const start = performance.now();
const entries = await lv.fs.readDir(${JSON.stringify(folder)});
const pictures = entries.filter((e) => /\\.(jpg|png|jpeg)$/i.test(e.name)).reverse();
const scroller = document.querySelector('.body-container');
for (const child of scroller.children) child.style.display = 'none';
const grid = document.createElement('div');
grid.style.cssText = 'display:grid;grid-template-columns:repeat(3,minmax(0,1fr));gap:10px;padding:10px 0';
for (const entry of pictures) {
  const img = document.createElement('img');
  img.loading = 'lazy';
  img.src = lv.convertFileSrc(${JSON.stringify(folder)} + '/thumbnail/' + entry.name);
  img.className = 'plain-tile';
  img.style.cssText = 'display:block;width:100%;aspect-ratio:16/9;object-fit:cover;border-radius:4px';
  grid.append(img);
}
scroller.append(grid);
const shown = (await painted('img.plain-tile')) - start;
const scroll = await scrolled('img.plain-tile');
return { shown, scroll, elements: document.querySelectorAll('img').length };`;

// One folder per size, every picture and thumbnail a link to the same two files. `fill` puts back
// what a measurement's delete removed, so that every run sees the same folder.
function makeFolders(root) {
  const model = join(root, 'model.jpg');
  const thumb = join(root, 'thumb.jpg');
  execFileSync('convert', ['-size', '1920x1080', 'gradient:navy-orange', model]);
  execFileSync('convert', ['-size', '300x169', 'gradient:navy-orange', thumb]);
  const folders = {};
  for (const size of SIZES) {
    const folder = join(root, `pictures-${size}`);
    mkdirSync(join(folder, 'thumbnail'), { recursive: true });
    folders[size] = {
      path: folder,
      fill() {
        for (let i = 0; i < size; i++) {
          const name = `${1700000000000 + i}.jpg`;
          if (!existsSync(join(folder, name))) linkSync(model, join(folder, name));
          if (!existsSync(join(folder, 'thumbnail', name))) linkSync(thumb, join(folder, 'thumbnail', name));
        }
      },
    };
  }
  return folders;
}

const webProcess = (pid) => pssMiB(pid).parts.WebKitWebProces || 0;

async function measure(session, control, folder, kind) {
  writeConfig(session, { img_folder: folder });
  control.reset();
  const child = spawn(controlProgram, [], { env: session.env, stdio: 'ignore' });
  try {
    await control.answering('main');
    await sleep(SETTLE_MS);
    const before = webProcess(child.pid);
    const result = await control.run('main', kind === 'gallery' ? GALLERY : plain(folder), 120000);
    await sleep(SETTLE_MS);
    return { ...result, growth: webProcess(child.pid) - before };
  } finally {
    killTree(child);
    await sleep(300);
  }
}

const session = await startSession();
const control = await startControl();
writeControlPort(session, control.port);
const results = {};
try {
  const folders = makeFolders(session.dirs.tmp);
  for (const size of SIZES) {
    results[size] = { gallery: [], plain: [] };
    for (let i = 0; i < runs; i++) {
      for (const kind of ['gallery', 'plain']) {
        folders[size].fill();
        results[size][kind].push(await measure(session, control, folders[size].path, kind));
      }
    }
  }
} finally {
  await session.stop();
  await control.close();
}

const med = (list, key) => median(list.map((r) => r[key]));
const rows = SIZES.map((size) => {
  const { gallery, plain: peer } = results[size];
  const g = med(gallery, 'shown');
  const p = med(peer, 'shown');
  const gs = med(gallery, 'scroll');
  const ps = med(peer, 'scroll');
  return `| ${size.toLocaleString('en')} | ${g.toFixed(0)} ms | ${p.toFixed(0)} ms | ${(g / p).toFixed(2)} | ` +
    `${gs.toFixed(0)} ms | ${ps.toFixed(0)} ms | ${med(gallery, 'remove').toFixed(0)} ms | ` +
    `${med(gallery, 'elements')} / ${med(peer, 'elements')} | ` +
    `${med(gallery, 'growth').toFixed(1)} / ${med(peer, 'growth').toFixed(1)} MiB |`;
});
const report = `# Gallery benchmark

From a click on the Gallery tab to every thumbnail in the view painted, against a plain lazy grid
built in the same page from the same listing; then a scroll to the middle of the folder until the
view's thumbnails are painted; then a bin there until the frame in which the tiles behind it have
closed up (the files are removed too). Each figure is the median of ${runs} runs, each in a fresh program,
under Xvfb on this machine (${new Date().toISOString().slice(0, 10)}). Memory growth is the web
process's PSS from before the click to ${SETTLE_MS / 1000} s after these steps.

| pictures | Gallery | plain grid | ratio | scroll, Gallery | scroll, plain | delete, Gallery | img elements (Gallery / plain) | web process growth (Gallery / plain) |
|---|---|---|---|---|---|---|---|---|
${rows.join('\n')}
`;
writeFileSync(join(top, 'bench', 'gallery', 'RESULTS.md'), report);
console.log(report);
