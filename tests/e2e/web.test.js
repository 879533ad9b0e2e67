// The main window's application in the real program: tabs, Gallery, Settings, the player bar with
// the rotation, and the title bar with the tray.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, readFileSync, existsSync, copyFileSync } from 'node:fs';
import { basename, dirname, join } from 'node:path';
import {
  useControl, useSession, waitFor, writeConfig, gsettingsGet, clickElement, screenshot,
  findWindow, windowInfo, findTray, chooseTrayItem, startTrayHost,
} from './harness.js';

const KEY = ['org.gnome.desktop.background', 'picture-uri'];
const control = useControl();
let app, tray, pictures, names, desktopPicture;

const session = useSession(async () => {
  pictures = join(session.dirs.home, 'Pictures', 'lv');
  mkdirSync(join(pictures, 'thumbnail'), { recursive: true });
  names = ['1700000000001.jpg', '1700000000002.jpg', '1700000000003.jpg'];
  const colours = ['red', 'green', 'blue'];
  names.forEach((name, i) => {
    execFileSync('convert', ['-size', '320x180', `xc:${colours[i]}`, join(pictures, name)]);
    execFileSync('convert', ['-size', '300x169', `xc:${colours[i]}`, join(pictures, 'thumbnail', name)]);
  });
  // Not a picture by its name: the Gallery leaves it out.
  copyFileSync(join(pictures, names[0]), join(pictures, 'notes.txt'));
  writeConfig(session, { img_folder: pictures, extra: { kept: true } });
  // The desktop's own wallpaper, outside the picture folder: it has no thumbnail.
  desktopPicture = join(session.dirs.home, 'desktop.png');
  execFileSync('convert', ['-size', '640x360', 'xc:orange', desktopPicture]);
  session.run('gsettings', ['set', ...KEY, `file://${desktopPicture}`]);
  // A tray that shows the icon, so that the close button hides the window.
  await startTrayHost(session, 'xembed');
  app = session.launch();
  await control.ready('main');
  tray = await findTray(session, app);
});

const tab = (text) => `return [...document.querySelectorAll('a.link-item')].find((a) => a.textContent === ${JSON.stringify(text)});`;
const appconf = () => JSON.parse(readFileSync(join(session.appDir, 'appconf'), 'utf8'));
const wallpaper = () => gsettingsGet(session, ...KEY);
const assetUrl = (path) => `asset://localhost/${encodeURIComponent(path)}`;
const thumbnailUrl = (path) => assetUrl(join(dirname(path), 'thumbnail', basename(path)));
// Waits until the preview element has loaded `address`; the width of the picture it loaded.
const previewLoads = (address) => waitFor(async () => {
  const shown = await control.run('main', `
    const img = document.querySelector('.player-preview img');
    return img && img.complete ? { src: img.getAttribute('src'), width: img.naturalWidth } : null;`, 3000);
  return shown?.src === address && shown.width > 0 && shown.width;
}, { what: `the preview to load ${address}` });

test('at start the preview loads the desktop\'s wallpaper itself when it has no thumbnail', async () => {
  assert.equal(await previewLoads(assetUrl(desktopPicture)), 640);
});

test('the tabs switch pages and the active tab follows', async () => {
  for (const [text, path] of [['图库', '/playlist'], ['设置', '/setting'], ['发现', '/']]) {
    await clickElement(session, control, { find: tab(text) });
    const state = await waitFor(() => control.run('main', `
      if (location.pathname !== ${JSON.stringify(path)}) return null;
      return [...document.querySelectorAll('a.link-item')].map((a) => [a.textContent, getComputedStyle(a).backgroundColor]);
    `, 3000), { what: `the page ${path}` });
    for (const [name, colour] of state) {
      assert.equal(colour, name === text ? 'rgb(212, 212, 212)' : 'rgb(245, 245, 245)', `${name} on ${path}`);
    }
    // The picture is taken once the page's fonts are in and two frames have been drawn since.
    await control.run('main', `await document.fonts.ready;
      for (let i = 0; i < 2; i++) await new Promise((resolve) => requestAnimationFrame(resolve));
      return true;`);
    screenshot(session, `page${path === '/' ? '-discover' : path.replace('/', '-')}`);
  }
});

test('the Gallery lists the pictures newest first, and a click sets the wallpaper', async () => {
  await clickElement(session, control, { find: tab('图库') });
  const shown = await waitFor(async () => {
    const list = await control.run('main', "return [...document.querySelectorAll('.lv-image img')].map((i) => i.getAttribute('src'))", 3000);
    return list.length === 3 && list;
  }, { what: 'three tiles' });
  assert.deepEqual(shown, [...names].reverse().map((name) => assetUrl(join(pictures, 'thumbnail', name))));

  await clickElement(session, control, { find: "return document.querySelectorAll('.lv-image img')[1];" });
  const path = join(pictures, names[1]);
  await waitFor(() => wallpaper() === `'file://${path}'`, { what: 'the wallpaper key' });
  // The thumbnail (300 pixels wide), not the picture (320).
  assert.equal(await previewLoads(thumbnailUrl(path)), 300);
});

