// The main window stays within the user's reach on every desktop: with a real tray host (an XEmbed
// tray, a panel with a status tray) it hides as the tray can bring it back; with none it is
// minimised instead; a host that starts late shows the icon and from then on the window hides. The
// icon's click (a double click on an XEmbed tray) brings the window back as the menu's "Show" does.
// A real window manager keeps the minimised state, read back as the desktop sees it.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import {
  useControl, inSession, findWindow, waitFor, holds, controlProgram,
  findTray, chooseTrayItem, clickElement, startWindowManager, startTrayHost, trayScreenshot, watcherProperty,
  windowState, waitForState, windowInfo, gdbus,
} from './harness.js';

const bin = controlProgram;
const CLOSE = "return document.getElementById('titlebar-close');";
// The main colour of the program's tray picture.
const ICON_GREEN = '#9ACD32';

const control = useControl();

// How many pixels of the tray strip have the icon's colour.
function iconPixels(session, name) {
  const file = trayScreenshot(session, name);
  const count = session.run('convert', [
    file, '-alpha', 'off', '-fuzz', '12%', '-fill', 'black', '+opaque', ICON_GREEN, '-fill', 'white',
    '-opaque', ICON_GREEN, '-format', '%[fx:round(mean*w*h)]', 'info:',
  ]);
  return Number(count);
}

async function iconShows(session, name) {
  return waitFor(() => iconPixels(session, name) > 40, { what: `the tray icon in ${name}.png` });
}

// Where the icon sits on the screen: the middle of the pixels of its colour in the tray strip.
function iconCentre(session, name) {
  const file = trayScreenshot(session, name);
  const box = session.run('convert', [
    file, '-alpha', 'off', '-fuzz', '12%', '-fill', 'black', '+opaque', ICON_GREEN, '-fill', 'white',
    '-opaque', ICON_GREEN, '-format', '%@', 'info:',
  ]);
  const [, width, height, x, y] = /(\d+)x(\d+)\+(\d+)\+(\d+)/.exec(box).map(Number);
  return { x: x + Math.floor(width / 2), y: y + Math.floor(height / 2) };
}

// Chooses a menu item the way a user does: a right click on the icon opens the menu that the tray
// host draws, and the arrow keys walk down to the item (the items' order is the tray test's).
const MENU_STEPS = { 'Next Wallpaper': 1, Show: 2, Hide: 3 };
async function chooseInTrayMenu(session, title) {
  const { x, y } = iconCentre(session, `menu-${title}`);
  const before = new Set(shownTopWindows(session));
  session.run('xdotool', ['mousemove', '--sync', String(x), String(y)]);
  session.run('xdotool', ['click', '3']);
  // The menu takes the keys from when it shows: a window of its own at the top of the tree.
  await waitFor(() => shownTopWindows(session).some((id) => !before.has(id)), { what: `the tray menu for ${title}` });
  session.run('xdotool', ['key', ...Array(MENU_STEPS[title]).fill('Down'), 'Return']);
}

// The windows at the top of the X tree that are shown.
function shownTopWindows(session) {
  const tree = session.run('xwininfo', ['-root', '-children']);
  return [...tree.matchAll(/^\s+(0x[0-9a-f]+) /gm)].map((m) => m[1]).filter((id) => {
    try {
      return windowInfo(session, id).mapped;
    } catch {
      return false; // gone meanwhile
    }
  });
}

// Clicks the icon with the left button, `count` times in a row (2: a double click).
function clickIcon(session, name, count) {
  const { x, y } = iconCentre(session, name);
  session.run('xdotool', ['mousemove', '--sync', String(x), String(y)]);
  session.run('xdotool', ['click', '--repeat', String(count), '--delay', '80', '1']);
}

const withDesktop = (body) => inSession(async (session) => {
  await startWindowManager(session);
  await body(session, (args = []) => session.launch({ bin, args }));
});

test('without a tray host the start flag, the close button and the tray\'s "Hide" minimise the window', async () => {
  await withDesktop(async (session, start) => {
    const app = start(['--autostart']);
    const id = await findWindow(session, 'Lumivane');
    await control.answering('main');
    await waitForState(session, id, 'minimised');
    assert.equal(iconPixels(session, 'no-host'), 0, 'no tray shows the icon');

    // The page has been running all along; the desktop brings the window back with it.
    await control.run('main', 'window.marker = 7; return true;');
    session.run('xdotool', ['windowactivate', id]);
    await waitForState(session, id, 'shown');
    assert.equal(await control.run('main', 'return window.marker;'), 7);

    await clickElement(session, control, { find: CLOSE });
    await waitForState(session, id, 'minimised');
    session.run('xdotool', ['windowactivate', id]);
    await waitForState(session, id, 'shown');

    // No host draws the menu here; a host that comes later would send this choice over the bus.
    const tray = await findTray(session, app);
    chooseTrayItem(session, tray, 'Hide');
    await waitForState(session, id, 'minimised');
    // "Show" brings back a window minimised in its place.
    chooseTrayItem(session, tray, 'Show');
    await waitForState(session, id, 'shown');
    assert.equal(await control.run('main', 'return window.marker;'), 7);
    assert.equal(app.exit, null);
  });
});

