// The Debian package as a user gets it: unpacked into a scratch root, the program starts from there
// and finds its web-process extension and its icons in that tree.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import {
  copyFileSync, existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, renameSync, rmSync, statSync,
} from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import {
  inSession, startControl, windowsNamed, windowInfo, waitFor, findTray, screenshot, top, controlProgram,
} from './harness.js';

const ID = 'org.lumivane.desktop';
const version = readFileSync(join(top, 'CMakeLists.txt'), 'utf8').match(/project\(Lumivane VERSION ([0-9.]+)/)[1];
const deb = join(top, 'build', `lumivane_${version}_amd64.deb`);
let root;

// Packs the build again when the package is missing or older than what it carries.
function packageOfThisBuild() {
  const inputs = [
    join(top, 'build', 'lumivane'),
    join(top, 'build', 'webext', 'liblumivane-webext.so'),
    ...readdirSync(join(top, 'packaging', 'linux')).map((name) => join(top, 'packaging', 'linux', name)),
  ];
  const newest = Math.max(...inputs.map((file) => statSync(file).mtimeMs));
  if (!existsSync(deb) || statSync(deb).mtimeMs < newest) {
    // Packs the program of build/ again; it is built with the distribution's flags.
    execFileSync('bash', [join(top, 'scripts', 'package.sh')], { stdio: 'ignore', timeout: 1800000 });
  }
  return deb;
}

before(() => {
  root = mkdtempSync(join(tmpdir(), 'lumivane-package-'));
  execFileSync('dpkg', ['-x', packageOfThisBuild(), root]);
});
after(() => rmSync(root, { recursive: true, force: true }));

const desktopEntry = () => readFileSync(join(root, 'usr/share/applications', `${ID}.desktop`), 'utf8');
const entryValue = (key) => desktopEntry().match(new RegExp(`^${key}=(.*)$`, 'm'))?.[1];
// Width and height from a PNG's header.
const pngSize = (file) => {
  const bytes = readFileSync(file);
  return [bytes.readUInt32BE(16), bytes.readUInt32BE(20)];
};

test('the package lays the program out in the usual places and depends on what it links', () => {
  assert.ok(statSync(join(root, 'usr/bin/lumivane')).mode & 0o111, 'the program is executable');
  assert.ok(existsSync(join(root, 'usr/lib/lumivane/webext/liblumivane-webext.so')));
  assert.ok(!existsSync(join(root, 'usr/bin/lumivane-control')), 'the test build stays out');
  assert.equal(entryValue('Exec'), 'lumivane');
  assert.equal(entryValue('Icon'), ID);
  for (const size of [32, 128, 256]) {
    const icon = join(root, 'usr/share/icons/hicolor', `${size}x${size}`, 'apps', `${ID}.png`);
    assert.deepEqual(pngSize(icon), [size, size], icon);
  }
  const metainfo = readFileSync(join(root, 'usr/share/metainfo', `${ID}.metainfo.xml`), 'utf8');
  assert.match(metainfo, new RegExp(`<release version="${version.replace(/\./g, '\\.')}"`));
  assert.match(metainfo, new RegExp(`<launchable type="desktop-id">${ID}\\.desktop</launchable>`));

  const field = (name) => execFileSync('dpkg-deb', ['-f', deb, name], { encoding: 'utf8' }).trim();
  assert.equal(field('Package'), 'lumivane');
  assert.equal(field('Version'), version);
  assert.equal(field('Architecture'), 'amd64');
  const depends = field('Depends');
  for (const library of ['libwebkit2gtk-4.1-0', 'libgtk-3-0', 'libdbusmenu-glib4', 'libcurl4', 'libtiff6', 'libopenexr-3-1-30', 'gsettings-desktop-schemas']) {
    assert.match(depends, new RegExp(`(^|, )${library.replace(/\./g, '\\.')}( |,|$)`), `${library} in ${depends}`);
  }
});

// Starts the unpacked program with `env` (XDG_DATA_DIRS: where the icon theme is looked up), and
// hands the session, the program and its main window to `body`.
const withUnpackedProgram = (env, body) => inSession(async (session) => {
  const app = session.launch({ bin: join(root, 'usr/bin/lumivane'), env });
  // GTK names its hidden leader window after the program too: the main window is the mapped one.
  const id = await waitFor(() => windowsNamed(session, 'Lumivane').find((w) => windowInfo(session, w).mapped),
    { what: 'the main window to be mapped' });
  await body(session, app, id);
});

const xprop = (session, id, property) =>
  session.run('xprop', ['-id', String(id), property], { maxBuffer: 64 * 1024 * 1024 });
const windowIconSizes = (session, id) =>
  [...xprop(session, id, '_NET_WM_ICON').matchAll(/Icon \((\d+) x (\d+)\)/g)].map((m) => Number(m[1]));
// A property of the tray's StatusNotifier item, as gdbus prints it.
async function trayProperty(session, app, property) {
  const tray = await findTray(session, app);
  return session.run('gdbus', [
    'call', '--session', '--dest', tray.name, '--object-path', tray.item,
    '--method', 'org.freedesktop.DBus.Properties.Get', 'org.kde.StatusNotifierItem', property,
  ]);
}
const trayIconName = async (session, app) => (await trayProperty(session, app, 'IconName')).match(/'([^']*)'/)[1];

