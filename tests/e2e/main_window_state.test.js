// What the main window shows is what is so, under a real window manager: the maximise icon
// follows the window whoever maximised it, the Gallery's bin keeps a picture that stays and drops
// one without a thumbnail quietly, the interval shown is the one the rotation uses, a failed start
// at login shows as off; and the keyboard reaches and presses the controls.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import {
  useControl, useSession, startWindowManager, waitFor, writeConfig, gsettingsGet, clickElement,
  findWindow,
} from './harness.js';

const control = useControl();
let app, main, pictures;

const session = useSession(async () => {
  await startWindowManager(session);
  pictures = join(session.dirs.home, 'Pictures', 'lv');
  mkdirSync(join(pictures, 'thumbnail'), { recursive: true });
  // One picture with its thumbnail, one copied in by hand (none), and one that cannot be removed:
  // a folder with a picture's name, whose thumbnail is a real file.
  execFileSync('convert', ['-size', '320x180', 'xc:red', join(pictures, '1700000000001.jpg')]);
  execFileSync('convert', ['-size', '300x169', 'xc:red', join(pictures, 'thumbnail', '1700000000001.jpg')]);
  execFileSync('convert', ['-size', '320x180', 'xc:green', join(pictures, 'by hand.jpg')]);
  mkdirSync(join(pictures, 'stays.jpg'));
  execFileSync('convert', ['-size', '300x169', 'xc:blue', join(pictures, 'thumbnail', 'stays.jpg')]);
  writeConfig(session, { img_folder: pictures });
  // Start at login cannot be written: where its folder belongs there is a file.
  writeFileSync(join(session.dirs.config, 'autostart'), 'not a folder');
  app = session.launch();
  await control.answering('main');
  main = await findWindow(session, 'Lumivane');
});

const run = (code) => control.run('main', code);
const tab = (text) => `return [...document.querySelectorAll('a.link-item')].find((a) => a.textContent === ${JSON.stringify(text)});`;
const appconf = () => JSON.parse(readFileSync(join(session.appDir, 'appconf'), 'utf8'));
const maximizeShows = () => run("return document.getElementById('titlebar-maximize').getAttribute('aria-label')");

// The program's message boxes over the main window.
function boxes() {
  const ids = spawnSync('xdotool', ['search', '--onlyvisible', '--class', 'lumivane'], { env: session.env, encoding: 'utf8' })
    .stdout.split('\n').filter(Boolean);
  return ids.filter((id) => {
    const text = spawnSync('xprop', ['-id', id, 'WM_TRANSIENT_FOR'], { env: session.env, encoding: 'utf8' }).stdout;
    const owner = /window id # (0x[0-9a-f]+)/.exec(text);
    return owner && Number.parseInt(owner[1], 16) === Number(main);
  });
}

async function dismissBox() {
  const [box] = await waitFor(() => boxes().length === 1 && boxes(), { what: 'a message box' });
  session.run('xdotool', ['windowactivate', '--sync', box]);
  session.run('xdotool', ['key', 'Return']);
  await waitFor(() => boxes().length === 0, { what: 'the message box to close' });
}

const tileOf = (name) => `[...document.querySelectorAll('.lv-image')].find((t) =>
  decodeURIComponent(t.querySelector('img').getAttribute('src')).endsWith('/' + ${JSON.stringify(name)}))`;
const tileShown = (name) => run(`return Boolean(${tileOf(name)});`);

test('the maximise icon follows the window, whatever maximised or restored it', async () => {
  assert.equal(await maximizeShows(), 'maximize');
  const state = (change) => session.run('wmctrl', ['-i', '-r', main, '-b', `${change},maximized_vert,maximized_horz`]);
  state('add');
  await waitFor(async () => (await maximizeShows()) === 'restore', { what: 'the restore icon' });
  state('remove');
  await waitFor(async () => (await maximizeShows()) === 'maximize', { what: 'the maximise icon' });
  // Maximised by the desktop, the button's next click restores it, as its icon says.
  state('add');
  await waitFor(async () => (await maximizeShows()) === 'restore', { what: 'the restore icon' });
  await clickElement(session, control, { find: "return document.getElementById('titlebar-maximize');" });
  await waitFor(async () => (await maximizeShows()) === 'maximize', { what: 'the window restored by the button' });
  assert.doesNotMatch(session.run('xprop', ['-id', main, '_NET_WM_STATE']), /MAXIMIZED/);
});