// The program's own pop-up menu, when one is open: its place on the screen.
function openMenu(session, app) {
  const found = spawnSync('xdotool', ['search', '--onlyvisible', '--pid', String(app.child.pid)], {
    env: session.env, encoding: 'utf8',
  }).stdout.split('\n').filter(Boolean);
  const menu = found.find((id) => /_NET_WM_WINDOW_TYPE_POPUP_MENU/.test(session.run('xprop', ['-id', id, '_NET_WM_WINDOW_TYPE'])));
  return menu && windowInfo(session, menu);
}

test('a host that draws no menu asks the item for it: it opens at the pointer and its "Show" works', async () => {
  await withDesktop(async (session, start) => {
    const app = start();
    const id = await findWindow(session, 'Lumivane');
    await control.answering('main');
    const tray = await findTray(session, app);
    chooseTrayItem(session, tray, 'Hide');
    await waitForState(session, id, 'minimised');

    session.run('xdotool', ['mousemove', '--sync', '400', '300']);
    gdbus(session, [
      '--dest', tray.name, '--object-path', tray.item, '--method', 'org.kde.StatusNotifierItem.ContextMenu', '400', '300',
    ]);
    const menu = await waitFor(() => openMenu(session, app), { what: 'the tray menu' });
    assert.ok(Math.abs(menu.x - 400) <= 2 && Math.abs(menu.y - 300) <= 2, `menu at ${menu.x},${menu.y}`);
    // Next Wallpaper, Show.
    session.run('xdotool', ['key', 'Down', 'Down', 'Return']);
    await waitForState(session, id, 'shown');
    assert.equal(openMenu(session, app), undefined, 'the menu closed');
    assert.doesNotMatch(app.err, /Gtk-WARNING|Gtk-CRITICAL|Gdk-CRITICAL/);
    assert.equal(app.exit, null);
  });
});

// An XEmbed tray passes the buttons on, so the double click shows the window; a StatusNotifier host
// has only its activation, a single click.
for (const [kind, what, clicks] of [['xembed', 'an XEmbed tray', 2], ['panel', 'a panel\'s status tray', 1]]) {
  test(`with ${what} the icon shows, the start flag hides the window, the menu's "Show" and ${clicks === 2 ? 'a double' : 'a'} click on the icon bring it back`, async () => {
    await withDesktop(async (session, start) => {
      await startTrayHost(session, kind);
      assert.equal(iconPixels(session, `${kind}-empty`), 0, 'the tray is empty before the program starts');
      const app = start(['--autostart']);
      const id = await findWindow(session, 'Lumivane');
      await control.answering('main');
      await iconShows(session, `${kind}-icon`);
      const tray = await findTray(session, app);
      if (kind === 'panel') {
        assert.ok(watcherProperty(session, 'RegisteredStatusNotifierItems').includes(tray.name),
          'the icon is a StatusNotifier item of the panel');
      }
      await holds(() => windowState(session, id) === 'hidden', { during: 300, what: 'the main window hidden' });

      await control.run('main', 'window.marker = 8; return true;');
      await chooseInTrayMenu(session, 'Show');
      await waitForState(session, id, 'shown');
      assert.equal(await control.run('main', 'return window.marker;'), 8);

      await clickElement(session, control, { find: CLOSE });
      await waitForState(session, id, 'hidden');
      clickIcon(session, `${kind}-click`, clicks);
      await waitForState(session, id, 'shown');
      await app.waitForOutput('system tray received a double click');
      assert.equal(await control.run('main', 'return window.marker;'), 8);
      assert.equal(app.exit, null);
    });
  });
}

test('a tray host that starts after the program settled without one shows the icon; the close button then hides', async () => {
  await withDesktop(async (session, start) => {
    const app = start();
    const id = await findWindow(session, 'Lumivane');
    await control.answering('main');
    await waitForState(session, id, 'shown');
    // Settled without a host: the close button minimises, as with no tray at all.
    await findTray(session, app);
    await clickElement(session, control, { find: CLOSE });
    await waitForState(session, id, 'minimised');
    session.run('xdotool', ['windowactivate', id]);
    await waitForState(session, id, 'shown');
    await startTrayHost(session, 'panel');
    await iconShows(session, 'late-panel-icon');
    const tray = await findTray(session, app);
    await waitFor(() => watcherProperty(session, 'RegisteredStatusNotifierItems')?.includes(tray.name),
      { what: 'the item registered with the watcher that came later' });

    await clickElement(session, control, { find: CLOSE });
    await waitForState(session, id, 'hidden');
    await chooseInTrayMenu(session, 'Show');
    await waitForState(session, id, 'shown');
    await clickElement(session, control, { find: CLOSE });
    await waitForState(session, id, 'hidden');
    clickIcon(session, 'late-panel-click', 1);
    await waitForState(session, id, 'shown');
    assert.equal(app.exit, null);
  });
});

test('a tray host that goes away while the window is hidden leaves it minimised, within reach', async () => {
  await withDesktop(async (session, start) => {
    const host = await startTrayHost(session, 'xembed');
    start(['--autostart']);
    const id = await findWindow(session, 'Lumivane');
    await control.answering('main');
    await iconShows(session, 'leaving-host-icon');
    assert.equal(windowState(session, id), 'hidden');

    host.kill('SIGKILL');
    await waitForState(session, id, 'minimised');
    session.run('xdotool', ['windowactivate', id]);
    await waitForState(session, id, 'shown');
    // Still no host: the close button minimises.
    await clickElement(session, control, { find: CLOSE });
    await waitForState(session, id, 'minimised');
  });
});