test('the unpacked program shows its page, groups under its desktop entry and takes the theme icons', async () => {
  await withUnpackedProgram({ XDG_DATA_DIRS: `${join(root, 'usr/share')}:/usr/share` }, async (session, app, id) => {
    // The page asks for the current wallpaper, which the program prints: a page's command reaches
    // the program only through the web-process extension, here the one of the unpacked tree.
    await app.waitForOutput(/^".+"$/m);
    const wmClass = xprop(session, id, 'WM_CLASS').match(/"([^"]*)", "([^"]*)"/);
    // The class is the entry's own name, which every desktop matches, and the entry says so too.
    assert.deepEqual(wmClass.slice(1), [ID, ID]);
    assert.equal(entryValue('StartupWMClass'), ID);
    await waitFor(() => windowIconSizes(session, id).includes(128), { what: 'the theme icon on the window' });
    assert.equal(await trayIconName(session, app), ID);
    screenshot(session, 'installed-main-window');
    assert.equal(app.exit, null);
  });
});

test('without the theme icons the window and the tray show the compiled-in spiral', async () => {
  const noIcons = join(root, 'no-icons');
  mkdirSync(noIcons, { recursive: true });
  // The wallpaper settings' schemas stay where the system keeps them.
  const env = { XDG_DATA_DIRS: noIcons, GSETTINGS_SCHEMA_DIR: '/usr/share/glib-2.0/schemas' };
  await withUnpackedProgram(env, async (session, app, id) => {
    await app.waitForOutput(/^".+"$/m);
    await waitFor(() => windowIconSizes(session, id).length, { what: 'a window icon' });
    assert.deepEqual(windowIconSizes(session, id), [32]);
    // No name the host's theme would miss: the host draws the pixels the item carries.
    assert.equal(await trayIconName(session, app), '');
    assert.match(await trayProperty(session, app, 'IconPixmap'), /^\(<\[\(32, 32, \[byte /);
  });
});

test('login start names the program where it lies, also after an update replaced it while it runs', async () => {
  // The same program with the control pages, where the package puts the program.
  const program = join(root, 'usr/bin/lumivane-control');
  copyFileSync(controlProgram, program);
  const control = await startControl();
  try {
    await inSession(async (session) => {
      session.launch({ bin: program });
      const exec = async () => {
        assert.equal(await control.run('main', 'return lv.autostart.enable();'), null);
        const entry = readFileSync(join(session.dirs.config, 'autostart', 'Lumivane.desktop'), 'utf8');
        return /^Exec=(.*)$/m.exec(entry)[1];
      };
      await control.answering('main');
      assert.equal(await exec(), `"${program}" --autostart`);
      // A package update renames the new program over the running one.
      copyFileSync(controlProgram, `${program}.new`);
      renameSync(`${program}.new`, program);
      assert.equal(await exec(), `"${program}" --autostart`);
    });
  } finally {
    await control.close();
    rmSync(program, { force: true });
  }
});
