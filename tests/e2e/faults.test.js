// The user's files survive faults of the real program: kills during a settings write, a write with
// no room, settings files that are a FIFO or an endless device, a download killed mid-body, bodies
// that are no pictures, pictures with deep samples, and messages nested too deep to read.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { execFileSync } from 'node:child_process';
import { mkdirSync, readFileSync, readdirSync, writeFileSync, symlinkSync, watch } from 'node:fs';
import { join } from 'node:path';
import { useControl, inSession, controlProgram, top, waitFor } from './harness.js';

const control = useControl();

const APPDATA = '{ dir: lv.fs.BaseDirectory.AppData }';

const withApp = (body, { prepare = () => {}, launchWith = {} } = {}) => inSession(async (session) => {
  const conf = join(session.appDir, 'appconf');
  mkdirSync(session.appDir, { recursive: true });
  prepare({ session, conf });
  const app = session.launch(launchWith);
  await control.answering('main');
  await body({ session, app, conf });
});

const run = (code, timeout) => control.run('main', code, timeout);
const outcome = (call) => run(`try { return { value: await ${call} }; } catch (e) { return { error: e }; }`);

// Points of a settings write at which the program is killed, as the settings folder shows them: the
// kernel reports the writer's temporary file as it is made and filled, and the file put in place.
const KILL_POINTS = [
  ['as soon as the page has sent the write', null],
  ['when the temporary file is made', (event, name) => event === 'rename' && name?.endsWith('.tmp')],
  ['while the temporary file fills', (event, name) => event === 'change' && name?.endsWith('.tmp')],
  ['once the new file is in place', 'done'],
];

test('a settings write killed at any point leaves the old file or the new one', async () => {
  const big = (folder, fill) => JSON.stringify({ img_folder: folder, loopcycle: '15', pad: fill.repeat(2 << 20) });
  const before = big('/old', 'o');
  const written = big('/new', 'n');
  const seen = new Set();
  for (const [point, when] of KILL_POINTS) {
    await inSession(async (session) => {
      const conf = join(session.appDir, 'appconf');
      mkdirSync(session.appDir, { recursive: true });
      writeFileSync(conf, before);
      const app = session.launch();
      await control.answering('main');
      const kill = () => app.child.killed || app.child.kill('SIGKILL');
      // The kill comes from the watcher's own callback: no later turn of the test's loop delays it.
      const watcher = typeof when === 'function'
        ? watch(session.appDir, (event, name) => when(event, name) && kill()) : null;
      try {
        await run(`lv.fs.writeTextFile('appconf', ${JSON.stringify(written)}, ${APPDATA}); return true;`);
        // The last point waits for the new file, so that a write that never lands fails the test there.
        if (when === 'done') await waitFor(() => readFileSync(conf, 'utf8') === written, { what: 'the new settings file' });
        if (!watcher) kill();
        await app.waitForExit();
      } finally {
        watcher?.close();
      }
      const now = readFileSync(conf, 'utf8');
      assert.ok(now === before || now === written, `killed ${point}: ${now.length} bytes, neither old nor new`);
      seen.add(JSON.parse(now).img_folder);
    });
  }
  assert.ok(seen.has('/new'), 'the write let finish is kept');
});

test('a write with no room keeps the old settings and the page gets the error', async () => {
  const old = JSON.stringify({ img_folder: '/kept', loopcycle: '30' });
  // SIGXFSZ ignored (the trap sets it, and the program inherits it), so that writes past the
  // file-size limit fail as on a full disk instead of ending the program.
  const ignoringXfsz = ['-c', 'trap "" XFSZ; exec "$0"', controlProgram];
  await withApp(async ({ app, session, conf }) => {
    // The limit goes on the program's own process only: its web processes pass large messages
    // through shared-memory files, which the limit would refuse too.
    session.run('prlimit', ['--pid', String(app.child.pid), '--fsize=524288']);
    const result = await outcome(`lv.fs.writeTextFile('appconf', JSON.stringify({ img_folder: '/lost',
      pad: 'x'.repeat(1 << 20) }), ${APPDATA})`);
    assert.match(result.error ?? '', /^failed to write `.*appconf`: File too large$/, JSON.stringify(result));
    assert.equal(readFileSync(conf, 'utf8'), old);
    // A write that fits still works, and leaves no temporary file behind.
    assert.deepEqual(await outcome(`lv.fs.writeTextFile('appconf', '{"img_folder":"/next"}', ${APPDATA})`),
      { value: null });
    assert.equal(readFileSync(conf, 'utf8'), '{"img_folder":"/next"}');
    assert.deepEqual(readdirSync(join(conf, '..')).filter((name) => name.includes('appconf')), ['appconf']);
  }, {
    prepare: ({ conf }) => writeFileSync(conf, old),
    launchWith: { bin: 'bash', args: ignoringXfsz },
  });
});

