// The wallpaper on KDE Plasma, LXQt and LXDE, each against its real desktop shell under Xvfb: the
// picture reaches the screen, the desktop's own store reads it back, a file name never becomes part
// of the desktop's script or command, and a desktop that is not running answers false.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { copyFileSync, mkdirSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import {
  useControl, inSession, waitFor, windowInfo, findWindow, gdbus,
} from './harness.js';

const control = useControl();

// The colour of the screen at (x, y), as [r, g, b].
function pixel(session, x, y) {
  const text = session.run('import', ['-window', 'root', '-crop', `1x1+${x}+${y}`, '-depth', '8', 'txt:-']);
  const match = /\((\d+),(\d+),(\d+)/.exec(text.split('\n')[1]) || /gray\((\d+)\)/.exec(text);
  assert.ok(match, `no colour in ${text}`);
  return match.length === 4 ? match.slice(1).map(Number) : [0, 1, 2].map(() => Number(match[1]));
}

const near = (a, b) => a.every((v, i) => Math.abs(v - b[i]) <= 6);

// Points of the desktop beside the program's centred window and above a bottom panel.
function desktopPoints(session) {
  // Before the program has started: beside where its centred 900x600 window will be.
  const main = mainWindow ? windowInfo(session, mainWindow) : { x: (1920 - 900) / 2, width: 900 };
  return [
    [Math.max(20, Math.floor(main.x / 2)), 540],
    [Math.min(1900, main.x + main.width + Math.floor((1920 - main.x - main.width) / 2)), 400],
  ];
}
let mainWindow = null;

async function screenShows(session, rgb, desktop = 'desktop') {
  await waitFor(() => desktopPoints(session).every(([x, y]) => near(pixel(session, x, y), rgb)), {
    what: `the ${desktop} to show rgb(${rgb})`,
  });
}

function picture(session, name, rgb) {
  const file = join(session.dirs.tmp, name);
  session.run('convert', ['-size', '48x32', `xc:rgb(${rgb.join(',')})`, `png:${file}`]);
  return file;
}

// Every process that joined this session's bus: a desktop's helpers outlive the bus otherwise.
function endBusProcesses(session) {
  const address = `DBUS_SESSION_BUS_ADDRESS=${session.env.DBUS_SESSION_BUS_ADDRESS}`;
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry) || Number(entry) === process.pid) continue;
    try {
      if (readFileSync(`/proc/${entry}/environ`, 'latin1').split('\0').includes(address)) {
        process.kill(Number(entry), 'SIGKILL');
      }
    } catch {
      // gone meanwhile, or not ours to read
    }
  }
}

const run = (code) => control.run('main', code);
// With its desktop gone the setting answers false, and the program says why.
async function refusedWithout(app, url) {
  assert.equal(await invoke('update_wallpaper', { url }), false);
  assert.match(app.out, /^error .*unsupported/m);
}
async function ended(child) {
  child.kill('SIGKILL');
  await waitFor(() => child.exitCode !== null || child.signalCode !== null, { what: 'the desktop to end' });
}
const invoke = (cmd, args) => run(`return await lv.invoke(${JSON.stringify(cmd)}, ${JSON.stringify(args || {})});`);

// One desktop session: its shell started by `startDesktop(session, env)`, then the program.
const withDesktop = (desktopEnv, startDesktop, body) => inSession(async (session) => {
  mainWindow = null;
  Object.assign(session.env, desktopEnv);
  // Services the desktop starts through the bus (the activity manager, ...) need its display too.
  const names = ['DISPLAY', 'HOME', 'LANG', ...Object.keys(desktopEnv)].filter((name) => name in session.env)
    .concat(Object.keys(session.env).filter((name) => name.startsWith('XDG_')));
  const activation = names.map((name) => `${JSON.stringify(name)}: ${JSON.stringify(session.env[name])}`).join(', ');
  gdbus(session, ['--dest', 'org.freedesktop.DBus', '--object-path', '/org/freedesktop/DBus', '--method',
    'org.freedesktop.DBus.UpdateActivationEnvironment', `{${activation}}`]);
  session.own({ stop: () => endBusProcesses(session) });
  const children = [];
  await startDesktop(session, (command, args) => {
    children.push(session.spawn(command, args));
    return children.at(-1);
  });
  const app = session.launch();
  await control.answering('main');
  mainWindow = await findWindow(session, 'Lumivane');
  await body({ session, app, children });
});

// A name that ends a script's string literal and a shell word, and needs every escape.
const HOSTILE = `a"; desktops().forEach(function (d) { d.wallpaperPlugin = "org.kde.color"; }); "' $(touch pwned) ,;\\é图.png`;

test('KDE Plasma: the shell shows the picture on every desktop and reads it back', async () => {
  await withDesktop(
    { XDG_CURRENT_DESKTOP: 'KDE', KDE_FULL_SESSION: 'true', QT_QPA_PLATFORM: 'xcb' },
    async (session, start) => {
      start('plasmashell', ['--no-respawn']);
      // Ready when its scripting interface sees a desktop.
      await waitFor(() => {
        try {
          return gdbus(session, ['--dest', 'org.kde.plasmashell', '--object-path', '/PlasmaShell', '--method',
            'org.kde.PlasmaShell.evaluateScript', 'print(desktops().length)']) !== "('0',)";
        } catch {
          return false;
        }
      }, { timeout: 120000, interval: 500, what: 'plasmashell' });
    },
    async ({ session, app, children }) => {
      const green = picture(session, 'green.png', [30, 160, 80]);
      assert.equal(await invoke('update_wallpaper', { url: green }), true, app.out);
      await screenShows(session, [30, 160, 80]);
      assert.equal(await invoke('get_wallpaper'), green);

      const hostile = join(session.dirs.tmp, HOSTILE);
      copyFileSync(picture(session, 'red.png', [200, 40, 50]), hostile);
      assert.equal(await invoke('update_wallpaper', { url: hostile }), true, app.out);
      await screenShows(session, [200, 40, 50]);
      assert.equal(await invoke('get_wallpaper'), hostile);
      // The shell still has its image plugin on every desktop: nothing of the name ran.
      assert.equal(gdbus(session, ['--dest', 'org.kde.plasmashell', '--object-path', '/PlasmaShell', '--method',
        'org.kde.PlasmaShell.evaluateScript',
        'print(desktops().filter(function (d) { return d.wallpaperPlugin != "org.kde.image"; }).length)']), "('0',)");

      // Without the shell there is nobody to show the picture.
      await ended(children[0]);
      await refusedWithout(app, green);
      assert.equal(await invoke('get_wallpaper'), '');
    },
  );
});

