// The command bridge in the real program: commands and their answers, the origin rule for site
// pages, host events, the window list and the login-start entry.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { existsSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { useControl, inSession, waitFor, findWindow, windowInfo, controlProgram } from './harness.js';

const bin = controlProgram;

const control = useControl();

// A picture web site on 127.0.0.1. Its page posts raw command messages the way a site page can,
// tries a local-file address, and reports every outcome to /report.
const SITE_PAGE = `<!doctype html><html><head><meta charset="utf-8"><title>site</title></head><body>
<script>
let next = 1000;
function call(message) {
  return new Promise((resolve) => {
    const callback = next++;
    const error = next++;
    window['_' + callback] = (value) => resolve({ ok: true, value });
    window['_' + error] = (value) => resolve({ ok: false, value });
    window.ipc.postMessage(JSON.stringify({ ...message, callback, error }));
    setTimeout(() => resolve({ ok: null }), 60000);
  });
}
function load(src) {
  return new Promise((resolve) => {
    const img = new Image();
    img.onload = () => resolve('loaded');
    img.onerror = () => resolve('refused');
    img.src = src;
  });
}
(async () => {
  const picture = new URLSearchParams(location.search).get('picture');
  const report = {};
  report.get_wallpaper = await call({ cmd: 'get_wallpaper' });
  report.save2db = await call({ cmd: 'save2db', data: 'from a site page' });
  report.fs = await call({ cmd: 'module', __module: 'Fs',
                           message: { cmd: 'readTextFile', path: picture } });
  report.autostart = await call({ cmd: 'plugin:autostart|enable' });
  report.asset = await load('asset://localhost/' + encodeURIComponent(picture));
  report.update = await call({ cmd: 'update_wallpaper', url: picture });
  await fetch('/report', { method: 'POST', body: JSON.stringify(report) });
})();
</script></body></html>`;

