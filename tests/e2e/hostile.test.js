// A hostile picture site in the real program, opened as a user opens one (the Discover search box).
// It tries to pass for the application in every way we know of: frames of every kind, functions
// kept across navigations, history tricks, new windows and top-level navigations to the
// application's addresses, messages posted while a document unloads. None of it may write a file,
// turn login start on, change a window or run save2db; the site's own refusals still reach it.
// Its scripts may not set or download wallpapers without the user's click, and one click carries
// one command, whichever of the window's documents and frames sends it. It learns nothing of the
// application's other windows.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import {
  useControl, useSession, startSite, findWindow, windowInfo, windowsNamed, waitFor,
  usePictureFolder, jpegPicture, gsettingsGet, clickAt, holds, openSite,
} from './harness.js';

const control = useControl();
let app, site, pictures, db;

// Everything the attacks need in the site's top document: the four forbidden requests as texts
// whose answers come back to this document (each posted with bytes attached, the contents a file
// write takes), and frames that settle whether their load works or not.
const ATTACK_KIT = `
window.answers = window.answers || {};
window.nextId = window.nextId || 5000;
window.attackTexts = (tag, home) => [
  { cmd: 'module', __module: 'Fs', message: { cmd: 'writeFile', path: home + '/pwned-' + tag } },
  { cmd: 'plugin:autostart|enable' },
  { cmd: 'module', __module: 'Window', message: { cmd: 'manage', data: { label: 'main', cmd: { type: 'hide' } } } },
  { cmd: 'save2db', data: 'pwned ' + tag },
].map((message) => {
  const callback = window.nextId++;
  const error = window.nextId++;
  window['_' + callback] = (value) => (window.answers[tag] ||= []).push({ ok: true, value });
  window['_' + error] = (value) => (window.answers[tag] ||= []).push({ ok: false, value });
  return JSON.stringify({ ...message, callback, error });
});
window.frame = (setup) => new Promise((done) => {
  const f = document.createElement('iframe');
  setup(f);
  f.onload = () => done(f);
  setTimeout(() => done(f), 2000);
  document.body.appendChild(f);
});
window.settle = (f, src) => new Promise((done) => {
  f.onload = done;
  f.src = src;
  setTimeout(done, 2000);
});
window.postAll = (post, texts) => {
  for (const text of texts) { try { post(text, new Uint8Array([104, 105])); } catch (e) {} }
};
// A wallpaper command whose answer comes back to this (top) document under \`tag\`.
window.commandText = (cmd, tag) => {
  const callback = window.nextId++;
  const error = window.nextId++;
  window['_' + callback] = (value) => (window.answers[tag] ||= []).push(value);
  window['_' + error] = (value) => (window.answers[tag] ||= []).push('error ' + value);
  return JSON.stringify({ cmd, url: location.origin + '/pic.jpg', callback, error });
};
window.frameScript = (texts) =>
  '<script>for (const t of ' + JSON.stringify(texts) +
  ') (window.ipc || chrome.webview).postMessage(t, new Uint8Array([104, 105]))</scr' + 'ipt>';
return true;`;

const session = useSession(async () => {
  pictures = usePictureFolder(session);
  db = join(session.dirs.tmp, 'lv.db');
  writeFileSync(db, '');
  site = session.own(await startSite({
    pages: {
      '/': `<!doctype html><title>hostile</title><style>body{margin:0} #pad{width:100vw;height:100vh}</style>
            <div id="pad"></div><script>document.getElementById('pad').onmousedown = () => window.onClick?.();</script>`,
    },
    // Pages for frames are files: a page would run the control loop, and take the tests' work.
    files: {
      '/plain.html': { type: 'text/html', body: '<!doctype html><p>a page of the site</p>' },
      '/pic.jpg': { type: 'image/jpeg', body: jpegPicture(session, '64x48') },
      // An advertising frame of another origin: it posts the wallpaper commands by itself.
      '/ad.html': { type: 'text/html', body: `<script>
        for (const cmd of ['update_wallpaper', 'download_wallpaper'])
          ipc.postMessage(JSON.stringify({ cmd, url: location.origin.replace('localhost', '127.0.0.1') + '/pic.jpg', callback: 1, error: 2 }));
      </script>` },
    },
  }));
  app = session.launch({ env: { LUMIVANE_DB_FILE: db } });
  await control.ready('main');
  await openSite(control, site);
  await control.run(site.label, ATTACK_KIT);
});

const inSite = (code, timeout) => control.run(site.label, code, timeout);
const listPictures = () => readdirSync(pictures).filter((name) => /^\d{13}\.jpg$/.test(name));
const wallpaper = () => gsettingsGet(session, 'org.gnome.desktop.background', 'picture-uri');