// pcmanfm-qt's settings file of `profile`, and pcmanfm's desktop file of the LXDE profile.
const qtSettings = (session, profile) => join(session.dirs.config, 'pcmanfm-qt', profile, 'settings.conf');
const lxdeItems = (session) => join(session.dirs.config, 'pcmanfm', 'LXDE', 'desktop-items-0.conf');

function writeFile(path, text) {
  mkdirSync(dirname(path), { recursive: true });
  writeFileSync(path, text);
}

// A plain colour that a desktop is set to show before the program gives it a picture.
const FIRST_COLOUR = [10, 160, 200];
const FIRST_HEX = '#0aa0c8';

// Waits for the screen-sized window `name` to be mapped and to show FIRST_COLOUR: the desktop takes
// a wallpaper once it shows, and paints its first background a moment after it maps.
async function desktopWindow(session, name) {
  const mapped = () => {
    const tree = session.run('xwininfo', ['-root', '-tree']);
    const ids = [...tree.matchAll(/^\s*(0x[0-9a-f]+) "([^"]*)".*\s(\d+)x(\d+)\+/gm)]
      .filter((m) => m[2] === name && Number(m[3]) >= 1920)
      .map((m) => m[1]);
    return ids.some((id) => windowInfo(session, id).mapped);
  };
  await waitFor(mapped, { what: `the ${name} desktop` });
  await screenShows(session, FIRST_COLOUR, name);
}

test('LXQt: pcmanfm-qt shows the picture and its settings file reads it back', async () => {
  await withDesktop(
    { XDG_CURRENT_DESKTOP: 'LXQt', QT_QPA_PLATFORM: 'xcb' },
    async (session, start) => {
      writeFile(qtSettings(session, 'lxqt'), `[Desktop]\nWallpaperMode=none\nBgColor=${FIRST_HEX}\n`);
      start('pcmanfm-qt', ['--desktop', '--profile=lxqt']);
      await desktopWindow(session, 'pcmanfm-qt');
    },
    async ({ session, app }) => {
      const blue = picture(session, 'blue.png', [40, 80, 190]);
      assert.equal(await invoke('update_wallpaper', { url: blue }), true, app.out);
      await screenShows(session, [40, 80, 190]);
      assert.match(readFileSync(qtSettings(session, 'lxqt'), 'utf8'), new RegExp(`^Wallpaper=${blue}$`, 'm'));
      assert.equal(await invoke('get_wallpaper'), blue);

      // pcmanfm-qt writes this name quoted and escaped; the read-back undoes exactly that.
      const hostile = join(session.dirs.tmp, HOSTILE);
      copyFileSync(picture(session, 'orange.png', [190, 120, 40]), hostile);
      assert.equal(await invoke('update_wallpaper', { url: hostile }), true, app.out);
      await screenShows(session, [190, 120, 40]);
      assert.equal(await invoke('get_wallpaper'), hostile);

      gdbus(session, ['--dest', 'org.pcmanfm.PCManFM', '--object-path', '/Application', '--method',
        'org.pcmanfm.Application.quit']);
      await waitFor(() => !session.run('gdbus', ['call', '--session', '--dest', 'org.freedesktop.DBus',
        '--object-path', '/org/freedesktop/DBus', '--method', 'org.freedesktop.DBus.ListNames']).includes('PCManFM'));
      await refusedWithout(app, blue);
    },
  );
});

test('LXDE: pcmanfm shows the picture and its desktop file reads it back', async () => {
  await withDesktop(
    { XDG_CURRENT_DESKTOP: 'LXDE', DESKTOP_SESSION: 'LXDE' },
    async (session, start) => {
      writeFile(lxdeItems(session), `[*]\nwallpaper_mode=color\ndesktop_bg=${FIRST_HEX}\n`);
      start('pcmanfm', ['--desktop', '--profile', 'LXDE']);
      await desktopWindow(session, 'pcmanfm');
    },
    async ({ session, app, children }) => {
      const magenta = picture(session, 'magenta.png', [160, 50, 145]);
      assert.equal(await invoke('update_wallpaper', { url: magenta }), true, app.out);
      await screenShows(session, [160, 50, 145]);
      const items = readFileSync(lxdeItems(session), 'utf8');
      assert.match(items, new RegExp(`^wallpaper=${magenta}$`, 'm'));
      assert.match(items, /^wallpaper_mode=crop$/m);
      assert.equal(await invoke('get_wallpaper'), magenta);

      const hostile = join(session.dirs.tmp, HOSTILE);
      copyFileSync(picture(session, 'teal.png', [30, 150, 150]), hostile);
      assert.equal(await invoke('update_wallpaper', { url: hostile }), true, app.out);
      await screenShows(session, [30, 150, 150]);
      assert.equal(await invoke('get_wallpaper'), hostile);

      await ended(children[0]);
      await refusedWithout(app, magenta);
    },
  );
});
