// Start-up, the main window and the page protocol, in the real program.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { readFileSync, readdirSync, writeFileSync, mkdirSync, existsSync, statSync } from 'node:fs';
import { join } from 'node:path';
import {
  useControl, inSession, findWindow, windowInfo, isUndecorated, windowsNamed, holds, top,
  waitFor, startTrayHost, startSite, openSite,
} from './harness.js';
import { descendants } from '../../bench/lib/processes.mjs';

const control = useControl();

// Starts the program in a fresh session, runs `body(session, app)`, and cleans up. `trayHost`
// starts a tray first.
const withApp = (options, body, { trayHost = false } = {}) => inSession(async (session) => {
  if (trayHost) await startTrayHost(session, 'xembed');
  await body(session, session.launch(options));
});

test('the main window is frameless, 900x600 and centred, and the application folder exists', async () => {
  await withApp({}, async (session, app) => {
    const id = await findWindow(session, 'Lumivane');
    const info = await waitFor(() => {
      const current = windowInfo(session, id);
      return current.mapped && current;
    }, { what: 'the main window to be mapped' });
    assert.equal(info.width, 900);
    assert.equal(info.height, 600);
    assert.equal(info.x, (1920 - 900) / 2);
    assert.equal(info.y, (1080 - 600) / 2);
    assert.ok(isUndecorated(session, id), 'no system decorations');
    assert.ok(statSync(session.appDir).isDirectory());
    assert.ok(!existsSync(join(session.appDir, 'appconf')), 'start-up creates no settings file');
    await control.ready('main');
    assert.equal(app.exit, null);
  });
});

// With a tray that can bring it back; without one, tray_host.test.js.
test('"--autostart" hides the main window; look-alike flags do not', async () => {
  const cases = [
    { args: ['--autostart'], mapped: false },
    { args: ['--autostart', '--autostart'], mapped: false },
    { args: ['one', '--autostart', 'two'], mapped: false },
    { args: ['--AUTOSTART'], mapped: true },
    { args: ['--autostart=1'], mapped: true },
    { args: ['-autostart'], mapped: true },
  ];
  for (const { args, mapped } of cases) {
    await withApp({ args }, async (session) => {
      const id = await findWindow(session, 'Lumivane');
      // The page loads in a hidden window too: wait for it before judging the map state.
      await control.ready('main');
      const what = `arguments ${JSON.stringify(args)}`;
      if (mapped) await waitFor(() => windowInfo(session, id).mapped, { what });
      else await holds(() => !windowInfo(session, id).mapped, { during: 500, what });
    }, { trayHost: true });
  }
});

test('a file in the way of the application folder is fatal, with the source location', async () => {
  await inSession(async (session) => {
    mkdirSync(join(session.dirs.config), { recursive: true });
    writeFileSync(session.appDir, 'not a folder');
    const app = session.launch();
    const exit = await app.waitForExit();
    assert.equal(exit.code, 101);
    assert.match(app.err, /application folder/);
    assert.match(app.err, /main\.cc:\d+:\d+/);
    assert.deepEqual(windowsNamed(session, 'Lumivane'), []);
  });
});

function hash(text) {
  return `'sha256-${createHash('sha256').update(text).digest('base64')}'`;
}

test('page paths without a file get the page entry, with the policy and its script hashes', async () => {
  await withApp({}, async () => {
    await control.ready('main');
    const result = await control.run('main', `
      const entry = await fetch('/');
      const other = await fetch('/playlist');
      return { entry: await entry.text(), other: await other.text(),
               policy: other.headers.get('content-security-policy'), path: location.pathname };
    `);
    assert.equal(result.path, '/');
    assert.equal(result.other, result.entry);

    // The policy of the build that is embedded: the page's script elements, then every script file.
    const dist = join(top, 'build', 'control-pages');
    const html = readFileSync(join(dist, 'index.html'), 'utf8');
    const bodies = [...html.matchAll(/<script\b[^>]*>([\s\S]*?)<\/script>/gi)].map((m) => m[1]);
    const scripts = readdirSync(join(dist, 'assets')).filter((f) => f.endsWith('.js')).sort()
      .map((f) => readFileSync(join(dist, 'assets', f), 'utf8'));
    const expected = [
      'default-src blob: data: filesystem: ws: wss: http: https: lumivane: \'unsafe-eval\' \'unsafe-inline\'',
      '\'self\' img-src: \'self\' asset: asset://localhost',
      ...bodies.map(hash), ...scripts.map(hash),
    ].join(' ');
    assert.equal(result.policy, expected);
  });
});

