// The wallpaper on desktops other than GNOME, driven through the program's own commands, checked
// where each desktop keeps it and on the screen.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { useControl, inSession, waitFor, screenshot, gsettingsGet, gdbus } from './harness.js';

const control = useControl();

const run = (code) => control.run('main', code);
const outcome = (call) => run(`try { return { value: await ${call} }; } catch (e) { return { error: e }; }`);
const update = (url) => outcome(`lv.invoke('update_wallpaper', { url: ${JSON.stringify(url)} })`);
const current = () => outcome(`lv.invoke('get_wallpaper')`);

// Starts the program in `session` as a session of the given desktop announces it.
async function start(session, env) {
  const app = session.launch({ env });
  await control.answering('main');
  return app;
}

// A solid-colour PNG picture in the session's temporary folder.
function picture(session, name, colour) {
  const path = join(session.dirs.tmp, name);
  session.run('convert', ['-size', '64x48', `xc:${colour}`, path]);
  return path;
}

// The screen's colour at a point as RRGGBB; the main window sits in the middle, so tests look near
// the corners.
function screenColour(session, name, x, y) {
  const file = screenshot(session, name);
  return session.run('convert', [file, '-format', `%[hex:p{${x},${y}}]`, 'info:']).trim().slice(0, 6);
}

// Any other X11 window manager: only the X server, and the program paints the root window.
const plainX11 = { XDG_CURRENT_DESKTOP: '', XDG_SESSION_DESKTOP: '', DESKTOP_SESSION: '', SWAYSOCK: '' };

test('a plain X11 window manager gets the picture painted on its root window', async () => {
  await inSession(async (session) => {
    let app = await start(session, plainX11);
    const blue = picture(session, 'blue sky.png', '#3366cc');
    assert.deepEqual(await update(blue), { value: true }, app.out);
    assert.match(app.out, /^success \(\)$/m);
    assert.equal(screenColour(session, 'x11-root', 20, 20), '3366CC');
    assert.equal(screenColour(session, 'x11-root', 1900, 1060), '3366CC');
    assert.match(session.run('xprop', ['-root', '_XROOTPMAP_ID']), /_XROOTPMAP_ID\(PIXMAP\): pixmap id # 0x[0-9a-f]+/);
    assert.deepEqual(await current(), { value: blue });

    // A file the decoders do not know leaves the screen and the answer as they were.
    const text = join(session.dirs.tmp, 'notes.png');
    session.run('sh', ['-c', 'printf "not a picture" > "$1"', 'sh', text]);
    assert.deepEqual(await update(text), { value: false });
    assert.match(app.out, /^error system error 22 \(invalid input\): Invalid argument$/m);
    assert.equal(screenColour(session, 'x11-root-kept', 20, 20), '3366CC');
    assert.deepEqual(await current(), { value: blue });

    // X cannot say which picture it shows: the program's own record answers, across runs too.
    await app.stop();
    app = await start(session, plainX11);
    assert.deepEqual(await current(), { value: blue });
  });
});

test('Xfce: xfdesktop shows the picture set through xfconf', async () => {
  await inSession(async (session) => {
    // xfconfd is started by the bus: its store goes under the session's home, not the runner's.
    gdbus(session, ['--dest', 'org.freedesktop.DBus', '--object-path', '/org/freedesktop/DBus',
      '--method', 'org.freedesktop.DBus.UpdateActivationEnvironment',
      `{'HOME': '${session.dirs.home}', 'XDG_CONFIG_HOME': '${session.dirs.config}'}`]);
    session.spawn('xfdesktop', ['--disable-wm-check']);
    // Ready once it has written its own default picture into the channel.
    const channel = () => session.run('xfconf-query', ['-c', 'xfce4-desktop', '-l', '-v']);
    await waitFor(() => /last-image/.test(channel()), { what: 'xfdesktop' });

    const app = await start(session, { XDG_CURRENT_DESKTOP: 'XFCE' });
    const green = picture(session, 'green field.png', '#22aa44');
    assert.deepEqual(await update(green), { value: true }, app.out);
    await waitFor(() => screenColour(session, 'xfce', 1900, 20) === '22AA44', { what: 'the picture on screen' });
    assert.equal(screenColour(session, 'xfce', 1900, 1060), '22AA44');
    assert.deepEqual(await current(), { value: green });
    const properties = channel();
    assert.match(properties, new RegExp(`/workspace0/last-image +${green}$`, 'm'));
    assert.match(properties, /\/workspace0\/image-style +5$/m);
  });
});

test('Cinnamon and MATE get the picture in their own settings; a memory-only store is a failure', async () => {
  await inSession(async (session) => {
    const path = picture(session, 'dune é.png', '#c08040');
    const uri = `file://${encodeURI(path)}`;
    let app = await start(session, { XDG_CURRENT_DESKTOP: 'X-Cinnamon' });
    assert.deepEqual(await update(path), { value: true }, app.out);
    assert.equal(gsettingsGet(session, 'org.cinnamon.desktop.background', 'picture-uri'), `'${uri}'`);
    assert.equal(gsettingsGet(session, 'org.cinnamon.desktop.background', 'picture-options'), "'zoom'");
    assert.deepEqual(await current(), { value: path });
    await app.stop();

    app = await start(session, { XDG_CURRENT_DESKTOP: 'MATE' });
    assert.deepEqual(await update(path), { value: true }, app.out);
    assert.equal(gsettingsGet(session, 'org.mate.background', 'picture-filename'), `'${path}'`);
    assert.equal(gsettingsGet(session, 'org.mate.background', 'picture-options'), "'zoom'");
    assert.deepEqual(await current(), { value: path });
    await app.stop();

    app = await start(session, { XDG_CURRENT_DESKTOP: 'GNOME', GSETTINGS_BACKEND: 'memory' });
    assert.deepEqual(await update(path), { value: false });
    assert.match(app.out, /^error system error 95 \(unsupported\): Operation not supported$/m);
    assert.equal(gsettingsGet(session, 'org.gnome.desktop.background', 'picture-uri').includes('dune'), false);
  });
});
