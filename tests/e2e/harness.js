// End-to-end harness: runs the real program under Xvfb with a private D-Bus session and a temporary
// home, and lets tests drive its pages through a control server on 127.0.0.1.
import { spawn, execFileSync, spawnSync } from 'node:child_process';
import { before, after } from 'node:test';
import { mkdtempSync, mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { join, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';

export const top = join(dirname(fileURLToPath(import.meta.url)), '..', '..');
// The program with the real web interface, and the same program with the control pages embedded.
export const program = join(top, 'build', 'lumivane');
// LV_CONTROL_PROGRAM names another build of it, for a run from a private build folder.
export const controlProgram = process.env.LV_CONTROL_PROGRAM || join(top, 'build', 'lumivane-control');
// The control server listens on a free port of its own run, so that test runs on one machine never
// drive each other's pages. The control pages learn it from this file in the session's config folder.
export const CONTROL_PORT_FILE = 'lumivane-e2e-control-port';
// The control servers listening, latest last: a program started now reports to the latest.
const listening = [];
const latestControl = () => listening.at(-1);
export const outDir = join(top, 'build', 'test-results', 'e2e');

export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Limits are generous: a test on a busy two-core machine may wait long, and a limit costs time only
// when the test fails anyway.
export async function waitFor(check, { timeout = 60000, interval = 100, what = 'condition' } = {}) {
  const end = Date.now() + timeout;
  let last;
  while (Date.now() < end) {
    try {
      last = await check();
      if (last) return last;
    } catch (error) {
      last = error;
    }
    await sleep(interval);
  }
  throw new Error(`timed out waiting for ${what}${last instanceof Error ? `: ${last.message}` : ''}`);
}

// For what must not happen: `check` is asked throughout `during` ms and must hold every time; the
// first time it does not, the test fails there. Use only where no later event of the program
// shows that the thing has been decided (a barrier is better where there is one).
export async function holds(check, { during, interval = 100, what = 'condition' }) {
  const end = Date.now() + during;
  do {
    if (!(await check())) throw new Error(`no longer holds: ${what}`);
    await sleep(interval);
  } while (Date.now() < end);
  if (!(await check())) throw new Error(`no longer holds: ${what}`);
}

// A display, a session bus and a home of its own. End it with `await session.stop()`.
export async function startSession() {
  const children = [];
  // Xvfb takes the first free display itself and says which once it accepts clients: test files
  // that run side by side never race for a number.
  const xvfb = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1920x1080x24', '-nolisten', 'tcp', '-ac'], {
    stdio: ['ignore', 'ignore', 'ignore', 'pipe'],
  });
  children.push(xvfb);
  let displayText = '';
  xvfb.stdio[3].on('data', (chunk) => (displayText += chunk));
  await waitFor(() => displayText.includes('\n'), { what: 'Xvfb' });
  const display = Number(displayText.trim());

  const dbus = spawn('dbus-daemon', ['--session', '--nofork', '--print-address=1'], {
    stdio: ['ignore', 'pipe', 'ignore'],
  });
  children.push(dbus);
  let address = '';
  dbus.stdout.on('data', (chunk) => (address += chunk));
  await waitFor(() => address.includes('\n'), { what: 'the session bus' });

  const home = mkdtempSync(join(tmpdir(), 'lumivane-e2e-'));
  const dirs = {
    home,
    config: join(home, '.config'),
    data: join(home, '.local', 'share'),
    cache: join(home, '.cache'),
    runtime: join(home, 'runtime'),
    tmp: join(home, 'tmp'),
  };
  for (const dir of Object.values(dirs)) mkdirSync(dir, { recursive: true, mode: 0o700 });

  const env = { ...process.env };
  for (const name of Object.keys(env)) {
    if (name.startsWith('XDG_') || name.startsWith('DBUS_') || name === 'WAYLAND_DISPLAY') delete env[name];
  }
  Object.assign(env, {
    DISPLAY: `:${display}`,
    HOME: home,
    XDG_CONFIG_HOME: dirs.config,
    XDG_DATA_HOME: dirs.data,
    XDG_CACHE_HOME: dirs.cache,
    XDG_RUNTIME_DIR: dirs.runtime,
    TMPDIR: dirs.tmp,
    DBUS_SESSION_BUS_ADDRESS: address.trim(),
    GSETTINGS_BACKEND: 'keyfile',
    // The wallpaper goes where the desktop keeps it; tests that want another desktop override this.
    XDG_CURRENT_DESKTOP: 'GNOME',
    NO_AT_BRIDGE: '1',
    GDK_BACKEND: 'x11',
    LANG: 'C.UTF-8',
  });
  return owning({
    display,
    dirs,
    env,
    appDir: join(dirs.config, 'org.lumivane.desktop'),
    run(command, args, options = {}) {
      return execFileSync(command, args, { env, encoding: 'utf8', timeout: 60000, ...options });
    },
    // Starts a program of the desktop in the session; it ends with the session at the latest.
    spawn(command, args = []) {
      const child = spawn(command, args, { env, stdio: 'ignore' });
      children.push(child);
      return child;
    },
  }, () => {
    // Xvfb removes its lock and socket only when asked to end; killed, it leaves them behind and,
    // run after run, uses up the display numbers.
    for (const child of children.reverse()) child.kill(child === xvfb ? 'SIGTERM' : 'SIGKILL');
    rmSync(home, { recursive: true, force: true });
  });
}

