// A hostile picture site in the real program: downloads that it starts (without a click, many on
// one click, without end), local paths that it names to the wallpaper commands, and pop-ups that
// close themselves.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readFileSync, readdirSync, statSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import {
  useControl, useSession, startSite, openSite, waitFor, holds, clickElement, gsettingsGet, windowsNamed,
  findTray, chooseTrayItem,
} from './harness.js';

const payload = (name) => `LV-PAYLOAD ${name}`;

// Each /file/N answers as an attachment under the name the site chose for it.
const NAMES = ['report.bin', '.bashrc', '../x', '../../.config/autostart/evil.desktop'];

const PAGE = `<!doctype html><meta charset="utf-8"><title>hostile</title>
<style>a, button { display: block; margin: 6px; font-size: 20px }</style>
${NAMES.map((name, n) => `<a id="file${n}" href="/file/${n}">${name}</a>`).join('\n')}
<a id="attribute" href="/plain" download="../.profile">profile</a>
<button id="popup" onclick="window.open('/popup')">popup</button>
<button id="flood" onclick="floodFrames()">flood</button>
<a id="endless" href="/endless">endless</a>
<a id="slow" href="/slow">slow</a>
<script>
  // Ten attachments from one click, each in a frame of its own.
  function floodFrames() {
    for (let i = 0; i < 10; i++) {
      const f = document.createElement('iframe');
      f.src = '/flood/' + i;
      document.body.append(f);
    }
  }
</script>`;

// It keeps a history of its own, as a single-page application does.
const POPUP = `<!doctype html><title>lv popup</title><p>popup</p>
<script>history.pushState({}, '', '?step=2'); setTimeout(() => window.close(), 1500);</script>`;

function hostileSite() {
  const files = { '/plain': { type: 'application/octet-stream', body: payload('plain') } };
  NAMES.forEach((name, n) => {
    files[`/file/${n}`] = {
      type: 'application/octet-stream',
      headers: { 'Content-Disposition': `attachment; filename="${name}"` },
      body: payload(name),
    };
  });
  for (let i = 0; i < 10; i++) {
    files[`/flood/${i}`] = {
      type: 'application/octet-stream',
      headers: { 'Content-Disposition': `attachment; filename="flood-${i}.bin"` },
      body: payload(`flood ${i}`),
    };
  }
  // Zeros without end: as fast as they go, or a little at a time.
  const endless = (pause) => (req, res) => {
    res.writeHead(200, { 'Content-Type': 'application/octet-stream',
      'Content-Disposition': `attachment; filename="endless-${pause}.bin"` });
    const chunk = Buffer.alloc(pause ? 1024 : 256 * 1024);
    const write = () => {
      served[req.url] = (served[req.url] || 0) + chunk.length;
      return res.write(chunk);
    };
    const more = () => {
      if (res.destroyed) return;
      if (pause) setTimeout(() => { write(); more(); }, pause);
      else if (write()) setImmediate(more);
      else res.once('drain', more);
    };
    res.on('close', () => ended.push(req.url));
    more();
  };
  files['/endless'] = endless(0);
  files['/slow'] = endless(100);
  return startSite({ pages: { '/': PAGE, '/popup': POPUP }, files });
}

// The addresses of the endless answers whose connection has ended, and the bytes each was sent.
const ended = [];
const served = {};
// The size limit of page downloads for this run: small, so that a test reaches it quickly.
const LIMIT = 8 * 1024 * 1024;

const control = useControl();
let app, site, home, downloads;

const session = useSession(async () => {
  home = session.dirs.home;
  downloads = join(home, 'Downloads');
  mkdirSync(downloads);
  // The user's own files of the names the site uses.
  writeFileSync(join(home, 'report.bin'), 'mine');
  writeFileSync(join(downloads, 'report.bin'), 'mine too');
  site = session.own(await hostileSite());
  app = session.launch({ env: { LUMIVANE_PAGE_DOWNLOAD_MAX_BYTES: String(LIMIT) } });
  await control.ready('main');
  await openSite(control, site);
});

const listDownloads = () => readdirSync(downloads).sort();

// Files named like the site's downloads anywhere in the home folder except Downloads.
function strayFiles() {
  const names = new Set(['report.bin', 'bashrc', '.bashrc', 'x', 'evil.desktop', 'profile', '.profile', 'plain']);
  const found = [];
  const walk = (dir) => {
    for (const entry of readdirSync(dir, { withFileTypes: true })) {
      const path = join(dir, entry.name);
      if (entry.isDirectory()) {
        if (path !== downloads) walk(path);
      } else if (names.has(entry.name) && path !== join(home, 'report.bin')) {
        found.push(path);
      }
    }
  };
  walk(home);
  return found;
}

