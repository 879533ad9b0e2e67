// The tray under a real headless sway with swaybar, whose tray in Debian 12 draws no menus: it
// sends the item's own calls (Activate on a left click, ContextMenu on a right click), so the
// program's menu is reached only over the bus. The clicks are real pointer events on the bar.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { copyFileSync, mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { useControl, waitFor, outDir, findTray, chooseTrayItem, watcherProperty } from './harness.js';
import { inSway, swayClick, virtualPointer } from './sway.js';

const control = useControl();

// The views named `name` in sway's tree: the windows it shows.
function viewsNamed(session, name) {
  const views = [];
  const walk = (node) => {
    if (node.name === name && node.app_id) views.push(node);
    [...(node.nodes || []), ...(node.floating_nodes || [])].forEach(walk);
  };
  walk(JSON.parse(session.swaymsg('-t', 'get_tree')));
  return views;
}

// Where swaybar's tray shows the program's icon: the middle of the pixels of its main colour along
// the top of a screenshot; null while none shows.
function trayIconCentre(session) {
  const shot = join(session.dirs.tmp, 'bar.png');
  session.run('grim', ['-t', 'png', shot]);
  mkdirSync(outDir, { recursive: true });
  copyFileSync(shot, join(outDir, 'sway-bar.png'));
  const box = execFileSync('convert', [
    shot, '-crop', '1280x40+0+0', '+repage', '-alpha', 'off', '-fuzz', '12%', '-fill', 'black', '+opaque', '#9ACD32',
    '-fill', 'white', '-opaque', '#9ACD32', '-format', '%@', 'info:',
  ], { encoding: 'utf8' });
  const [, width, height, x, y] = /(\d+)x(\d+)\+(\d+)\+(\d+)/.exec(box).map(Number);
  if (width < 4 || height < 4 || width > 64) return null;
  return { x: x + Math.floor(width / 2), y: y + Math.floor(height / 2) };
}

test('sway with swaybar: a click on the tray icon brings the hidden window back; the menu works through its calls', async () => {
  await inSway('output * bg #000000 solid_color\nbar {\n  position top\n  height 30\n}\n', async (session) => {
    await waitFor(() => watcherProperty(session, 'IsStatusNotifierHostRegistered') === '(<true>,)', { what: 'swaybar\'s tray' });
    const app = session.launch({ args: ['--autostart'], env: { XDG_CURRENT_DESKTOP: 'sway' } });
    await control.answering('main');
    const tray = await findTray(session, app);
    await waitFor(() => watcherProperty(session, 'RegisteredStatusNotifierItems')?.includes(tray.name), {
      what: 'the item registered with swaybar',
    });
    assert.equal(viewsNamed(session, 'Lumivane').length, 0, 'the start flag hid the window');
    await control.run('main', 'window.marker = 9; return true;');

    const icon = await waitFor(() => trayIconCentre(session), { what: 'the icon in swaybar' });
    session.own(await virtualPointer(session));
    // The right click asks for a menu that Wayland does not let the program open: nothing breaks.
    swayClick(session, icon.x, icon.y, 'button3');
    swayClick(session, icon.x, icon.y, 'button1');
    await waitFor(() => viewsNamed(session, 'Lumivane').length === 1, { what: 'the window shown by the click' });
    await app.waitForOutput('system tray received a double click');
    assert.equal(await control.run('main', 'return window.marker;'), 9);

    chooseTrayItem(session, tray, 'Hide');
    await waitFor(() => viewsNamed(session, 'Lumivane').length === 0, { what: 'the window hidden by "Hide"' });
    chooseTrayItem(session, tray, 'Show');
    await waitFor(() => viewsNamed(session, 'Lumivane').length === 1, { what: 'the window shown by "Show"' });
    assert.equal(await control.run('main', 'return window.marker;'), 9);
    assert.doesNotMatch(app.err, /Gtk-CRITICAL|Gdk-CRITICAL|Gtk-WARNING/);
    assert.equal(app.exit, null);
  });
});