// Makes `session` end what it is given: own(thing) takes a program, a site or anything else with
// stop() or close(); launch(options), unless the session has its own, starts the program in it.
// `await session.stop()` ends them, latest first, and then the session itself through `end()`: each
// of them even when an earlier one failed to end.
export function owning(session, end) {
  const owned = [];
  session.own = (thing) => {
    owned.push(thing);
    return thing;
  };
  session.launch ??= (options) => session.own(launch(session, options));
  session.stop = async () => {
    try {
      await endAll(owned.splice(0).reverse().map((thing) => () => (thing.stop ? thing.stop() : thing.close())));
    } finally {
      end();
    }
  };
  return session;
}

// Runs every one of `ends` in turn; the first failure is thrown once all have run.
async function endAll(ends) {
  let failure = null;
  for (const end of ends) {
    try {
      await end();
    } catch (error) {
      failure ??= error;
    }
  }
  if (failure) throw failure;
}

// What the test file started for all its tests, ended after the last of them, latest first.
const fileEnds = [];
function atFileEnd(end) {
  if (fileEnds.length === 0) after(() => endAll(fileEnds.splice(0).reverse()));
  fileEnds.push(end);
}

// A control server for the tests of this file: it listens before the first and closes after the
// last. A program started meanwhile reports to it.
export function useControl() {
  const control = controlServer();
  before(() => control.listen());
  atFileEnd(() => control.close());
  return control;
}

// One session for all the tests of this file, given at once and started before the first test:
// `setUp()` then readies it and starts what the tests share (session.launch, session.own). After
// the last test all of it ends, also when the set-up failed half way.
export function useSession(setUp) {
  const session = {};
  before(async () => {
    Object.assign(session, await startSession());
    await setUp();
  });
  atFileEnd(() => session.stop?.());
  return session;
}

// Runs `body(session)` in a session of its own (one that `start` gives, a display's by default), and
// ends the session with all it started there, also when `body` fails.
export async function inSession(body, start = startSession) {
  const session = await start();
  try {
    return await body(session);
  } finally {
    await session.stop();
  }
}

// Starts the program; its standard output and error are kept as lines. The latest control server
// forgets the pages it has seen: they were of programs started before.
export function launch(session, { args = [], bin = controlProgram, env = {} } = {}) {
  const control = latestControl();
  if (control) {
    control.reset();
    writeControlPort(session, control.port);
  }
  const child = spawn(bin, args, { env: { ...session.env, ...env }, stdio: ['ignore', 'pipe', 'pipe'] });
  const app = {
    child,
    out: '',
    err: '',
    exit: null,
    lines() {
      return this.out.split('\n');
    },
    async waitForOutput(pattern, timeout = 60000) {
      return waitFor(() => (pattern instanceof RegExp ? pattern.test(this.out) : this.out.includes(pattern)), {
        timeout,
        what: `output ${pattern}`,
      });
    },
    async waitForExit(timeout = 60000) {
      await waitFor(() => this.exit !== null, { timeout, what: 'the program to end' });
      return this.exit;
    },
    async stop() {
      if (this.exit === null) {
        child.kill('SIGTERM');
        try {
          await this.waitForExit(15000);
        } catch {
          child.kill('SIGKILL');
        }
      }
    },
  };
  child.stdout.on('data', (chunk) => (app.out += chunk));
  child.stderr.on('data', (chunk) => (app.err += chunk));
  child.on('exit', (code, signal) => (app.exit = { code, signal }));
  return app;
}