test('playing, then "Next Wallpaper" from the tray, advances the wallpaper', async () => {
  await clickElement(session, control, { find: "return document.querySelector('.player-play');" });
  await waitFor(() => control.run('main', "return localStorage.getItem('lv:playstatus') === 'true'", 3000),
    { what: 'the play state to be stored' });
  const before = wallpaper();
  chooseTrayItem(session, tray, 'Next Wallpaper');
  await waitFor(() => wallpaper() !== before, { what: 'the wallpaper to change' });
  const now = wallpaper();
  assert.match(now, new RegExp(`'file://${pictures}/\\d{13}\\.jpg'`));
  assert.equal(await previewLoads(thumbnailUrl(now.slice(8, -1))), 300);
  await clickElement(session, control, { find: "return document.querySelector('.player-play');" });
});

test('the bin removes the picture and its thumbnail', async () => {
  await clickElement(session, control, { find: "return document.querySelectorAll('.lv-image .lv-image-remove')[2];" });
  await waitFor(() => !existsSync(join(pictures, names[0])) && !existsSync(join(pictures, 'thumbnail', names[0])),
    { what: 'the picture and its thumbnail to be removed' });
  assert.ok(existsSync(join(pictures, names[1])));
  const count = await control.run('main', "return document.querySelectorAll('.lv-image img').length");
  assert.equal(count, 2);
});

test('picking "30min" stores "30" and keeps the other members in place', async () => {
  await clickElement(session, control, { find: tab('设置') });
  await clickElement(session, control, { find: "return document.querySelector('fluent-select');" });
  await clickElement(session, control, {
    find: "return [...document.querySelectorAll('fluent-option')].find((o) => o.textContent.trim() === '30min');",
  });
  await waitFor(() => appconf().loopcycle === '30', { what: 'the stored interval' });
  assert.deepEqual(Object.keys(appconf()), ['img_folder', 'extra', 'loopcycle']);
  assert.deepEqual(appconf().extra, { kept: true });
});

test('choosing a folder in the dialog rewrites the settings file', async () => {
  const chosen = join(session.dirs.home, 'Pictures', 'chosen');
  mkdirSync(chosen, { recursive: true });
  await clickElement(session, control, { find: "return document.querySelector('fluent-text-field');" });
  const dialog = await waitFor(() => {
    const ids = session.run('xdotool', ['search', '--onlyvisible', '--class', 'lumivane']).split('\n').filter(Boolean);
    const main = findWindowSync('Lumivane');
    return ids.find((id) => id !== main && windowInfo(session, id).width > 200);
  }, { what: 'the folder dialog' });
  session.run('xdotool', ['windowfocus', '--sync', dialog]);
  // Keys go to the focused window, and GTK takes them in the order they came: GTK ignores the
  // synthetic events of "key --window". From the home folder (the chooser opens on recent files,
  // where a typed location is not taken) the path is typed into the location field. Delete drops
  // a completion the field may have put after it, and Return chooses the folder.
  session.run('xdotool', ['key', 'alt+Home', 'ctrl+l']);
  session.run('xdotool', ['type', chosen]);
  session.run('xdotool', ['key', 'Delete', 'Return']);
  // A completion that came after Delete ends the path with "/": then Return entered the folder, and
  // the dialog stays until a second one chooses it. Sent only then, since in the page Enter on the
  // folder field opens the dialog again.
  const stored = () => appconf().img_folder === chosen;
  const dialogShown = () => {
    try {
      return windowInfo(session, dialog).mapped;
    } catch {
      return false; // destroyed
    }
  };
  await waitFor(() => !dialogShown(), { timeout: 15000, what: 'the dialog to close' }).catch(() => {
    session.run('xdotool', ['key', 'Return']);
  });
  await waitFor(stored, { what: 'the new picture folder in appconf' });
  const shown = await control.run('main', "return document.querySelector('fluent-text-field').value");
  assert.equal(shown, chosen);
});

function findWindowSync(title) {
  return session.run('xdotool', ['search', '--name', `^${title}$`]).split('\n').filter(Boolean)[0];
}

test('the title bar\'s close hides the window; the tray\'s "Show" brings it back as it was', async () => {
  const id = await findWindow(session, 'Lumivane');
  const path = await control.run('main', 'return location.pathname');
  await clickElement(session, control, { find: "return document.getElementById('titlebar-close');" });
  await waitFor(() => !windowInfo(session, id).mapped, { what: 'the window to hide' });
  chooseTrayItem(session, tray, 'Show');
  await waitFor(() => windowInfo(session, id).mapped, { what: 'the window to show' });
  assert.equal(await control.run('main', 'return location.pathname'), path);
});