test('the bin: a picture without a thumbnail goes quietly; one that cannot go keeps its tile and thumbnail', async () => {
  await clickElement(session, control, { find: tab('图库') });
  await waitFor(() => tileShown('stays.jpg'), { what: 'the tiles' });
  await clickElement(session, control, { find: `return ${tileOf('by hand.jpg')}.querySelector('.lv-image-remove');` });
  await waitFor(() => !existsSync(join(pictures, 'by hand.jpg')), { what: 'the picture to go' });
  await waitFor(async () => !(await tileShown('by hand.jpg')), { what: 'its tile to go' });

  await clickElement(session, control, { find: `return ${tileOf('stays.jpg')}.querySelector('.lv-image-remove');` });
  await dismissBox();
  assert.ok(await tileShown('stays.jpg'));
  assert.ok(existsSync(join(pictures, 'thumbnail', 'stays.jpg')), 'the thumbnail of a picture that stays');
  // The quiet removal raised no box: there was one box, this one's.
  assert.ok(await tileShown('1700000000001.jpg'));
});

test('Tab and Enter reach and press the player bar\'s "next", with a visible focus ring', async () => {
  // Listed again, the rotation list holds the two pictures left.
  await clickElement(session, control, { find: tab('发现') });
  await clickElement(session, control, { find: tab('图库') });
  await waitFor(async () => (await run('return JSON.parse(localStorage.getItem("imgs")).length')) === 2,
    { what: 'the new listing' });
  const before = gsettingsGet(session, 'org.gnome.desktop.background', 'picture-uri');
  session.run('xdotool', ['windowactivate', '--sync', main]);
  // The focused element, marked so that each press is seen to move it: "<mark> <label>".
  const focused = () => run(`const el = document.activeElement;
    if (!el || el === document.body) return 'none';
    el.dataset.focusMark ??= String(Math.random());
    return el.dataset.focusMark + ' ' + el.getAttribute('aria-label');`);
  for (let presses = 0, now = await focused(); !now.endsWith(' next'); presses++) {
    assert.ok(presses < 40, 'Tab reaches "next"');
    session.run('xdotool', ['key', 'Tab']);
    const was = now;
    now = await waitFor(async () => {
      const after = await focused();
      return after !== was && after;
    }, { what: 'the focus to move' });
  }
  const ring = await run('const style = getComputedStyle(document.activeElement); return [style.outlineStyle, style.outlineWidth];');
  assert.deepEqual(ring, ['solid', '2px']);
  session.run('xdotool', ['key', 'Return']);
  await waitFor(() => app.lines().includes('success ()'), { what: 'the step to be set' });
  const now = gsettingsGet(session, 'org.gnome.desktop.background', 'picture-uri');
  assert.notEqual(now, before);
  assert.equal(now, `'file://${join(pictures, '1700000000001.jpg')}'`);
});

test('Settings shows the interval the rotation uses, and choosing "5min" stores "5"', async () => {
  await clickElement(session, control, { find: tab('设置') });
  await waitFor(async () => (await run("return document.querySelector('fluent-select')?.displayValue")) === '15min',
    { what: 'the interval shown as 15min' });
  await clickElement(session, control, { find: "return document.querySelector('fluent-select');" });
  await clickElement(session, control, {
    find: "return [...document.querySelectorAll('fluent-option')].find((o) => o.textContent.trim() === '5min');",
  });
  await waitFor(() => appconf().loopcycle === '5', { what: 'the stored interval' });
});

test('a start at login that cannot be written says why and the switch shows off', async () => {
  await clickElement(session, control, { find: "return document.querySelector('fluent-switch');" });
  await dismissBox();
  await waitFor(async () => (await run("return document.querySelector('fluent-switch').checked")) === false,
    { what: 'the switch back off' });
  assert.equal(readFileSync(join(session.dirs.config, 'autostart'), 'utf8'), 'not a folder');
});
