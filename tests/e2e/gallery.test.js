// The Gallery and the rotation with a folder of hundreds of pictures that have no thumbnails (as
// when the user copies pictures in by hand), in the real program.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { copyFileSync, existsSync, mkdirSync } from 'node:fs';
import { join } from 'node:path';
import {
  useControl, useSession, waitFor, writeConfig, gsettingsGet, clickElement, sleep,
} from './harness.js';

const KEY = ['org.gnome.desktop.background', 'picture-uri'];
const COUNT = 500;
const control = useControl();
let app, pictures, names;

const session = useSession(async () => {
  pictures = join(session.dirs.home, 'Pictures', 'lv');
  mkdirSync(pictures, { recursive: true });
  const model = join(session.dirs.tmp, 'model.jpg');
  execFileSync('convert', ['-size', '1280x720', 'gradient:navy-orange', model]);
  names = Array.from({ length: COUNT }, (_, i) => `${1700000000000 + i}.jpg`);
  for (const name of names) copyFileSync(model, join(pictures, name));
  writeConfig(session, { img_folder: pictures });
  session.run('gsettings', ['set', ...KEY, `file://${join(pictures, names[0])}`]);
  app = session.launch();
  await control.answering('main');
});

const wallpaper = () => gsettingsGet(session, ...KEY);
const outcomes = () => app.lines().filter((line) => line === 'success ()' || line.startsWith('error '));
const tab = (text) => `return [...document.querySelectorAll('a.link-item')].find((a) => a.textContent === ${JSON.stringify(text)});`;

test('a bin clicked as soon as the tiles show deletes that picture and leaves the wallpaper alone', async () => {
  const before = wallpaper();
  const settings = outcomes().length;
  await clickElement(session, control, { find: tab('图库') });
  // The third tile's bin, clicked the moment the tile exists: its pictures are still loading.
  await clickElement(session, control, { find: "return document.querySelectorAll('.lv-image .lv-image-remove')[2];" });
  const removed = join(pictures, names[COUNT - 3]);
  await waitFor(() => !existsSync(removed), { what: 'the third picture to be removed' });
  assert.equal(names.filter((name) => !existsSync(join(pictures, name))).length, 1);
  // It had no thumbnail, which is no failure: its tile goes, and the next one takes its place.
  await waitFor(() => control.run('main', "return document.querySelectorAll('.lv-image img')[2].getAttribute('src')")
    .then((src) => src.endsWith(encodeURIComponent(names[COUNT - 4]))), { what: 'the tiles to close up' });
  assert.equal(wallpaper(), before);
  assert.equal(outcomes().length, settings, 'no wallpaper was set');
  const tiles = await control.run('main', `
    const box = (el) => el.getBoundingClientRect();
    return [...document.querySelectorAll('.lv-image')].slice(0, 6).map((tile) => [box(tile).width, box(tile).height]);
  `);
  for (const [width, height] of tiles) assert.ok(Math.abs(height - (width * 9) / 16) < 1, `${width}x${height} is 16:9`);
});

test('twenty "next" presses at four a second: every setting reported as it went, the page answers', async () => {
  // Listed again, the rotation list no longer holds the picture that the bin removed.
  await clickElement(session, control, { find: tab('发现') });
  await clickElement(session, control, { find: tab('图库') });
  await waitFor(() => control.run('main', 'return JSON.parse(localStorage.getItem("imgs")).length', 3000)
    .then((n) => n === COUNT - 1), { what: 'the new listing' });
  const before = outcomes().length;
  await clickElement(session, control, { find: "return document.querySelector('.player-next');" });
  // The user's pace between presses is the input here, not a wait for the program.
  for (let i = 1; i < 20; i++) {
    await sleep(250);
    session.run('xdotool', ['click', '1']);
  }
  await waitFor(() => outcomes().length >= before + 20, { what: 'twenty answers' });
  const answers = outcomes().slice(before);
  assert.deepEqual(answers.filter((line) => line !== 'success ()'), [], app.out.slice(-2000));
  assert.equal(await control.run('main', 'return 6 * 7;'), 42);
  const now = wallpaper();
  assert.ok(names.some((name) => now === `'file://${join(pictures, name)}'`), now);
});