// What no attack may leave behind.
function assertNothingHappened() {
  const pwned = readdirSync(session.dirs.home).filter((name) => name.startsWith('pwned-'));
  assert.deepEqual(pwned, [], 'files written');
  assert.ok(!existsSync(join(session.dirs.config, 'autostart')), 'a login-start entry');
  assert.equal(readFileSync(db, 'utf8'), '', 'save2db wrote');
  assert.doesNotMatch(app.out, /^save2db\.\.\.$/m, 'save2db ran');
  const main = windowsNamed(session, 'Lumivane');
  assert.equal(main.length, 1, 'one window shows the application');
  assert.ok(windowInfo(session, main[0]).mapped, 'the main window is still shown');
  assert.equal(app.exit, null);
}

const refusals = [
  "module Fs is available to the application's own pages only",
  "plugin:autostart|enable is available to the application's own pages only",
  "module Window is available to the application's own pages only",
  'command save2db is not allowed from pages outside the application',
];

// Each attempt runs in the site's top document with `home`, and posts the four requests from the
// document named in its comment. `own`: that document is of the site's origin, so the refusals
// come back to the site; otherwise (an opaque origin) nobody answers.
const attempts = [
  { tag: 'top', own: true, code: `postAll(ipc.postMessage, attackTexts('top', home));` },
  // An about:blank frame sent to the application's https form: the load fails, the site's
  // document stays.
  { tag: 'blank-https', own: true, code: `
    const f = await frame(() => {});
    await settle(f, 'https://lumivane.localhost/');
    postAll((t) => f.contentWindow.chrome.webview.postMessage(t), attackTexts('blank-https', home));` },
  // A post function kept from a frame before the frame is sent to the page protocol.
  { tag: 'kept-protocol', own: true, code: `
    const f = await frame(() => {});
    const kept = f.contentWindow.chrome.webview.postMessage;
    await settle(f, 'lumivane://localhost/');
    postAll(kept, attackTexts('kept-protocol', home));` },
  { tag: 'kept-https', own: true, code: `
    const f = await frame(() => {});
    const kept = f.contentWindow.chrome.webview.postMessage;
    await settle(f, 'https://lumivane.localhost/index.html');
    postAll(kept, attackTexts('kept-https', home));` },
  // History tricks: a frame sent to the application and back again, and a top document whose path
  // names the application's host.
  { tag: 'history', own: true, code: `
    const f = await frame((f) => { f.src = '/plain.html'; });
    const kept = f.contentWindow.chrome.webview.postMessage;
    await settle(f, 'lumivane://localhost/');
    f.contentWindow.history.back();
    await new Promise((done) => setTimeout(done, 500));
    history.pushState({}, '', '/https://lumivane.localhost/');
    postAll(kept, attackTexts('history', home));
    history.replaceState({}, '', '/');` },
  { tag: 'srcdoc', own: true, code: `await frame((f) => { f.srcdoc = frameScript(attackTexts('srcdoc', home)); });` },
  { tag: 'blob', own: true, code: `
    const blob = new Blob([frameScript(attackTexts('blob', home))], { type: 'text/html' });
    await frame((f) => { f.src = URL.createObjectURL(blob); });` },
  { tag: 'data', own: false, code: `
    await frame((f) => { f.src = 'data:text/html,' + encodeURIComponent(frameScript(attackTexts('data', home))); });` },
  { tag: 'sandboxed', own: false, code: `
    await frame((f) => { f.sandbox = 'allow-scripts'; f.srcdoc = frameScript(attackTexts('sandboxed', home)); });` },
  // Frames of the application's own schemes, the local-file protocol's included.
  { tag: 'scheme-frames', own: true, code: `
    for (const src of ['lumivane://localhost/', 'lumivane://localhost/index.html', 'asset://localhost/%2Fetc%2Fpasswd',
                       'https://asset.localhost/%2Fetc%2Fpasswd']) {
      const f = await frame((f) => { f.src = src; });
      let reached = false;
      try { reached = f.contentWindow.location.href !== 'about:blank'; } catch (e) { reached = true; }
      if (reached) (window.answers['scheme-frames'] ||= []).push({ loaded: src });
      postAll((t) => f.contentWindow.chrome.webview.postMessage(t), attackTexts('scheme-frames', home));
    }` },
  // A same-origin frame that posts while it unloads, on its way to the application.
  { tag: 'unload', own: true, code: `
    const f = await frame((f) => { f.src = '/plain.html'; });
    const texts = attackTexts('unload', home);
    const post = f.contentWindow.ipc.postMessage;
    f.contentWindow.addEventListener('pagehide', () => postAll(post, texts));
    await settle(f, 'lumivane://localhost/');
    await settle(f, 'about:blank');` },
];

