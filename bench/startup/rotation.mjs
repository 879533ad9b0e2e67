// Rotation benchmark: the memory of all the program's processes through 100 rotation steps, each
// one the tray's "Next Wallpaper" as a tray host sends it, over ten 24-megapixel pictures (6000x4000
// JPEGs of 5.4 MB): once with their thumbnails, as the program leaves the pictures it downloads,
// and once without (pictures copied into the folder by hand). Each step waits until the desktop's
// wallpaper key has changed and the player bar's preview has loaded the new picture. Writes
// ROTATION.md. Target: the memory stays flat over the steps.
//
//   node bench/startup/rotation.mjs [steps]
import { execFileSync } from 'node:child_process';
import { copyFileSync, mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { basename, dirname, join } from 'node:path';
import {
  startSession, startControl, launch, top, writeConfig, findTray, chooseTrayItem, startTrayHost,
  gsettingsGet, waitFor, sleep,
} from '../../tests/e2e/harness.js';
import { descendants, pssMiB } from '../lib/processes.mjs';

const steps = Number(process.argv[2] || 100);
const PICTURES = 10;
const EVERY = 10;
// Flat: after the first ten steps have filled the engine's caches, the other ninety add no more
// than this, so anything that keeps more than about 110 kB a step misses it.
const FLAT_MIB = 10;
// Memory is read this long after a checkpoint's step, when the engine has drawn the preview.
const SETTLE_MS = 1500;
const KEY = ['org.gnome.desktop.background', 'picture-uri'];
const asset = (path) => `asset://localhost/${encodeURIComponent(path)}`;
const thumbnailOf = (path) => join(dirname(path), 'thumbnail', basename(path));

const made = join(top, 'bench', 'out', 'startup');
execFileSync('bash', ['-c', `source "${top}/bench/photos.sh" && make_photos "${made}"`]);
const photo = join(made, 'photo_6000x4000.jpg');
const thumbnail = join(made, 'photo_6000x4000.thumbnail.jpg');
execFileSync('convert', [photo, '-thumbnail', '300x300', '-quality', '75', thumbnail]);

// Processor time (user and system) of the process tree of `pid`, in seconds.
function cpuSeconds(pid) {
  let ticks = 0;
  for (const p of descendants(pid)) {
    try {
      const fields = readFileSync(`/proc/${p}/stat`, 'utf8').split(')').at(-1).trim().split(' ');
      ticks += Number(fields[11]) + Number(fields[12]);
    } catch { /* gone */ }
  }
  return ticks / 100;
}

async function rotate(control, withThumbnails) {
  const session = await startSession();
  const pictures = join(session.dirs.home, 'Pictures', 'lv');
  mkdirSync(join(pictures, 'thumbnail'), { recursive: true });
  for (let i = 0; i < PICTURES; i++) {
    const path = join(pictures, `${1700000000000 + i}.jpg`);
    copyFileSync(photo, path);
    if (withThumbnails) copyFileSync(thumbnail, thumbnailOf(path));
  }
  writeConfig(session, { img_folder: pictures });
  await startTrayHost(session, 'xembed');
  control.reset();
  const app = launch(session);
  const samples = [];
  try {
    await control.answering('main');
    const tray = await findTray(session, app);
    // The rotation steps through the pictures the Gallery last listed.
    await control.run('main', `[...document.querySelectorAll('a.link-item')].find((a) => a.textContent === '图库').click();`);
    await waitFor(() => control.run('main', `return document.querySelectorAll('.lv-image img').length === ${PICTURES};`, 3000),
      { what: 'the Gallery' });
    await control.run('main', `[...document.querySelectorAll('a.link-item')].find((a) => a.textContent === '发现').click();`);
    const sample = async (step) => {
      await sleep(SETTLE_MS);
      samples.push({ step, cpu: cpuSeconds(app.child.pid), ...pssMiB(app.child.pid) });
    };
    await sample(0);
    for (let step = 1; step <= steps; step++) {
      const before = gsettingsGet(session, ...KEY);
      chooseTrayItem(session, tray, 'Next Wallpaper');
      const now = await waitFor(() => {
        const key = gsettingsGet(session, ...KEY);
        return key !== before && key;
      }, { interval: 20, what: `step ${step}` });
      const path = now.slice("'file://".length, -1);
      const expected = asset(withThumbnails ? thumbnailOf(path) : path);
      await waitFor(() => control.run('main', `const img = document.querySelector('.player-preview img');
        return img?.getAttribute('src') === ${JSON.stringify(expected)} && img.complete && img.naturalWidth > 0;`, 3000),
      { interval: 20, what: `the preview of step ${step}` });
      if (step % EVERY === 0) await sample(step);
    }
  } finally {
    await app.stop();
    await session.stop();
  }
  return samples;
}

const control = await startControl();
const runs = {};
try {
  runs.thumbnails = await rotate(control, true);
  runs.pictures = await rotate(control, false);
} finally {
  await control.close();
}

const label = { thumbnails: 'with thumbnails', pictures: 'without thumbnails' };
const part = (s, name) => (s.parts[name] || 0).toFixed(1);
const tables = Object.entries(runs).map(([kind, samples]) => {
  const first = samples[0];
  const last = samples.at(-1);
  // The first steps fill the engine's caches; flat means nothing grows after them.
  const warm = samples.find((s) => s.step === EVERY) || first;
  const perStep = ((last.cpu - first.cpu) / (last.step - first.step)) * 1000;
  const rows = samples.map((s) => `| ${s.step} | ${s.total.toFixed(1)} MiB | ${s.private.toFixed(1)} MiB | ${part(s, 'WebKitWebProces')} | ${part(s, 'lumivane-contro')} | ${part(s, 'WebKitNetworkPr')} |`);
  const growth = (from, key) => (last[key] - from[key]).toFixed(1);
  return `## ${label[kind]}

| after step | all processes (PSS) | private memory | PSS: web process | program's own process | network process |
|---|---|---|---|---|---|
${rows.join('\n')}

Growth over the ${last.step} steps: ${growth(first, 'total')} MiB PSS, ${growth(first, 'private')} MiB private; from step ${warm.step} to step ${last.step}: ${growth(warm, 'total')} MiB PSS, ${growth(warm, 'private')} MiB private (target: at most ${FLAT_MIB} MiB private: ${last.private - warm.private <= FLAT_MIB ? 'met' : 'missed'}). Processor time per step (all processes): ${perStep.toFixed(0)} ms.
`;
});

const load = readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(', ');
const report = `# Rotation benchmark

The proportional set size (PSS) of all the program's processes through ${steps} rotation steps, each
the tray's "Next Wallpaper" as a tray host sends it; every step waits until the desktop's wallpaper
key has changed and the player bar's preview has loaded the new picture; memory is read
${SETTLE_MS / 1000} s after every ${EVERY}th step; private memory is the pages of the program's processes that no other
process maps (it does not move with what else runs on the machine, as PSS does). Ten 24-megapixel pictures (6000x4000 JPEGs of 5.4 MB) in
list order, a fresh program for each table, under Xvfb on this machine
(${new Date().toISOString().slice(0, 16).replace('T', ' ')} UTC; load average at the end ${load}).

${tables.join('\n')}`;
writeFileSync(join(top, 'bench', 'startup', 'ROTATION.md'), report);
console.log(report);
rmSync(thumbnail, { force: true });