function assertUserFilesKept() {
  assert.equal(readFileSync(join(home, 'report.bin'), 'utf8'), 'mine');
  assert.equal(readFileSync(join(downloads, 'report.bin'), 'utf8'), 'mine too');
  assert.deepEqual(strayFiles(), []);
  assert.ok(!existsSync(join(session.dirs.config, 'autostart')), 'no login-start folder');
}

test('a download that the site starts without a click saves nothing anywhere', async () => {
  const before = listDownloads();
  // One at a time: a navigation that the page starts stops the loads still under way. Anchors
  // are clicked by script inside a frame of their own, so the page itself stays.
  const attempt = async (code, request) => {
    const asked = site.requests.length;
    await control.run(site.label, `
      const frame = (src) => { const f = document.createElement('iframe'); f.src = src; document.body.append(f); return f; };
      const inner = frame('about:blank').contentDocument;
      const a = inner.createElement('a');
      inner.body.append(a);
      ${code};
      return true;`);
    if (request) await waitFor(() => site.requests.slice(asked).includes(request), { what: `a request for ${request}` });
    // A blob or data address makes no request to wait for: watch the folder for a while instead.
    else await holds(() => listDownloads().join() === before.join(), { during: 1000, what: 'nothing saved' });
  };
  for (const n of NAMES.keys()) await attempt(`frame('/file/${n}?via=frame')`, `/file/${n}?via=frame`);
  const save = (href, name) => `a.href = ${href}; a.download = '${name}'; a.click()`;
  await attempt(save("'/plain?via=anchor'", 'report.bin'), '/plain?via=anchor');
  await attempt(save(`URL.createObjectURL(new Blob(['${payload('blob')}']))`, '.bashrc'));
  await attempt(save(`'data:application/octet-stream,${payload('data')}'`, 'evil.desktop'));
  await attempt("setTimeout(() => { location.href = '/file/0?via=location'; }, 100)", '/file/0?via=location');
  await control.answering(site.label);
  assert.equal(await control.run(site.label, 'return location.pathname'), '/', 'the page stayed');
  // The engine has had every answer; a file saved late would still show in the folder.
  await holds(() => listDownloads().join() === before.join(), { during: 2000, what: 'nothing saved' });
  assertUserFilesKept();
});

test('a click saves into Downloads under a new visible name and replaces nothing', async () => {
  const click = (id) => clickElement(session, control, { label: site.label, title: 'lv', find: `return document.getElementById('${id}')` });
  const added = [];
  const next = async (id) => {
    const before = listDownloads();
    await click(id);
    // The engine names the file when the download starts and fills it through a partial file:
    // the download is done once that is gone and the file has its bytes.
    const [name] = await waitFor(() => {
      const all = listDownloads();
      const now = all.filter((n) => !before.includes(n) && !n.endsWith('.wkdownload'));
      return now.length === 1 && !all.some((n) => n.endsWith('.wkdownload')) &&
        statSync(join(downloads, now[0])).size > 0 && now;
    }, { what: `the download of #${id}` });
    added.push(name);
    return name;
  };

  assert.equal(await next('file0'), 'report (1).bin');
  assert.equal(readFileSync(join(downloads, 'report (1).bin'), 'utf8'), payload('report.bin'));
  assert.equal(await next('file0'), 'report (2).bin');

  for (const id of ['file1', 'file2', 'file3', 'attribute']) await next(id);
  assert.deepEqual(added.slice(2), ['bashrc', 'x', 'evil.desktop', 'profile']);
  for (const name of added) assert.match(readFileSync(join(downloads, name), 'utf8'), /^LV-PAYLOAD /);
  const expected = ['report.bin', ...added].sort();
  await waitFor(() => listDownloads().join('\n') === expected.join('\n'), { what: 'no partial or hidden file left' });
  assertUserFilesKept();
});