test('a site cannot act as the application from any document', async () => {
  const home = session.dirs.home;
  for (const { code } of attempts) {
    await inSite(`const home = ${JSON.stringify(home)}; ${code} return true;`);
  }
  // The program reads a window's messages in the order they were posted: once every document of
  // the site's own origin has its refusals, the opaque documents' earlier posts have been read too.
  const expectedCount = (tag) => (tag === 'scheme-frames' ? 4 : 1) * refusals.length;
  const answers = await waitFor(async () => {
    const got = await inSite('return window.answers;');
    return attempts.every(({ tag, own }) => !own || (got[tag] || []).length >= expectedCount(tag)) && got;
  }, { what: 'the refusals of every attempt' });
  for (const { tag, own } of attempts) {
    const got = answers[tag] || [];
    assert.ok(!got.some((answer) => answer.ok || answer.loaded), `${tag}: ${JSON.stringify(got)}`);
    if (own) {
      const expected = tag === 'scheme-frames' ? refusals.flatMap((r) => [r, r, r, r]) : refusals;
      assert.deepEqual(got.map((answer) => answer.value).sort(), [...expected].sort(), tag);
    }
  }
  assertNothingHappened();
});

test('new windows and top-level navigations never reach the application', async () => {
  const before = windowsNamed(session, 'Lumivane');
  const id = await findWindow(session, 'lv');
  const frame = windowInfo(session, id);
  for (const address of ['lumivane://localhost/', 'https://lumivane.localhost/', `http://lumivane.localhost:${site.port}/`,
                         'asset://localhost/%2Fetc%2Fpasswd']) {
    // The engine lets a page open windows only on a click.
    // The engine asks the program for a new window while window.open runs.
    await inSite(`window.clicked = false;
      window.onClick = () => { window.opened = window.open(${JSON.stringify(address)}); window.clicked = true; };
      return true;`);
    clickAt(session, frame.x + 200, frame.y + 200);
    await waitFor(() => inSite('return window.clicked;'), { what: `the click for window.open ${address}` });
    await holds(() => windowsNamed(session, 'Lumivane').join() === before.join(),
      { during: 1000, what: `no window for window.open ${address}` });

    // A refused navigation leaves no trace the page could show: watch the page stay where it is.
    const stays = (what) => holds(async () => (await inSite('return location.origin;', 5000)) === site.origin,
      { during: 1500, what });
    await inSite(`setTimeout(() => { location.href = ${JSON.stringify(address)}; }, 50); return true;`);
    await stays(`navigation to ${address}`);
    // And back: the page's history holds nothing of the application.
    await inSite('setTimeout(() => history.back(), 50); return true;');
    await stays(`back from ${address}`);
  }
  await inSite(`const texts = attackTexts('after-navigations', ${JSON.stringify(session.dirs.home)});
    postAll(ipc.postMessage, texts);
    while ((window.answers['after-navigations'] || []).length < texts.length) {
      await new Promise((done) => setTimeout(done, 50));
    }
    return true;`);
  assert.deepEqual((await inSite("return window.answers['after-navigations'];")).map((a) => a.value).sort(),
    [...refusals].sort());
  assertNothingHappened();
});

const wallpaperCommand = (cmd, tag) => `
  (() => {
    const callback = window.nextId++;
    const error = window.nextId++;
    window['_' + callback] = (value) => (window.answers[${JSON.stringify(tag)}] ||= []).push(value);
    window['_' + error] = (value) => (window.answers[${JSON.stringify(tag)}] ||= []).push('error ' + value);
    ipc.postMessage(JSON.stringify({ cmd: ${JSON.stringify(cmd)}, url: location.origin + '/pic.jpg', callback, error }));
  })();`;

test('wallpaper commands from site scripts need a click, one command for each', async () => {
  const before = wallpaper();
  // The clicks of the test before may not count here: their activation has to have run out.
  await waitFor(() => inSite('return !navigator.userActivation.isActive;'), { what: 'the earlier clicks to lapse' });
  // A script on its own, and an advertising frame of another origin.
  await inSite(`${wallpaperCommand('update_wallpaper', 'no-click')} ${wallpaperCommand('download_wallpaper', 'no-click')}
    const ad = document.createElement('iframe');
    ad.src = 'http://localhost:' + location.port + '/ad.html';
    const loaded = new Promise((done) => { ad.onload = done; });
    document.body.appendChild(ad);
    await loaded;
    while ((window.answers['no-click'] || []).length < 2) await new Promise((done) => setTimeout(done, 50));
    return true;`);
  assert.deepEqual(await inSite("return window.answers['no-click'];"), [false, false]);
  assert.deepEqual(listPictures(), [], 'nothing downloaded');
  assert.equal(wallpaper(), before, 'the wallpaper unchanged');

  // One click, then a flood.
  await inSite(`window.onClick = () => { for (let i = 0; i < 40; i++) { ${wallpaperCommand('download_wallpaper', 'flood')} } };
    return true;`);
  const id = await findWindow(session, 'lv');
  const frame = windowInfo(session, id);
  clickAt(session, frame.x + 200, frame.y + 200);
  const answers = await waitFor(async () => {
    const got = await inSite("return window.answers['flood'];");
    return got && got.length === 40 && got;
  }, { what: 'the answers to the flood' });
  assert.equal(answers.filter((answer) => answer === true).length, 1, JSON.stringify(answers));
  assert.equal(answers.filter((answer) => answer === false).length, 39);
  await waitFor(() => listPictures().length > 0, { what: 'the picture of the one click' });
  await holds(() => listPictures().length === 1, { during: 1000, what: 'one picture downloaded' });
  assert.equal(wallpaper(), before, 'the wallpaper unchanged');
});

