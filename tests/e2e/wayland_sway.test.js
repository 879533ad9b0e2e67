// The program on Wayland, under a real headless sway: its window and page show, and the wallpaper
// is set through sway's own command, or, where a wlroots compositor has none, by a swaybg the
// program keeps. sway refuses to run as root, so as root the compositor and the program run as an
// unprivileged user.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, execFileSync } from 'node:child_process';
import { chownSync, copyFileSync, existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { basename, dirname, join } from 'node:path';
import { launch, startControl, waitFor, controlProgram, outDir } from './harness.js';

const USER = process.getuid() === 0 ? 65534 : null;
const asUser = (command, args) =>
  USER === null ? [command, args] : ['/usr/bin/setpriv', [`--reuid=${USER}`, `--regid=${USER}`, '--clear-groups', command, ...args]];

let control;
before(async () => {
  control = await startControl();
});
after(async () => {
  await control.close();
});

// A headless sway with `config`, a session bus and a home of their own, all owned by the user.
async function startSway(config) {
  const home = mkdtempSync(join(tmpdir(), 'lumivane-sway-'));
  const dirs = { home, config: join(home, '.config'), runtime: join(home, 'runtime'), tmp: join(home, 'tmp') };
  for (const dir of Object.values(dirs)) mkdirSync(dir, { recursive: true, mode: 0o700 });
  writeFileSync(join(home, 'sway.conf'), config);
  if (USER !== null) for (const path of [...Object.values(dirs), join(home, 'sway.conf')]) chownSync(path, USER, USER);
  const env = {
    PATH: process.env.PATH,
    HOME: home,
    XDG_CONFIG_HOME: dirs.config,
    XDG_RUNTIME_DIR: dirs.runtime,
    TMPDIR: dirs.tmp,
    LANG: 'C.UTF-8',
    NO_AT_BRIDGE: '1',
    WLR_BACKENDS: 'headless',
    WLR_RENDERER: 'pixman',
    WLR_LIBINPUT_NO_DEVICES: '1',
  };
  const children = [];
  const start = (command, args, options = {}) => {
    const [bin, argv] = asUser(command, args);
    const child = spawn(bin, argv, { env, cwd: home, stdio: ['ignore', 'pipe', 'ignore'], ...options });
    children.push(child);
    return child;
  };
  start('sway', ['-c', join(home, 'sway.conf')]);
  const socket = await waitFor(() => readdirSync(dirs.runtime).find((name) => name.startsWith('sway-ipc.')), {
    what: 'sway',
  });
  env.SWAYSOCK = join(dirs.runtime, socket);
  env.WAYLAND_DISPLAY = await waitFor(() => readdirSync(dirs.runtime).find((name) => /^wayland-\d+$/.test(name)));
  const bus = start('dbus-daemon', ['--session', '--nofork', '--print-address=1']);
  let address = '';
  bus.stdout.on('data', (chunk) => (address += chunk));
  await waitFor(() => address.includes('\n'), { what: 'the session bus' });
  env.DBUS_SESSION_BUS_ADDRESS = address.trim();

  const session = {
    dirs,
    env,
    run(command, args) {
      const [bin, argv] = asUser(command, args);
      return execFileSync(bin, argv, { env, cwd: home, encoding: 'utf8', timeout: 20000 });
    },
    swaymsg: (...args) => session.run('swaymsg', args),
    // A file of the user's own, so that the user's programs can read it.
    own(path) {
      if (USER !== null) chownSync(path, USER, USER);
      return path;
    },
    // The colour at (x, y) of a grim screenshot, as [r, g, b].
    pixel(x, y) {
      const shot = join(dirs.tmp, 'shot.png');
      session.run('grim', ['-t', 'png', shot]);
      mkdirSync(outDir, { recursive: true });
      copyFileSync(shot, join(outDir, 'sway.png'));
      const text = execFileSync('convert', [shot, '-crop', `1x1+${x}+${y}`, '-depth', '8', 'txt:-'], {
        encoding: 'utf8',
      });
      return /\((\d+),(\d+),(\d+)/.exec(text.split('\n')[1]).slice(1).map(Number);
    },
    async shows(x, y, rgb) {
      const near = (a) => a.every((v, i) => Math.abs(v - rgb[i]) <= 6);
      await waitFor(() => near(session.pixel(x, y)), { timeout: 10000, what: `rgb(${rgb}) at ${x},${y}` });
    },
    picture(name, rgb) {
      const file = join(dirs.tmp, name);
      execFileSync('convert', ['-size', '40x30', `xc:rgb(${rgb.join(',')})`, `png:${file}`]);
      return session.own(file);
    },
    // Ends every process of this session: sway, the bus, and any swaybg left running.
    stop() {
      for (const child of children) child.kill('SIGKILL');
      const mark = `XDG_RUNTIME_DIR=${dirs.runtime}`;
      for (const pid of processesWith(mark)) process.kill(pid, 'SIGKILL');
      rmSync(home, { recursive: true, force: true });
    },
  };
  return session;
}

function processesWith(entry) {
  const found = [];
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      if (readFileSync(`/proc/${name}/environ`, 'latin1').split('\0').includes(entry)) found.push(Number(name));
    } catch {
      // gone meanwhile
    }
  }
  return found;
}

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

