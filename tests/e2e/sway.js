// A real headless sway for end-to-end tests, with a session bus and a home of its own. sway refuses
// to run as root, so as root the compositor and the program run as an unprivileged user.
import { spawn, execFileSync } from 'node:child_process';
import { chownSync, copyFileSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { connect } from 'node:net';
import { tmpdir } from 'node:os';
import { basename, dirname, join } from 'node:path';
import { waitFor, controlProgram, outDir, owning, inSession, launch } from './harness.js';

export const USER = process.getuid() === 0 ? 65534 : null;
export const asUser = (command, args) =>
  USER === null ? [command, args] : ['/usr/bin/setpriv', [`--reuid=${USER}`, `--regid=${USER}`, '--clear-groups', command, ...args]];

// A headless sway with `config`, a session bus and a home of their own, all owned by the user.
export async function startSway(config) {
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
  // The session bus first: what sway starts (its bar, whose tray is a StatusNotifier host) uses it.
  const bus = start('dbus-daemon', ['--session', '--nofork', '--print-address=1']);
  let address = '';
  bus.stdout.on('data', (chunk) => (address += chunk));
  await waitFor(() => address.includes('\n'), { what: 'the session bus' });
  env.DBUS_SESSION_BUS_ADDRESS = address.trim();
  start('sway', ['-c', join(home, 'sway.conf')]);
  const socket = await waitFor(() => readdirSync(dirs.runtime).find((name) => name.startsWith('sway-ipc.')), {
    what: 'sway',
  });
  env.SWAYSOCK = join(dirs.runtime, socket);
  env.WAYLAND_DISPLAY = await waitFor(() => readdirSync(dirs.runtime).find((name) => /^wayland-\d+$/.test(name)));

  const session = {
    dirs,
    env,
    run(command, args) {
      const [bin, argv] = asUser(command, args);
      return execFileSync(bin, argv, { env, cwd: home, encoding: 'utf8', timeout: 60000 });
    },
    swaymsg: (...args) => session.run('swaymsg', args),
    // A file of the user's own, so that the user's programs can read it.
    handOver(path) {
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
      await waitFor(() => near(session.pixel(x, y)), { what: `rgb(${rgb}) at ${x},${y}` });
    },
    picture(name, rgb) {
      const file = join(dirs.tmp, name);
      execFileSync('convert', ['-size', '40x30', `xc:rgb(${rgb.join(',')})`, `png:${file}`]);
      return session.handOver(file);
    },
    // Ends every process of this session: sway, the bus, and any swaybg left running.
    // Starts the program as the user, on Wayland; it ends with the session.
    launch({ args = [], env: extra = {} } = {}) {
      const [bin, argv] = asUser(reachableProgram(session), args);
      return session.own(launch(session, { bin, args: argv, env: { GDK_BACKEND: 'wayland', ...extra } }));
    },
  };
  return owning(session, () => {
    for (const child of children) child.kill('SIGKILL');
    const mark = `XDG_RUNTIME_DIR=${dirs.runtime}`;
    for (const pid of processesWith(mark)) process.kill(pid, 'SIGKILL');
    rmSync(home, { recursive: true, force: true });
  });
}

// Runs `body(session)` in a sway of its own with `config`, and ends the sway with all it started.
export const inSway = (config, body) => inSession(body, () => startSway(config));

export function processesWith(entry) {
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

// The program as the user can run it: a checkout that only root may enter (a `mktemp -d` clone)
// is out of the user's reach, so the program and its web-process extension, which it looks for
// beside itself, are copied into the user's home.
export function reachableProgram(session) {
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

// A headless sway has no input devices, so no client gets a pointer. A virtual pointer (the wlroots
// protocol for remote input) gives the seat one; sway's own seat commands then move and press it,
// and swaybar sees real pointer events. This is the few requests of the Wayland wire protocol that
// takes: the registry, a round trip to learn the globals, the bind and the pointer.
export function virtualPointer(session) {
  const socket = connect(join(session.dirs.runtime, session.env.WAYLAND_DISPLAY));
  const send = (object, opcode, words) => {
    const body = Buffer.concat(words.map((word) => {
      if (typeof word === 'number') {
        const b = Buffer.alloc(4);
        b.writeUInt32LE(word);
        return b;
      }
      const text = Buffer.from(`${word}\0`);
      const b = Buffer.alloc(4 + Math.ceil(text.length / 4) * 4);
      b.writeUInt32LE(text.length);
      text.copy(b, 4);
      return b;
    }));
    const head = Buffer.alloc(8);
    head.writeUInt32LE(object);
    head.writeUInt32LE(((8 + body.length) << 16) | opcode, 4);
    socket.write(Buffer.concat([head, body]));
  };
  const [DISPLAY, REGISTRY, SYNC, MANAGER, POINTER] = [1, 2, 3, 4, 5];
  send(DISPLAY, 1, [REGISTRY]); // wl_display.get_registry
  send(DISPLAY, 0, [SYNC]); // wl_display.sync: done once every global was announced
  const globals = new Map();
  let pending = Buffer.alloc(0);
  return new Promise((resolve, reject) => {
    socket.on('error', reject);
    socket.on('data', (chunk) => {
      pending = Buffer.concat([pending, chunk]);
      while (pending.length >= 8 && pending.length >= pending.readUInt32LE(4) >>> 16) {
        const size = pending.readUInt32LE(4) >>> 16;
        const [object, opcode, body] = [pending.readUInt32LE(0), pending.readUInt32LE(4) & 0xffff, pending.subarray(8, size)];
        pending = pending.subarray(size);
        if (object === REGISTRY && opcode === 0) {
          globals.set(body.subarray(8, 8 + body.readUInt32LE(4) - 1).toString(), body.readUInt32LE(0));
        } else if (object === DISPLAY && opcode === 0) {
          reject(new Error(`Wayland error ${body.toString('hex')}`));
        } else if (object === SYNC) {
          const name = globals.get('zwlr_virtual_pointer_manager_v1');
          if (name === undefined) {
            reject(new Error('the compositor offers no virtual pointer'));
            return;
          }
          send(REGISTRY, 0, [name, 'zwlr_virtual_pointer_manager_v1', 1, MANAGER]); // wl_registry.bind
          send(MANAGER, 0, [0, POINTER]); // create_virtual_pointer on the default seat
          waitFor(() => JSON.parse(session.swaymsg('-t', 'get_seats'))[0].capabilities & 1, { what: 'a pointer' })
            .then(() => resolve({ close: () => socket.destroy() }), reject);
        }
      }
    });
  });
}

// Clicks `button` (button1, button3) at (x, y) with the seat's pointer.
export function swayClick(session, x, y, button) {
  session.swaymsg('seat', 'seat0', 'cursor', 'set', String(x), String(y));
  session.swaymsg('seat', 'seat0', 'cursor', 'press', button);
  session.swaymsg('seat', 'seat0', 'cursor', 'release', button);
}
