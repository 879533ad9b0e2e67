// The tray in the real program: its menu as a tray host sees it on the session bus, and what
// choosing each item does. Items are chosen the way a tray host does it, through
// com.canonical.dbusmenu Event <id> "clicked"; the item's own properties as a host reads them.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import {
  useControl, inSession, findWindow, windowInfo, top, waitFor, controlProgram,
  gdbus, findTray, menuLayout, chooseTrayItem, startTrayHost,
} from './harness.js';

const bin = controlProgram;

const control = useControl();

function trayProperty(session, tray, property) {
  return gdbus(session, [
    '--dest', tray.name, '--object-path', tray.item, '--method', 'org.freedesktop.DBus.Properties.Get',
    'org.kde.StatusNotifierItem', property,
  ]);
}

// With a tray that shows the icon, which is what lets the window hide (tray_host.test.js: without).
const withApp = (body) => inSession(async (session) => {
  await startTrayHost(session, 'xembed');
  const app = session.launch({ bin });
  await control.answering('main');
  await body(session, app, await findTray(session, app));
});

async function mainWindowMapped(session) {
  const id = await findWindow(session, 'Lumivane');
  return () => windowInfo(session, id).mapped;
}

test('the tray shows the compiled-in picture and its menu lists the four items in order', async () => {
  await withApp(async (session, app, tray) => {
    assert.deepEqual(menuLayout(session, tray).map(({ label, separator, enabled }) => ({ label, separator, enabled })), [
      { label: 'Next Wallpaper', separator: false, enabled: true },
      { label: null, separator: true, enabled: true },
      { label: 'Show', separator: false, enabled: true },
      { label: 'Hide', separator: false, enabled: true },
      { label: null, separator: true, enabled: true },
      { label: 'Quit', separator: false, enabled: true },
    ]);
    assert.match(trayProperty(session, tray, 'Status'), /'Active'/);
    // A host's primary click must reach the item as an activation, not as a request for the menu.
    assert.equal(trayProperty(session, tray, 'ItemIsMenu'), '(<false>,)');
    assert.equal(trayProperty(session, tray, 'Menu'), `(<objectpath '${tray.menu}'>,)`);

    // The picture itself, ARGB32 in network byte order: exactly the program's RGBA pixels.
    const pixmap = trayProperty(session, tray, 'IconPixmap');
    const [, width, height, bytes] = /^\(<\[\((\d+), (\d+), \[byte ([^\]]*)\]\)\]>,\)$/.exec(pixmap);
    assert.deepEqual([Number(width), Number(height)], [32, 32]);
    const argb = Buffer.from(bytes.split(', ').map((hex) => Number(hex)));
    const rgba = readFileSync(join(top, 'assets', 'icons', '32x32.rgba'));
    const expected = Buffer.alloc(rgba.length);
    for (let i = 0; i < rgba.length; i += 4) {
      expected[i] = rgba[i + 3];
      rgba.copy(expected, i + 1, i, i + 3);
    }
    assert.ok(argb.equals(expected), 'the 32x32 picture');
    assert.equal(app.exit, null);
  });
});

test('"Hide" and "Show" unmap and map the main window, which keeps its page', async () => {
  await withApp(async (session, app, tray) => {
    const mapped = await mainWindowMapped(session);
    await waitFor(mapped, { what: 'the main window to be mapped' });
    await control.run('main', `window.trayMarker = 42; window.nextEvents = [];
      await window.lv.listen('backend:nextlv', (message) => window.nextEvents.push(message));
      return true;`);
    // The menu's choices are handled in order: once a later "Next Wallpaper" reaches the page, the
    // choice before it has been carried out.
    const handled = async (count) => waitFor(async () => (await control.run('main', 'return window.nextEvents.length;')) === count,
      { what: `${count} "Next Wallpaper" in the page` });

    chooseTrayItem(session, tray, 'Hide');
    await waitFor(() => !mapped(), { what: 'the main window to be unmapped' });
    chooseTrayItem(session, tray, 'Hide');
    chooseTrayItem(session, tray, 'Next Wallpaper');
    await handled(1);
    assert.equal(mapped(), false, 'hiding a hidden window changes nothing');

    chooseTrayItem(session, tray, 'Show');
    await waitFor(mapped, { what: 'the main window to be mapped again' });
    chooseTrayItem(session, tray, 'Show');
    chooseTrayItem(session, tray, 'Next Wallpaper');
    await handled(2);
    assert.equal(mapped(), true, 'showing a visible window changes nothing');

    assert.equal(await control.run('main', 'return window.trayMarker;'), 42);
    assert.equal(app.exit, null);
  });
});

test('"Next Wallpaper" reaches the main page as "backend:nextlv" from "main" with a null payload', async () => {
  await withApp(async (session, app, tray) => {
    await control.run('main', `
      window.nextEvents = [];
      await window.lv.listen('backend:nextlv', (message) => window.nextEvents.push(message));
      return true;`);
    // The page goes on running while its window is hidden.
    const mapped = await mainWindowMapped(session);
    chooseTrayItem(session, tray, 'Hide');
    await waitFor(() => !mapped(), { what: 'the main window to be unmapped' });

    chooseTrayItem(session, tray, 'Next Wallpaper');
    const events = await waitFor(async () => {
      const seen = await control.run('main', 'return window.nextEvents;');
      return seen.length > 0 && seen;
    }, { what: 'backend:nextlv in the main page' });
    assert.equal(events.length, 1);
    const [message] = events;
    assert.equal(message.event, 'backend:nextlv');
    assert.equal(message.windowLabel, 'main');
    assert.ok('payload' in message);
    assert.equal(message.payload, null);
    assert.equal(typeof message.id, 'number');
    assert.equal(mapped(), false, 'the window stays hidden');
  });
});

test('"Quit" ends with status 0 and keeps what the page stored just before', async () => {
  await inSession(async (session) => {
    const value = `stored-${Date.now()}`;
    const first = session.launch({ bin });
    await control.answering('main');
    const tray = await findTray(session, first);
    await control.run('main', `localStorage.setItem('tray-e2e', ${JSON.stringify(value)}); return true;`);
    chooseTrayItem(session, tray, 'Quit');
    assert.deepEqual(await first.waitForExit(), { code: 0, signal: null });

    session.launch({ bin });
    await control.answering('main');
    assert.equal(await control.run('main', "return localStorage.getItem('tray-e2e');"), value);
  });
});
