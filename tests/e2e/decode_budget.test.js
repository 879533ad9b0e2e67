// A hostile picture site asks for pictures that can only be decoded whole (GIFs of 7000x7000 and
// 10000x10000 pixels, a few hundred bytes on the wire), from six documents, one real click each,
// in quick succession. The program decodes them one after another within its decode budget
// (512 MiB): its peak memory stays under the budget plus a fixed margin, the pictures that fit are
// kept, and the ones that need more than the whole budget are answered false and leave nothing.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import {
  useControl, useSession, startSite, findWindow, windowInfo, waitFor, writeConfig, clickAt, openSite,
} from './harness.js';

const MiB = 1024 * 1024;
const BUDGET = 512 * MiB;
// What the program may hold beside the decodes: the bodies, thumbnails, the engine's own work.
const MARGIN = 128 * MiB;
// A 7000x7000 GIF is charged 441 MB (an RGBA canvas, its background and a byte of history per
// pixel, though pages the frame never reaches may stay untouched): one fits the budget, two do
// not. 10000x10000 is charged 900 MB: never. Its refusal opens a modal box over the site window,
// which would take the clicks after it: it comes last.
const SIDES = [7000, 7000, 7000, 7000, 7000, 10000];

const control = useControl();
let app, site, pictures;

// A GIF whose screen is side x side pixels, holding one frame of a single pixel: 45 bytes.
function hugeGif(side) {
  const le16 = (n) => [n & 0xff, n >> 8];
  return Buffer.from([
    ...Buffer.from('GIF89a'), ...le16(side), ...le16(side), 0x80, 0, 0, // two-colour global table
    0x33, 0x66, 0x99, 0, 0, 0,
    0x2c, 0, 0, 0, 0, ...le16(1), ...le16(1), 0, // the frame: 1x1 at the top left
    2, 2, 0x44, 0x01, 0, // LZW codes clear, 0, end in three bits each
    0x3b,
  ]);
}

const session = useSession(async () => {
  pictures = join(session.dirs.home, 'Pictures', 'Wallpapers');
  mkdirSync(pictures, { recursive: true });
  writeConfig(session, { img_folder: pictures, loopcycle: '15' });
  const files = {};
  for (const side of new Set(SIDES)) files[`/${side}.gif`] = { type: 'image/gif', body: hugeGif(side) };
  files['/plain.html'] = { type: 'text/html', body: '<!doctype html><p>a document of the site</p>' };
  site = session.own(await startSite({
    pages: {
      '/': `<!doctype html><title>hostile</title><style>body{margin:0} #pad{width:100vw;height:100vh}</style>
            <div id="pad"></div><script>document.getElementById('pad').onmousedown = () => window.onClick?.();</script>`,
    },
    files,
  }));
  app = session.launch();
  await control.ready('main');
  await openSite(control, site);
});

const inSite = (code, timeout) => control.run(site.label, code, timeout);
const listPictures = () => readdirSync(pictures).filter((name) => /^\d{13}\.jpg$/.test(name));

function memory(pid) {
  const status = readFileSync(`/proc/${pid}/status`, 'utf8');
  const kib = (field) => Number(status.match(new RegExp(`^${field}:\\s+(\\d+) kB`, 'm'))[1]) * 1024;
  return { rss: kib('VmRSS'), peak: kib('VmHWM') };
}

test('pictures decoded whole wait for the budget, and those over it are refused', async (t) => {
  // Six documents of the site, each asking for its own picture on the click meant for it.
  await inSite(`
    window.answers = [];
    window.documents = [];
    for (let i = 0; i < ${SIDES.length}; i++) {
      const f = document.createElement('iframe');
      f.style = 'position:absolute;left:0;top:0;width:10px;height:10px;border:0';
      await new Promise((done) => { f.onload = done; f.src = '/plain.html'; document.body.appendChild(f); });
      window.documents.push(f.contentWindow);
    }
    let next = 0;
    window.onClick = () => {
      const i = next++;
      const target = window.documents[i];
      if (!target) return;
      const callback = 7000 + 2 * i;
      for (const w of [window, target]) {
        w['_' + callback] = (value) => { window.answers[i] = value; };
        w['_' + (callback + 1)] = (value) => { window.answers[i] = 'error ' + value; };
      }
      const sides = ${JSON.stringify(SIDES)};
      target.ipc.postMessage(JSON.stringify({ cmd: 'download_wallpaper',
        url: location.origin + '/' + sides[i] + '.gif', callback, error: callback + 1 }));
    };
    return true;`, 30000);
  const before = memory(app.child.pid);
  const frame = windowInfo(session, await findWindow(session, 'lv'));
  for (let i = 0; i < SIDES.length; i++) {
    clickAt(session, frame.x + 300 + 10 * i, frame.y + 300);
  }
  const answers = await waitFor(async () => {
    const got = await inSite('return window.answers;');
    return got.filter((answer) => answer !== null && answer !== undefined).length === SIDES.length && got;
  }, { timeout: 180000, what: 'the six answers' });

  assert.deepEqual(answers, SIDES.map((side) => side === 7000), JSON.stringify(answers));
  assert.equal(listPictures().length, SIDES.filter((side) => side === 7000).length);
  assert.deepEqual(readdirSync(pictures).filter((name) => !name.match(/^\d{13}\.jpg$|^thumbnail$/)), [],
    'nothing left of the refused pictures');
  const after = memory(app.child.pid);
  const growth = after.peak - before.rss;
  t.diagnostic(`peak ${Math.round(growth / MiB)} MiB above the ${Math.round(before.rss / MiB)} MiB held before`);
  assert.ok(growth < BUDGET + MARGIN,
    `peak memory rose ${Math.round(growth / MiB)} MiB above the ${Math.round(before.rss / MiB)} MiB held before`);
  // The decodes did happen: one picture's canvas at least was held.
  assert.ok(growth > 150 * MiB, `peak rose only ${Math.round(growth / MiB)} MiB`);
});