// The X window ids whose name is exactly `name` (mapped or not).
export function windowsNamed(session, name) {
  const result = spawnSync('xdotool', ['search', '--name', `^${name}$`], { env: session.env, encoding: 'utf8' });
  return result.stdout.split('\n').filter(Boolean);
}

// The program's message boxes that stand over the window `parent` (decimal X id).
export function boxesOver(session, parent) {
  return windowsNamed(session, 'Lumivane').filter((id) => {
    const text = spawnSync('xprop', ['-id', id, 'WM_TRANSIENT_FOR'], { env: session.env, encoding: 'utf8' }).stdout;
    const owner = /window id # (0x[0-9a-f]+)/.exec(text);
    return owner && Number.parseInt(owner[1], 16) === Number(parent);
  });
}

// Closes a message box as the user does, with its default button.
export function dismiss(session, box) {
  session.run('xdotool', ['windowfocus', '--sync', box]);
  session.run('xdotool', ['key', 'Return']);
}

export async function findWindow(session, name, timeout = 60000) {
  return waitFor(() => windowsNamed(session, name)[0], { timeout, what: `window ${name}` });
}

// Geometry and map state of a window, from xwininfo.
export function windowInfo(session, id) {
  const text = session.run('xwininfo', ['-id', id]);
  const number = (label) => Number(new RegExp(`${label}:\\s+(-?\\d+)`).exec(text)[1]);
  return {
    x: number('Absolute upper-left X'),
    y: number('Absolute upper-left Y'),
    width: number('Width'),
    height: number('Height'),
    mapped: /Map State:\s+IsViewable/.test(text),
  };
}

// Whether the window asked the window manager for no decorations (Motif hints, decorations 0).
export function isUndecorated(session, id) {
  const text = session.run('xprop', ['-id', id, '_MOTIF_WM_HINTS']);
  const values = /=\s*(.*)$/m.exec(text);
  if (!values) return false;
  const fields = values[1].split(',').map((v) => Number(v.trim()));
  return (fields[0] & 2) !== 0 && fields[2] === 0;
}

// The desktop's view of a window: mapped on screen, minimised (the window manager's iconic state
// and _NET_WM_STATE_HIDDEN), or neither (hidden by the program).
export function windowState(session, id) {
  const text = session.run('xprop', ['-id', id, '_NET_WM_STATE', 'WM_STATE']);
  const iconic = /window state: Iconic/.test(text) && /_NET_WM_STATE_HIDDEN/.test(text);
  const { mapped } = windowInfo(session, id);
  if (iconic && !mapped) return 'minimised';
  if (mapped && /window state: Normal/.test(text) && !/_NET_WM_STATE_HIDDEN/.test(text)) return 'shown';
  if (!mapped && !/window state: Iconic/.test(text)) return 'hidden';
  return `unclear: mapped ${mapped}, ${text.replace(/\s+/g, ' ')}`;
}

export async function waitForState(session, id, state) {
  await waitFor(() => windowState(session, id) === state, { what: `window ${id} to be ${state}` });
  return state;
}

export function screenshot(session, name) {
  mkdirSync(outDir, { recursive: true });
  const file = join(outDir, `${name}.png`);
  session.run('import', ['-window', 'root', file]);
  return file;
}

// Tells the control pages of `session` where the control server listens.
export function writeControlPort(session, port) {
  mkdirSync(session.dirs.config, { recursive: true });
  writeFileSync(join(session.dirs.config, CONTROL_PORT_FILE), String(port));
}

// The control server: each control page polls it for code to run and posts the outcome back.
export async function startControl() {
  const control = controlServer();
  await control.listen();
  return control;
}