test('a press and drag on the lower-right corner resizes the main window; one inside does not', async () => {
  await withApp({}, async (session) => {
    await control.answering('main');
    const id = await findWindow(session, 'Lumivane');
    const drag = (fromX, fromY, dx, dy) => {
      session.run('xdotool', ['mousemove', String(fromX), String(fromY)]);
      session.run('xdotool', ['mousedown', '1']);
      for (let step = 1; step <= 5; step++) {
        session.run('xdotool', ['mousemove', String(fromX + (dx * step) / 5), String(fromY + (dy * step) / 5)]);
      }
      session.run('xdotool', ['mouseup', '1']);
    };
    const start = windowInfo(session, id);
    // Inside the page, well away from the borders: nothing but the page sees it. The page's
    // mouseup comes after whatever the press started.
    await control.run('main', "window.ups = 0; addEventListener('mouseup', () => window.ups++); return true;");
    drag(start.x + 450, start.y + 300, 60, 40);
    await waitFor(() => control.run('main', 'return window.ups > 0;'), { what: 'the page to see the drag' });
    await holds(() => {
      const now = windowInfo(session, id);
      return now.width === start.width && now.height === start.height;
    }, { during: 300, what: 'the window keeps its size' });
    // Two pixels inside the lower-right corner: within the 5-pixel border.
    drag(start.x + start.width - 2, start.y + start.height - 2, 60, 40);
    const resized = await waitFor(() => {
      const now = windowInfo(session, id);
      return now.width > start.width && now.height > start.height && now;
    }, { what: 'the window to grow' });
    assert.ok(resized.width >= start.width + 30, `width ${resized.width}`);
  });
});

// The web processes of the program, each with the names of its threads.
function webProcesses(app) {
  const found = new Map();
  for (const pid of descendants(app.child.pid)) {
    try {
      if (!readFileSync(`/proc/${pid}/comm`, 'utf8').startsWith('WebKitWebProces')) continue;
      const threads = readdirSync(`/proc/${pid}/task`)
        .map((task) => readFileSync(`/proc/${pid}/task/${task}/comm`, 'utf8').trim());
      found.set(pid, threads);
    } catch { /* gone */ }
  }
  return found;
}

test("the program's own pages run without the optimizing compiler's threads; a site keeps them", async () => {
  // Hot enough for the engine to compile `step` with each of its compilers, and enough garbage
  // for several collections.
  const work = `
    const step = (x) => ({ x: x * 2 + 1 });
    let sum = 0;
    for (let i = 0; i < 3e6; i++) sum += step(i).x;
    return sum;`;
  const site = await startSite({ pages: { '/': '<p>site</p>' } });
  try {
    await withApp({}, async (session, app) => {
      await control.answering('main');
      await control.run('main', work);
      // Only the program's own page is open: every web process the program has serves it.
      const own = webProcesses(app);
      assert.ok(own.size >= 1);
      for (const [pid, threads] of own) {
        assert.deepEqual(threads.filter((name) => /JITWorker|HeapHelper/.test(name)), [], `process ${pid}`);
      }

      await openSite(control, site);
      await control.run(site.label, work);
      // The site's process may start its compiler threads a moment after the script has run.
      await waitFor(() => {
        const fresh = [...webProcesses(app)].filter(([pid]) => !own.has(pid));
        return fresh.some(([, threads]) => threads.includes('JITWorker'));
      }, { what: "a JITWorker thread in the site's own web process" });
    });
  } finally {
    await site.close();
  }
});