async function startSite() {
  const reports = [];
  const server = createServer((req, res) => {
    if (req.url.startsWith('/site.html')) {
      res.setHeader('Content-Type', 'text/html; charset=utf-8');
      res.end(SITE_PAGE);
      return;
    }
    if (req.url === '/report' && req.method === 'POST') {
      let body = '';
      req.on('data', (chunk) => (body += chunk));
      req.on('end', () => {
        reports.push(JSON.parse(body));
        res.end();
      });
      return;
    }
    res.writeHead(404).end();
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return {
    origin: `http://127.0.0.1:${server.address().port}`,
    reports,
    close: () => new Promise((resolve) => server.close(resolve)),
  };
}

const withApp = (body) => inSession(async (session) => {
  const db = join(session.dirs.tmp, 'lv.db');
  const pictures = [1, 2].map((n) => join(session.dirs.tmp, `picture ${n}.jpg`));
  for (const picture of pictures) session.run('convert', ['-size', '16x16', 'xc:red', picture]);
  const app = session.launch({ bin, env: { LUMIVANE_DB_FILE: db } });
  await control.answering('main');
  await body({ session, app, db, pictures });
});

// Runs `code` in the main page; a rejected call gives {error: text}.
const run = (code) => control.run('main', code);
const outcome = (call) => run(`try { return { value: await ${call} }; } catch (e) { return { error: e }; }`);

test('commands from the main page are answered through their callbacks', async () => {
  await withApp(async ({ app, db, pictures }) => {
    assert.deepEqual(await outcome(`lv.invoke('update_wallpaper', { url: ${JSON.stringify(pictures[0])} })`),
      { value: true });
    assert.deepEqual(await outcome(`lv.invoke('get_wallpaper')`), { value: pictures[0] });
    assert.match(app.out, new RegExp(`^"${pictures[0]}"$`, 'm'));
    // Members a command does not read are ignored.
    assert.deepEqual(await outcome(`lv.invoke('get_wallpaper', { url: 5 })`), { value: pictures[0] });

    assert.deepEqual(await outcome(`lv.invoke('Get_wallpaper')`), { error: 'command Get_wallpaper not found' });
    assert.deepEqual(await outcome(`lv.invoke('update_wallpaper', { url: 5 })`), {
      error: 'invalid args `url` for command `update_wallpaper`: invalid type: integer `5`, expected a string',
    });

    writeFileSync(db, '');
    assert.deepEqual(await outcome(`lv.invoke('save2db')`), {
      error: 'invalid args `data` for command `save2db`: command save2db missing required key data',
    });
    assert.doesNotMatch(app.out, /save2db\.\.\./);
    assert.deepEqual(await outcome(`lv.invoke('save2db', { data: 'one\\ntwo' })`), { value: null });
    assert.deepEqual(await outcome(`lv.invoke('save2db', { data: '' })`), { value: null });
    assert.equal(readFileSync(db, 'utf8'), 'one\ntwo\n\n');
    assert.match(app.out, /^save2db\.\.\.$/m);

    // Two wallpaper commands at once: both run, and each gets its own answer.
    const both = await run(`return Promise.all([
        lv.invoke('update_wallpaper', { url: ${JSON.stringify(pictures[1])} }),
        lv.invoke('update_wallpaper', { url: ${JSON.stringify(pictures[0])} })]);`);
    assert.deepEqual(both, [true, true]);
    assert.equal((app.out.match(/^(success \(\)|error .*)$/gm) || []).length, 3, 'every setting ended');

    // Malformed messages run nothing and leave their reading error on the page's console.
    const errors = await run(`
      const seen = [];
      const original = console.error;
      console.error = (...parts) => seen.push(parts.join(' '));
      for (const text of ['{"cmd":"save2db","callback":-1,"error":2,"data":"x"}',
                          '{"cmd":"save2db","callback":1.5,"error":2,"data":"x"}', 'save2db', '',
                          '[' .repeat(5000), '{"cmd":"save2db","callback":1,"error":2,"data":"' + 'x'.repeat(10 << 20)]) {
        window.ipc.postMessage(text);
      }
      for (let i = 0; i < 600 && seen.length < 6; i++) await new Promise((resolve) => setTimeout(resolve, 100));
      console.error = original;
      return seen;`);
    assert.equal(errors.length, 6, JSON.stringify(errors).slice(0, 500));
    for (const line of errors) assert.match(line, /^\[Lumivane\] dropped a page message: /);
    assert.equal(readFileSync(db, 'utf8'), 'one\ntwo\n\n');
    assert.equal(app.exit, null);
  });
});

test('a site page may only set and download wallpapers, and only on a click', async () => {
  const site = await startSite();
  try {
    await withApp(async ({ app, session, db, pictures }) => {
      writeFileSync(db, '');
      const address = `${site.origin}/site.html?picture=${encodeURIComponent(pictures[1])}`;
      const created = await run(`
        const site = new lv.WebviewWindow('site', { url: ${JSON.stringify(address)}, width: 600, height: 400 });
        return new Promise((resolve) => {
          site.once('lumivane://created', () => resolve('created'));
          site.once('lumivane://error', (e) => resolve(e.payload));
        });`);
      assert.equal(created, 'created');
      const report = await waitFor(() => site.reports[0], { what: "the site page's report" });

      const refused = (name) => ({ ok: false, value: `command ${name} is not allowed from pages outside the application` });
      assert.deepEqual(report.get_wallpaper, refused('get_wallpaper'));
      assert.deepEqual(report.save2db, refused('save2db'));
      assert.equal(report.fs.ok, false);
      assert.match(report.fs.value, /application's own pages only/);
      assert.equal(report.autostart.ok, false);
      assert.equal(report.asset, 'refused');
      // A site names pictures on the web only, and acts only on the user's click: this local path,
      // posted by the page's script alone, is answered false and sets nothing.
      assert.deepEqual(report.update, { ok: true, value: false }, app.out.slice(-1500));

      assert.equal(readFileSync(db, 'utf8'), '', 'save2db wrote nothing');
      assert.ok(!existsSync(join(session.dirs.config, 'autostart', 'Lumivane.desktop')));
      assert.notDeepEqual(await outcome(`lv.invoke('get_wallpaper')`), { value: pictures[1] });
      // The same address loads in the application's own page.
      assert.equal(await run(`return new Promise((resolve) => {
          const img = new Image();
          img.onload = () => resolve('loaded');
          img.onerror = () => resolve('refused');
          img.src = lv.convertFileSrc(${JSON.stringify(pictures[1])});
        });`), 'loaded');
      assert.deepEqual(await run(`
          const response = await fetch(lv.convertFileSrc(${JSON.stringify(pictures[1])}));
          return [response.status, response.headers.get('content-type'), (await response.arrayBuffer()).byteLength > 0];`),
        [200, 'image/jpeg', true]);

      // A label in use, or one with other characters, is refused.
      for (const label of ['site', 'a b', 'a.b']) {
        const refusal = await run(`return new Promise((resolve) => {
            const w = new lv.WebviewWindow(${JSON.stringify(label)}, { url: 'https://127.0.0.1:9/' });
            w.once('lumivane://created', () => resolve('created'));
            w.once('lumivane://error', (e) => resolve(e.payload));
          });`);
        assert.match(refusal, label === 'site' ? /already exists/ : /invalid/, label);
      }

      // Every application page keeps the list of windows.
      await waitFor(async () => (await run(`return window.__LUMIVANE__.windows.map((w) => w.label);`)).includes('site'),
        { what: 'the site window in the list' });
      await run(`await lv.WebviewWindow.getByLabel('site').close(); return true;`);
      await waitFor(async () => !(await run(`return window.__LUMIVANE__.windows.map((w) => w.label);`)).includes('site'),
        { what: 'the site window to leave the list' });
    });
  } finally {
    await site.close();
  }
});

test('message boxes and the open dialog answer when the user closes them', async () => {
  await withApp(async ({ session }) => {
    // There is no window manager: focus the dialog directly and type as the user would.
    const key = async (title, keys) => {
      const id = await findWindow(session, title);
      await waitFor(() => windowInfo(session, id).mapped, { what: `${title} to be shown` });
      session.run('xdotool', ['windowfocus', '--sync', id]);
      session.run('xdotool', ['key', ...keys]);
    };
    await run(`window.boxClosed = lv.dialog.message('hello', { title: 'e2e box', type: 'warning' })
      .then((value) => ({ value }), (error) => ({ error })); return true;`);
    await key('e2e box', ['Return']);
    assert.deepEqual(await run('return window.boxClosed;'), { value: null });

    await run(`window.chosen = lv.dialog.open({ directory: true, title: 'e2e folder' })
      .then((value) => ({ value }), (error) => ({ error })); return true;`);
    await key('e2e folder', ['Escape']);
    assert.deepEqual(await run('return window.chosen;'), { value: null });

    // Nothing to open is an error text, not a crash.
    assert.deepEqual(await outcome(`lv.shell.open('')`), { error: 'nothing to open: the path is empty' });
  });
});

test('an event emitted from "main" reaches a listener as an EventMessage', async () => {
  await withApp(async () => {
    const messages = await run(`
      // Events reach a document's listeners in the order they were emitted: a later event seen by
      // another listener shows that the earlier ones have been delivered.
      const arrived = async (list) => { while (!list.length) await new Promise((resolve) => setTimeout(resolve, 50)); };
      const seen = [];
      const stop = await lv.listen('e2e:ping', (message) => seen.push(message));
      const other = [];
      await lv.listen('e2e:other', (message) => other.push(message));
      await lv.emit('e2e:ping', { n: 1, text: '中文' });
      await lv.emit('e2e:other', 1);
      await arrived(other);
      await stop();
      const later = [];
      await lv.listen('e2e:ping', (message) => later.push(message));
      await lv.emit('e2e:ping', { n: 2 });
      await arrived(later);
      return seen;`);
    assert.equal(messages.length, 1);
    const [message] = messages;
    assert.equal(message.event, 'e2e:ping');
    assert.equal(message.windowLabel, 'main');
    assert.deepEqual(message.payload, { n: 1, text: '中文' });
    assert.equal(typeof message.id, 'number');
  });
});

test('a reloaded page leaves no listeners of its earlier document behind', async () => {
  await withApp(async ({ app }) => {
    await run(`await lv.listen('e2e:ping', () => {}); setTimeout(() => location.reload(), 100); return true;`);
    // A page that is reloading may drop a question: ask again, briefly each time.
    await waitFor(() => control.run('main', 'return performance.getEntriesByType("navigation")[0].type === "reload"', 5000)
      .catch(() => false), { what: 'the reloaded page' });
    // The new document's own listener hears the event once it has gone to every listener the
    // program holds, the earlier document's included.
    await run(`const heard = [];
      await lv.listen('e2e:ping', (message) => heard.push(message));
      await lv.emit('e2e:ping', 1);
      while (!heard.length) await new Promise((resolve) => setTimeout(resolve, 50));
      return true;`);
    await run('return true;');
    // The engine writes page console lines to the program's output streams.
    assert.doesNotMatch(app.out + app.err, /Couldn't find callback id/);
  });
});

test('enable, is_enabled and disable write, report and remove the login-start entry', async () => {
  await withApp(async ({ session }) => {
    const entry = join(session.dirs.config, 'autostart', 'Lumivane.desktop');
    assert.equal(await run(`return lv.autostart.isEnabled();`), false);
    assert.equal(await run(`return lv.autostart.enable();`), null);
    assert.ok(existsSync(entry));
    const exec = /^Exec=(.*)$/m.exec(readFileSync(entry, 'utf8'))[1];
    assert.equal(exec, `"${bin}" --autostart`);
    assert.equal(await run(`return lv.autostart.isEnabled();`), true);
    assert.equal(await run(`return lv.autostart.disable();`), null);
    assert.ok(!existsSync(entry));
    assert.equal(await run(`return lv.autostart.isEnabled();`), false);
  });
});