function controlServer() {
  const queues = new Map(); // label -> [{id, code}]
  const waiting = new Map(); // label -> res (a page's pending poll)
  const results = new Map(); // id -> {resolve}
  const seen = new Set();
  let nextId = 1;
  const server = createServer((req, res) => {
    const url = new URL(req.url, 'http://127.0.0.1');
    res.setHeader('Access-Control-Allow-Origin', '*');
    if (url.pathname === '/next') {
      const label = url.searchParams.get('label') || '';
      seen.add(label);
      const queue = queues.get(label) || [];
      if (queue.length) {
        res.setHeader('Content-Type', 'application/json');
        res.end(JSON.stringify(queue.shift()));
        return;
      }
      const previous = waiting.get(label);
      if (previous) previous.writeHead(204).end();
      waiting.set(label, res);
      const timer = setTimeout(() => {
        if (waiting.get(label) === res) waiting.delete(label);
        res.writeHead(204).end();
      }, 2000);
      res.on('close', () => {
        clearTimeout(timer);
        if (waiting.get(label) === res) waiting.delete(label);
      });
      return;
    }
    if (url.pathname === '/result' && req.method === 'POST') {
      let body = '';
      req.on('data', (chunk) => (body += chunk));
      req.on('end', () => {
        const message = JSON.parse(body);
        results.get(message.id)?.resolve(message);
        results.delete(message.id);
        res.end();
      });
      return;
    }
    res.writeHead(404).end();
  });
  return {
    port: 0,
    async listen() {
      await new Promise((resolve, reject) => {
        server.once('error', reject);
        server.listen(0, '127.0.0.1', resolve);
      });
      this.port = server.address().port;
      listening.push(this);
    },
    // Forgets the pages seen so far and their pending work; launch calls it for each new program.
    reset() {
      seen.clear();
      queues.clear();
      for (const res of waiting.values()) if (!res.writableEnded) res.writeHead(204).end();
      waiting.clear();
    },
    // Whether the page of the window `label` has polled at least once.
    connected: (label) => seen.has(label),
    async ready(label, timeout = 60000) {
      await waitFor(() => seen.has(label), { timeout, what: `the control page of ${label}` });
    },
    // Waits until the page of `label` answers: a page of an earlier run may have polled under the
    // same label, so a short probe is retried until this run's page takes it.
    async answering(label = 'main') {
      await this.ready(label);
      await waitFor(() => this.run(label, 'return true;', 5000), { timeout: 90000, what: `the page of ${label}` });
    },
    // Runs `code` (the body of an async function) in the page of window `label`; its value.
    run(label, code, timeout = 60000) {
      const id = nextId++;
      const promise = new Promise((resolve, reject) => {
        const timer = setTimeout(() => reject(new Error(`no answer from ${label} for: ${code}`)), timeout);
        results.set(id, {
          resolve: (message) => {
            clearTimeout(timer);
            if (message.error !== undefined) reject(new Error(message.error));
            else resolve(message.result);
          },
        });
      });
      const pending = waiting.get(label);
      if (pending && !pending.destroyed && !pending.writableEnded) {
        waiting.delete(label);
        pending.setHeader('Content-Type', 'application/json');
        pending.end(JSON.stringify({ id, code }));
      } else {
        if (!queues.has(label)) queues.set(label, []);
        queues.get(label).push({ id, code });
      }
      return promise;
    },
    close() {
      const index = listening.indexOf(this);
      if (index >= 0) listening.splice(index, 1);
      for (const res of waiting.values()) res.writeHead(204).end();
      server.closeAllConnections?.();
      return new Promise((resolve) => server.close(resolve));
    },
  };
}

export function writeConfig(session, object) {
  mkdirSync(session.appDir, { recursive: true });
  writeFileSync(join(session.appDir, 'appconf'), JSON.stringify(object));
}

// A picture folder in the session's home, named in the settings file; its path.
export function usePictureFolder(session) {
  const pictures = join(session.dirs.home, 'Pictures', 'Wallpapers');
  mkdirSync(pictures, { recursive: true });
  writeConfig(session, { img_folder: pictures, loopcycle: '15' });
  return pictures;
}

// The bytes of a JPEG picture of `size` ("64x48") for a site to serve.
export function jpegPicture(session, size, ...options) {
  const file = join(session.dirs.tmp, `served-${size}.jpg`);
  execFileSync('convert', ['-size', size, 'gradient:orange-purple', ...options, file]);
  return readFileSync(file);
}