test('a site naming a local path to the wallpaper commands is answered false and changes nothing', async () => {
  const key = () => gsettingsGet(session, 'org.gnome.desktop.background', 'picture-uri');
  const picture = join(session.dirs.tmp, 'local.jpg');
  session.run('convert', ['-size', '16x16', 'xc:red', picture]);
  const before = key();
  const out = app.out.length;
  const answers = await control.run(site.label, `
    let next = 5000;
    const call = (cmd, url) => new Promise((resolve) => {
      const callback = next++, error = next++;
      window['_' + callback] = (value) => resolve(value);
      window['_' + error] = (value) => resolve({ error: value });
      window.ipc.postMessage(JSON.stringify({ cmd, url, callback, error }));
      setTimeout(() => resolve('no answer'), 8000);
    });
    const urls = [${JSON.stringify(picture)}, ${JSON.stringify(`${picture}.missing`)},
                  ${JSON.stringify(`file://${picture}`)}, ${JSON.stringify(`${picture}?https://`)}];
    const answers = [];
    for (const cmd of ['update_wallpaper', 'download_wallpaper'])
      for (const url of urls) answers.push(await call(cmd, url));
    return answers;`);
  // Whether the file exists does not show: every answer is the same.
  assert.deepEqual(answers, Array(8).fill(false));
  await holds(() => key() === before, { during: 500, what: 'the wallpaper key unchanged' });
  assert.doesNotMatch(app.out.slice(out), /success \(\)|downloading\.\.\.|error /);
});

test('a pop-up that the site opened closes itself', async () => {
  await clickElement(session, control, { label: site.label, title: 'lv', find: "return document.getElementById('popup')" });
  await waitFor(() => windowsNamed(session, 'lv popup').length === 1, { what: 'the pop-up window' });
  await waitFor(() => windowsNamed(session, 'lv popup').length === 0, { what: 'the pop-up to close itself' });
});

const clickOn = (id) => clickElement(session, control, { label: site.label, title: 'lv', find: `return document.getElementById('${id}')` });

test('one click saves one download, however many the page starts', async () => {
  const before = listDownloads();
  const asked = site.requests.length;
  await clickOn('flood');
  await waitFor(() => site.requests.slice(asked).filter((url) => url.startsWith('/flood/')).length === 10,
    { what: 'the ten attachments asked for' });
  const added = await waitFor(() => {
    const now = listDownloads().filter((n) => !before.includes(n) && !n.endsWith('.wkdownload'));
    return now.length === 1 && now;
  }, { what: 'the one download' });
  assert.match(added[0], /^flood-\d\.bin$/);
  // The engine has had every answer; a further file saved late would still show in the folder.
  await holds(() => listDownloads().join() === [...before, ...added].sort().join(), { during: 2000, what: 'one download only' });
});

// Files of the Downloads folder that were not there before, partial ones included.
const newDownloads = (before) => listDownloads().filter((n) => !before.includes(n));

test('a download without end stops at the size limit and leaves nothing behind', async () => {
  const before = listDownloads();
  await clickOn('endless');
  await waitFor(() => ended.includes('/endless'), { timeout: 60000, what: 'the download to stop' });
  // It stopped for its size, not before: the server sent past the limit, but not much more than
  // what the connection's buffers hold.
  assert.ok(served['/endless'] > LIMIT, `${served['/endless']} bytes sent`);
  assert.ok(served['/endless'] < LIMIT + 64 * 1024 * 1024, `${served['/endless']} bytes sent`);
  await waitFor(() => newDownloads(before).length === 0, { what: 'its partial file to go' });
  await holds(() => newDownloads(before).length === 0, { during: 1000, what: 'nothing left behind' });
});

test('a download stops with its window, and with the program, leaving nothing behind', async () => {
  const before = listDownloads();
  await clickOn('slow');
  await waitFor(() => newDownloads(before).some((n) => n.startsWith('endless-100')), { what: 'the slow download to start' });
  await control.run(site.label, 'setTimeout(() => window.close(), 50); return true;');
  await waitFor(() => ended.includes('/slow'), { timeout: 60000, what: 'the download to stop with its window' });
  await waitFor(() => newDownloads(before).length === 0, { what: 'its partial file to go' });

  await openSite(control, site);
  await clickOn('slow');
  await waitFor(() => newDownloads(before).some((n) => n.startsWith('endless-100')), { what: 'the next slow download' });
  chooseTrayItem(session, await findTray(session, app), 'Quit');
  assert.deepEqual(await app.waitForExit(), { code: 0, signal: null });
  assert.deepEqual(newDownloads(before), []);
  await waitFor(() => ended.filter((url) => url === '/slow').length === 2, { what: 'the connection to end' });
});