// A picture site whose answers can stall: `/part` sends its head and half a picture, then nothing.
async function startPictureSite(files) {
  const requests = [];
  const sent = new Set();
  const server = createServer((req, res) => {
    requests.push(req.url);
    if (req.url === '/part') {
      res.writeHead(200, { 'Content-Type': 'image/png', 'Content-Length': String(files['/deep.png'].length) });
      res.write(files['/deep.png'].subarray(0, files['/deep.png'].length >> 1), () => sent.add(req.url));
      return;
    }
    const body = files[req.url];
    if (body) return res.end(body);
    res.writeHead(404, { 'Content-Type': 'text/html' }).end('<html><body>Not here</body></html>');
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return {
    url: (path) => `http://127.0.0.1:${server.address().port}${path}`,
    requests,
    // The paths whose first part has gone out to the program.
    sent,
    close: () => new Promise((resolve) => {
      server.closeAllConnections();
      server.close(resolve);
    }),
  };
}

const pictureFixtures = join(top, 'host', 'pictures', 'testdata');
const files = {
  '/deep.png': readFileSync(join(pictureFixtures, 'deep16.png')),
  '/light.exr': readFileSync(join(pictureFixtures, 'exr_rgba_float.exr')),
};

function prepareFolder({ session, conf }) {
  const folder = join(session.dirs.home, 'Pictures');
  mkdirSync(folder);
  writeFileSync(conf, JSON.stringify({ img_folder: folder }));
}

test('a settings file that is a FIFO or /dev/zero is an error at once, and the windows keep answering',
  async () => {
    const site = await startPictureSite(files);
    for (const kind of ['fifo', 'zero']) {
      await withApp(async ({ app, session }) => {
        // A read that waited for a writer to the FIFO, or for the end of /dev/zero, would never
        // answer: the answer's arrival within the call's limit is what "at once" means here.
        const result = await outcome(`lv.fs.readTextFile('appconf', ${APPDATA})`);
        assert.match(result.error ?? '', /^failed to read `.*appconf`: it is not a regular file$/, kind);
        assert.equal(await run('return 6 * 7;'), 42);
        // The host's own reader falls back to the default picture folder.
        assert.deepEqual(await outcome(`lv.invoke('download_wallpaper', { url: ${JSON.stringify(site.url('/deep.png'))} })`),
          { value: true });
        const folder = join(session.dirs.home, 'Pictures', 'Lumivane');
        assert.equal(readdirSync(folder).filter((name) => /^\d{13}\.jpg$/.test(name)).length, 1);
        assert.equal(app.exit, null);
      }, {
        prepare: ({ session, conf }) => {
          if (kind === 'fifo') session.run('mkfifo', [conf]);
          else symlinkSync('/dev/zero', conf);
        },
      });
    }
    await site.close();
  });

test('deep pictures get thumbnails, error pages leave nothing', async () => {
  const site = await startPictureSite(files);
  try {
    await withApp(async ({ session }) => {
      const folder = join(session.dirs.home, 'Pictures');
      const download = (path) => outcome(`lv.invoke('download_wallpaper', { url: ${JSON.stringify(site.url(path))} })`);
      for (const path of ['/deep.png', '/light.exr']) {
        assert.deepEqual(await download(path), { value: true }, path);
      }
      const names = readdirSync(folder).filter((name) => name !== 'thumbnail').sort();
      assert.equal(names.length, 2);
      for (const name of names) {
        assert.match(name, /^\d{13}\.jpg$/);
        const size = execFileSync('identify', ['-format', '%m %w %h', join(folder, 'thumbnail', name)],
          { encoding: 'utf8' });
        assert.match(size, /^JPEG (300 \d+|\d+ 300)$/, name);
      }
      assert.deepEqual(readFileSync(join(folder, names[0])), files['/deep.png']);

      assert.deepEqual(await download('/missing.jpg'), { value: false });
      assert.deepEqual(readdirSync(folder).sort(), [...names, 'thumbnail'].sort(), 'the error page left nothing');
      assert.deepEqual(readdirSync(join(folder, 'thumbnail')).sort(), names);
    }, { prepare: prepareFolder });
  } finally {
    await site.close();
  }
});

test('a download killed mid-body leaves no picture-named file', async () => {
  const site = await startPictureSite(files);
  try {
    await withApp(async ({ app, session }) => {
      await run(`lv.invoke('download_wallpaper', { url: ${JSON.stringify(site.url('/part'))} }); return true;`);
      await waitFor(() => site.sent.has('/part'), { what: 'half the picture sent' });
      app.child.kill('SIGKILL');
      await app.waitForExit();
      const folder = join(session.dirs.home, 'Pictures');
      assert.deepEqual(readdirSync(folder).filter((name) => /\.jpg$/i.test(name)), []);
    }, { prepare: prepareFolder });
  } finally {
    await site.close();
  }
});

test('a message nested too deep is answered through its error id', async () => {
  await withApp(async () => {
    const answer = await run(`
      const deep = '['.repeat(200) + ']'.repeat(200);
      return new Promise((resolve) => {
        window._901 = (value) => resolve({ callback: value });
        window._902 = (value) => resolve({ error: value });
        window.ipc.postMessage('{"cmd":"get_wallpaper","callback":901,"error":902,"x":' + deep + '}');
      });`);
    assert.deepEqual(answer, { error: 'the message nests deeper than 128 levels' });
  });
});