// The control loop for pages of the test picture site (they cannot import the page library).
export const siteControlScript = (port = latestControl()?.port) => `
(function () {
  const AsyncFunction = Object.getPrototypeOf(async function () {}).constructor;
  async function loop() {
    for (;;) {
      const meta = window.__LUMIVANE__;
      const label = meta && meta.currentWindow ? meta.currentWindow.label : '';
      try {
        const response = await fetch('http://127.0.0.1:${port}/next?label=' + encodeURIComponent(label));
        if (response.status !== 200) continue;
        const task = await response.json();
        let message;
        try { message = { id: task.id, result: await new AsyncFunction(task.code)() }; }
        catch (error) { message = { id: task.id, error: String((error && error.message) || error) }; }
        await fetch('http://127.0.0.1:${port}/result', { method: 'POST', body: JSON.stringify(message) });
      } catch (error) {
        await new Promise((resolve) => setTimeout(resolve, 250));
      }
    }
  }
  loop();
})();`;

// A small picture site on 127.0.0.1 (or `host`, another loopback address): `pages` maps a path to
// HTML, `files` a path to {type, body, headers} or to a function (req, res) that answers itself.
// Every HTML page gets the site control loop. Query strings are ignored.
export async function startSite({ pages = {}, files = {}, host = '127.0.0.1' } = {}) {
  const requests = [];
  const server = createServer((req, res) => {
    const path = new URL(req.url, 'http://127.0.0.1').pathname;
    requests.push(req.url);
    if (pages[path] !== undefined) {
      res.setHeader('Content-Type', 'text/html; charset=utf-8');
      res.end(`${pages[path]}<script>${siteControlScript()}</script>`);
      return;
    }
    if (typeof files[path] === 'function') return files[path](req, res);
    if (files[path]) {
      res.setHeader('Content-Type', files[path].type);
      for (const [name, value] of Object.entries(files[path].headers || {})) res.setHeader(name, value);
      res.end(files[path].body);
      return;
    }
    res.writeHead(404).end('not found');
  });
  await new Promise((resolve) => server.listen(0, host, resolve));
  const { port } = server.address();
  return {
    port,
    origin: `http://${host}:${port}`,
    // The label the Discover page gives a typed address: its host with every "." removed.
    label: `${host.replace(/\./g, '')}:${port}`,
    requests,
    close: () => new Promise((resolve) => {
      server.closeAllConnections?.();
      server.close(resolve);
    }),
  };
}

// Opens `site` in a site window as the user does: its address typed into the Discover page's
// search box, then Enter.
export async function openSite(control, site) {
  await control.run('main', `
    const input = document.querySelector('.search-input');
    input.value = ${JSON.stringify(site.origin)};
    input.dispatchEvent(new KeyboardEvent('keypress', { key: 'Enter', code: 'Enter', charCode: 13,
      keyCode: 13, which: 13, bubbles: true }));
  `);
  await control.ready(site.label);
}

// Reads a GSettings key in the session (the keyfile backend under the temporary home).
export function gsettingsGet(session, schema, key) {
  return session.run('gsettings', ['get', schema, key]).trim();
}

// Moves the pointer to a screen point and clicks `button` there.
export function clickAt(session, x, y, button = 1) {
  session.run('xdotool', ['mousemove', '--sync', String(Math.round(x)), String(Math.round(y))]);
  session.run('xdotool', ['click', String(button)]);
}

// --- The tray as a tray host sees it on the session bus ----------------------------------------

export function gdbus(session, args) {
  return session.run('gdbus', ['call', '--session', ...args]).trim();
}

// The unique bus name of the process `pid`.
function busNameOf(session, pid) {
  const names = gdbus(session, [
    '--dest', 'org.freedesktop.DBus', '--object-path', '/org/freedesktop/DBus',
    '--method', 'org.freedesktop.DBus.ListNames',
  ]).match(/:\d+\.\d+/g) || [];
  return names.find((name) => {
    try {
      return gdbus(session, [
        '--dest', 'org.freedesktop.DBus', '--object-path', '/org/freedesktop/DBus',
        '--method', 'org.freedesktop.DBus.GetConnectionUnixProcessID', name,
      ]) === `(uint32 ${pid},)`;
    } catch {
      return false; // the name left the bus meanwhile
    }
  });
}