// The program as the user can run it: a checkout that only root may enter (a `mktemp -d` clone)
// is out of the user's reach, so the program and its web-process extension, which it looks for
// beside itself, are copied into the user's home.
function reachableProgram(session) {
  if (USER === null) return controlProgram;
  const folder = join(session.dirs.home, 'program');
  mkdirSync(join(folder, 'webext'), { recursive: true });
  const program = join(folder, basename(controlProgram));
  copyFileSync(controlProgram, program);
  const extension = join(dirname(controlProgram), 'webext', 'liblumivane-webext.so');
  copyFileSync(extension, join(folder, 'webext', basename(extension)));
  for (const path of [folder, join(folder, 'webext'), program, join(folder, 'webext', basename(extension))]) {
    chownSync(path, USER, USER);
  }
  return program;
}

function launchAs(session, env) {
  control.reset();
  const [bin, args] = asUser(reachableProgram(session), []);
  return launch(session, { bin, args, env: { GDK_BACKEND: 'wayland', ...env } });
}

const invoke = (cmd, args) =>
  control.run('main', `return await lv.invoke(${JSON.stringify(cmd)}, ${JSON.stringify(args || {})});`, 20000);

// Ends a shell word, a sway command and a quoted string, and asks for expansion.
const HOSTILE = `a $(touch pwned) \`touch pwned\` "q" 'q' ;exec touch pwned, ~ $HOME*.png`;

test('sway: the program shows its window and page, and sway shows the picture it sets', async () => {
  const session = await startSway('output * bg #000000 solid_color\n');
  let app = null;
  try {
    app = launchAs(session, { XDG_CURRENT_DESKTOP: 'sway' });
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
    session.own(hostile);
    assert.equal(await invoke('update_wallpaper', { url: hostile }), true, app.out);
    await session.shows(640, 360, [200, 120, 30]);
    assert.equal(await invoke('get_wallpaper'), hostile);
    assert.equal(existsSync(join(session.dirs.home, 'pwned')), false, 'no part of the name ran');

    // A sway that no longer answers on its socket: the setting fails and says so.
    await app.stop();
    const stale = join(session.dirs.runtime, 'stale.sock');
    execFileSync('python3', ['-c', 'import socket, sys; socket.socket(socket.AF_UNIX).bind(sys.argv[1])', stale]);
    app = launchAs(session, { XDG_CURRENT_DESKTOP: 'sway', SWAYSOCK: session.own(stale) });
    await control.answering('main');
    assert.equal(await invoke('update_wallpaper', { url: cyan }), false);
    assert.match(app.out, /^error /m);
  } finally {
    if (app) await app.stop();
    session.stop();
  }
});

test('another wlroots compositor: the program keeps one swaybg of its own', async () => {
  // No background of sway's own, and the program is not told it runs under sway.
  const session = await startSway('');
  let app = null;
  try {
    app = launchAs(session, { SWAYSOCK: '' });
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
    app = launchAs(session, { SWAYSOCK: '', PATH: session.own(empty) });
    await control.answering('main');
    assert.equal(await invoke('update_wallpaper', { url: cyan }), false);
    assert.match(app.out, /^error .*not found/m);
  } finally {
    if (app) await app.stop();
    session.stop();
  }
});