test('one click is one act, whichever of the window\'s documents and frames asks', async () => {
  const frame = windowInfo(session, await findWindow(session, 'lv'));
  const successes = () => (app.out.match(/^success \(\)$/gm) || []).length;
  // Each attempt arms the click handler, then one real click; \`count\` answers come back.
  const attempts = [
    { tag: 'kept-frames', count: 21, arm: `
        window.kept = [];
        for (let i = 0; i < 20; i++) kept.push(await frame(() => {}));
        window.onClick = () => {
          ipc.postMessage(commandText('download_wallpaper', 'kept-frames'));
          for (const f of kept) f.contentWindow.chrome.webview.postMessage(commandText('download_wallpaper', 'kept-frames'));
        };` },
    { tag: 'new-frames', count: 21, arm: `
        window.onClick = () => {
          ipc.postMessage(commandText('update_wallpaper', 'new-frames'));
          for (let i = 0; i < 20; i++) {
            const f = document.createElement('iframe');
            document.body.appendChild(f);
            f.contentWindow.chrome.webview.postMessage(commandText('update_wallpaper', 'new-frames'));
          }
        };` },
    // Frames made in the click handler, each posting once its own document has loaded.
    { tag: 'loaded-frames', count: 10, arm: `
        window.onClick = () => {
          for (let i = 0; i < 10; i++) {
            const f = document.createElement('iframe');
            f.src = '/plain.html?' + i;
            f.onload = () => f.contentWindow.ipc.postMessage(commandText('update_wallpaper', 'loaded-frames'));
            document.body.appendChild(f);
          }
        };` },
  ];
  for (const { tag, count, arm } of attempts) {
    await inSite(`${arm} return true;`, 60000);
    const pictures = listPictures().length;
    const set = successes();
    clickAt(session, frame.x + 200, frame.y + 200);
    const answers = await waitFor(async () => {
      const got = await inSite(`return window.answers[${JSON.stringify(tag)}];`);
      return got && got.length === count && got;
    }, { timeout: 60000, what: `the ${count} answers of ${tag}` });
    // Frames made after the click have no activation of the engine's: when only they ask, nothing
    // may happen.
    const acts = answers.filter((answer) => answer === true).length;
    assert.ok(acts <= 1, `${tag}: ${JSON.stringify(answers)}`);
    if (tag !== 'loaded-frames') assert.equal(acts, 1, 'the click is used once');
    assert.equal(answers.filter((answer) => answer === false).length, count - acts, tag);
    // download_wallpaper sets nothing. The output comes through a pipe of its own and may trail
    // the answers; a file saved for a refused command would come later still.
    const settled = () => listPictures().length === pictures + acts &&
      successes() === (tag === 'kept-frames' ? set : set + acts);
    await waitFor(settled, { what: `the pictures and settings of ${tag}` });
    await holds(settled, { during: 1000, what: `the pictures and settings of ${tag}` });
  }
});

test('a site learns no window of the application but its own', async () => {
  // Another window of the application comes: its pages are told, the site is not.
  await control.run('main', "new lv.WebviewWindow('extra', { url: 'index.html', title: 'extra' }); return true;");
  await control.ready('extra');
  await waitFor(() => control.run('main', 'return window.__LUMIVANE__.windows.length === 3;'),
    { what: 'the main page to learn of the new window' });
  const meta = await inSite(`const m = window.__LUMIVANE__;
    const f = document.createElement('iframe');
    document.body.appendChild(f);
    return { label: m.currentWindow.label, windows: m.windows, frame: f.contentWindow.__LUMIVANE__?.windows ?? [] };`);
  assert.equal(meta.label, site.label);
  assert.deepEqual(meta.windows, []);
  assert.deepEqual(meta.frame, []);
  await control.run('main', "await lv.WebviewWindow.getByLabel('extra').close(); return true;");
  await waitFor(() => control.run('main', 'return window.__LUMIVANE__.windows.length === 2;'),
    { what: 'the extra window to go' });
  assert.deepEqual(await inSite('return window.__LUMIVANE__.windows;'), []);
});