// The paths below / of `name` that carry `iface`.
function objectsWith(session, name, iface) {
  const text = session.run('gdbus', ['introspect', '--session', '--dest', name, '--object-path', '/', '--recurse']);
  const found = [];
  let node = null;
  for (const line of text.split('\n')) {
    const opened = /^\s*node (\/\S*) \{/.exec(line);
    if (opened) node = opened[1];
    if (node && line.trim() === `interface ${iface} {`) found.push(node);
  }
  return found;
}

// The program's tray as a tray host finds it: its bus name, the item's path and the menu's path.
export async function findTray(session, app) {
  return waitFor(() => {
    const name = busNameOf(session, app.child.pid);
    if (!name) return null;
    const [item] = objectsWith(session, name, 'org.kde.StatusNotifierItem');
    const [menu] = objectsWith(session, name, 'com.canonical.dbusmenu');
    return item && menu && { name, item, menu };
  }, { what: 'the tray on the session bus' });
}

// The top level of the menu: [{id, label, separator, enabled}].
export function menuLayout(session, tray) {
  const text = gdbus(session, [
    '--dest', tray.name, '--object-path', tray.menu, '--method', 'com.canonical.dbusmenu.GetLayout',
    '--', '0', '-1', '[]',
  ]);
  return [...text.matchAll(/<\((\d+), \{([^}]*)\}, @av \[\]\)>/g)].map(([, id, props]) => ({
    id: Number(id),
    label: /'label': <'([^']*)'>/.exec(props)?.[1] ?? null,
    separator: /'type': <'separator'>/.test(props),
    enabled: !/'enabled': <false>/.test(props),
  }));
}

// --- The desktop around the program: a window manager and tray hosts ---------------------------

// A window manager that keeps the state of minimised windows (_NET_WM_STATE_HIDDEN, WM_STATE).
export async function startWindowManager(session) {
  const wm = session.spawn('openbox', ['--sm-disable']);
  await waitFor(() => {
    // One that ended before it managed the screen says how, instead of only that time ran out.
    if (wm.exitCode !== null || wm.signalCode !== null) {
      throw new Error(`openbox ended (${wm.signalCode ?? `status ${wm.exitCode}`})`);
    }
    return /window id/.test(session.run('xprop', ['-root', '_NET_SUPPORTING_WM_CHECK']));
  }, { what: 'the window manager' });
}

const XFCONFD = '/usr/lib/x86_64-linux-gnu/xfce4/xfconf/xfconfd';

// A panel along the top edge holding only the status tray, which hosts StatusNotifier items and
// embeds XEmbed icons.
function writePanelConfig(session) {
  const folder = join(session.dirs.config, 'xfce4', 'xfconf', 'xfce-perchannel-xml');
  mkdirSync(folder, { recursive: true });
  writeFileSync(join(folder, 'xfce4-panel.xml'), `<?xml version="1.0" encoding="UTF-8"?>
<channel name="xfce4-panel" version="1.0">
  <property name="configver" type="int" value="2"/>
  <property name="panels" type="array">
    <value type="int" value="1"/>
    <property name="panel-1" type="empty">
      <property name="position" type="string" value="p=6;x=0;y=0"/>
      <property name="length" type="uint" value="100"/>
      <property name="position-locked" type="bool" value="true"/>
      <property name="size" type="uint" value="${TRAY_HEIGHT}"/>
      <property name="plugin-ids" type="array"><value type="int" value="1"/></property>
    </property>
  </property>
  <property name="plugins" type="empty">
    <property name="plugin-1" type="string" value="systray"/>
  </property>
</channel>
`);
}

// A property of the StatusNotifier watcher, as gdbus prints it; null while no watcher runs.
export function watcherProperty(session, property) {
  try {
    return session.run('gdbus', [
      'call', '--session', '--dest', 'org.kde.StatusNotifierWatcher', '--object-path', '/StatusNotifierWatcher',
      '--method', 'org.freedesktop.DBus.Properties.Get', 'org.kde.StatusNotifierWatcher', property,
    ], { stdio: ['ignore', 'pipe', 'ignore'] }).trim();
  } catch {
    return null;
  }
}

// The window that owns the X selection `name` on the session's display; 0 while none does.
function selectionOwner(session, name) {
  return Number(session.run('python3', ['-c', `
import ctypes, sys
x = ctypes.CDLL('libX11.so.6')
x.XOpenDisplay.restype = ctypes.c_void_p
x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
x.XInternAtom.restype = ctypes.c_ulong
x.XGetSelectionOwner.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
x.XGetSelectionOwner.restype = ctypes.c_ulong
display = x.XOpenDisplay(None)
print(x.XGetSelectionOwner(display, x.XInternAtom(display, sys.argv[1].encode(), 0)))`, name]));
}

// The strip along the top of the screen where a tray host shows its icons.
export const TRAY_HEIGHT = 40;

