// The program on Wayland, under a real headless sway: its window and page show, and the wallpaper
// is set through sway's own command, or, where a wlroots compositor has none, by a swaybg the
// program keeps. sway refuses to run as root, so as root the compositor and the program run as an
// unprivileged user.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { copyFileSync, existsSync, mkdirSync, readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { useControl } from './harness.js';
import { inSway } from './sway.js';

const control = useControl();

// The swaybg processes whose parent is `pid`.
function swaybgOf(pid) {
  return readdirSync('/proc').filter((name) => {
    try {
      const stat = readFileSync(`/proc/${name}/stat`, 'utf8');
      return /^\d+ \(swaybg\) \S+ (\d+)/.exec(stat)?.[1] === String(pid);
    } catch {
      return false;
    }
  });
}

const invoke = (cmd, args) =>
  control.run('main', `return await lv.invoke(${JSON.stringify(cmd)}, ${JSON.stringify(args || {})});`);

// Ends a shell word, a sway command and a quoted string, and asks for expansion.
const HOSTILE = `a $(touch pwned) \`touch pwned\` "q" 'q' ;exec touch pwned, ~ $HOME*.png`;

test('sway: the program shows its window and page, and sway shows the picture it sets', async () => {
  await inSway('output * bg #000000 solid_color\n', async (session) => {
    let app = session.launch({ env: { XDG_CURRENT_DESKTOP: 'sway' } });
    await control.answering('main');
    const tree = JSON.parse(session.swaymsg('-t', 'get_tree'));
    const views = [];
    const walk = (node) => {
      if (node.name === 'Lumivane' && node.app_id) views.push(node);
      [...(node.nodes || []), ...(node.floating_nodes || [])].forEach(walk);
    };
    walk(tree);
    assert.equal(views.length, 1, 'one main window');
    assert.equal(views[0].shell, 'xdg_shell', 'a Wayland window, not an X11 one');
    // Nothing X11-only ran: GTK complains when a widget of the X11 tray icon is asked for.
    assert.doesNotMatch(app.err, /Gtk-CRITICAL|Gdk-CRITICAL/);
    // The page paints into the window.
    await control.run('main', "document.documentElement.style.background = 'rgb(250, 0, 250)'; return true;");
    const { rect } = views[0];
    await session.shows(rect.x + Math.floor(rect.width / 2), rect.y + Math.floor(rect.height / 2), [250, 0, 250]);

    // An empty workspace shows the background.
    session.swaymsg('workspace', '2');
    const cyan = session.picture('cyan.png', [20, 190, 190]);
    assert.equal(await invoke('update_wallpaper', { url: cyan }), true, app.out);
    await session.shows(640, 360, [20, 190, 190]);
    assert.equal(await invoke('get_wallpaper'), cyan);

    const hostile = join(session.dirs.tmp, HOSTILE);
    copyFileSync(session.picture('orange.png', [200, 120, 30]), hostile);
    session.handOver(hostile);
    assert.equal(await invoke('update_wallpaper', { url: hostile }), true, app.out);
    await session.shows(640, 360, [200, 120, 30]);
    assert.equal(await invoke('get_wallpaper'), hostile);
    assert.equal(existsSync(join(session.dirs.home, 'pwned')), false, 'no part of the name ran');

    // A sway that no longer answers on its socket: the setting fails and says so.
    await app.stop();
    const stale = join(session.dirs.runtime, 'stale.sock');
    execFileSync('python3', ['-c', 'import socket, sys; socket.socket(socket.AF_UNIX).bind(sys.argv[1])', stale]);
    app = session.launch({ env: { XDG_CURRENT_DESKTOP: 'sway', SWAYSOCK: session.handOver(stale) } });
    await control.answering('main');
    assert.equal(await invoke('update_wallpaper', { url: cyan }), false);
    assert.match(app.out, /^error /m);
  });
});

test('another wlroots compositor: the program keeps one swaybg of its own', async () => {
  // No background of sway's own, and the program is not told it runs under sway.
  await inSway('', async (session) => {
    let app = session.launch({ env: { SWAYSOCK: '' } });
    await control.answering('main');
    session.swaymsg('workspace', '2');
    const cyan = session.picture('cyan.png', [20, 190, 190]);
    assert.equal(await invoke('update_wallpaper', { url: cyan }), true, app.out);
    await session.shows(640, 360, [20, 190, 190]);
    const orange = session.picture('orange.png', [200, 120, 30]);
    assert.equal(await invoke('update_wallpaper', { url: orange }), true, app.out);
    await session.shows(640, 360, [200, 120, 30]);
    assert.equal(swaybgOf(app.child.pid).length, 1, 'the earlier swaybg was ended');
    assert.equal(await invoke('get_wallpaper'), orange);

    // Without swaybg nothing can draw the picture.
    await app.stop();
    const empty = join(session.dirs.tmp, 'no-programs');
    mkdirSync(empty);
    app = session.launch({ env: { SWAYSOCK: '', PATH: session.handOver(empty) } });
    await control.answering('main');
    assert.equal(await invoke('update_wallpaper', { url: cyan }), false);
    assert.match(app.out, /^error .*not found/m);
  });
});