// Starts a real tray host along the top edge: 'xembed' is trayer, an XEmbed tray; 'panel' is
// xfce4-panel with its status tray (a StatusNotifier watcher and host, and an XEmbed tray). Returns
// the host's process; it ends with the session.
export async function startTrayHost(session, kind) {
  if (kind === 'xembed') {
    const child = session.spawn('trayer', [
      '--edge', 'top', '--align', 'right', '--widthtype', 'pixel', '--width', '200',
      '--heighttype', 'pixel', '--height', String(TRAY_HEIGHT), '--tint', '0xffffff', '--transparent', 'true',
      '--alpha', '0',
    ]);
    // A tray host is ready once it owns the tray selection of the screen.
    await waitFor(() => selectionOwner(session, '_NET_SYSTEM_TRAY_S0') !== 0, { what: 'trayer' });
    return child;
  }
  writePanelConfig(session);
  // Its settings service reads the session's own folders: start it here, not from the bus.
  session.spawn(XFCONFD);
  await waitFor(() => gdbus(session, [
    '--dest', 'org.freedesktop.DBus', '--object-path', '/org/freedesktop/DBus',
    '--method', 'org.freedesktop.DBus.NameHasOwner', 'org.xfce.Xfconf',
  ]) === '(true,)', { what: 'the xfconf service' });
  const child = session.spawn('xfce4-panel', ['--disable-wm-check']);
  await waitFor(() => watcherProperty(session, 'IsStatusNotifierHostRegistered') === '(<true>,)', { timeout: 90000, what: 'the panel\'s status tray' });
  return child;
}

// A picture of the tray strip.
export function trayScreenshot(session, name) {
  mkdirSync(outDir, { recursive: true });
  const file = join(outDir, `${name}.png`);
  session.run('import', ['-window', 'root', '-crop', `1920x${TRAY_HEIGHT}+0+0`, '+repage', file]);
  return file;
}

// Chooses the item titled `title` as a tray host does.
export function chooseTrayItem(session, tray, title) {
  const item = menuLayout(session, tray).find((entry) => entry.label === title);
  if (!item) throw new Error(`no tray menu item ${title}`);
  try {
    gdbus(session, [
      '--dest', tray.name, '--object-path', tray.menu, '--method', 'com.canonical.dbusmenu.Event',
      '--', String(item.id), 'clicked', '<"">', '0',
    ]);
  } catch (error) {
    // "Quit" may end the program before its answer to the call has left; the test checks how it
    // ended. Any other item's lost answer shows in what the test checks next.
    if (!/NoReply/.test(error.message)) throw error;
  }
}


// Clicks, with the pointer, the middle of the element that `find` (the body of a function run in
// the page of window `label`, returning an element) gives; the window is found by its title.
export async function clickElement(session, control, { label = 'main', title = 'Lumivane', find, button = 1 }) {
  const rect = await waitFor(() => control.run(label, `
    const element = (() => { ${find} })();
    if (!element) return null;
    element.scrollIntoView({ block: 'nearest' });
    const r = element.getBoundingClientRect();
    return r.width > 0 && r.height > 0 ? { x: r.x + r.width / 2, y: r.y + r.height / 2 } : null;
  `, 3000), { what: `the element ${find}` });
  const frame = windowInfo(session, await findWindow(session, title));
  clickAt(session, frame.x + rect.x, frame.y + rect.y, button);
}

// Right-clicks, with the pointer, the picture whose id is `pictureId` in the site window (titled
// "lv") and chooses the add-on menu's item `text`, as a user does.
export async function choosePictureMenuItem(session, control, site, pictureId, text) {
  await clickElement(session, control, {
    label: site.label, title: 'lv', find: `return document.getElementById(${JSON.stringify(pictureId)});`, button: 3,
  });
  const frame = windowInfo(session, await findWindow(session, 'lv'));
  const item = await waitFor(() => control.run(site.label, `
    const overlay = document.querySelector('._lvContextMenuContainer');
    if (!overlay || getComputedStyle(overlay).display !== 'block') return null;
    const li = [...document.querySelectorAll('._lvContextMenuBody li')].find((l) => l.textContent === ${JSON.stringify(text)});
    const r = li.getBoundingClientRect();
    return { x: r.x + r.width / 2, y: r.y + r.height / 2 };
  `), { what: 'the picture menu' });
  clickAt(session, frame.x + item.x, frame.y + item.y, 1);
}
