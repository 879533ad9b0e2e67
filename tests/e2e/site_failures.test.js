// A picture that the add-on's menu cannot set or queue: the site window tells the user why, in a
// message box of the program's own over that window, and the console says that the file it named
// was not made. A page gets no such box without the user's click.
import { test, before } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { mkdirSync, readFileSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import {
  useControl, inSession, startSite, openSite, findWindow, waitFor, writeConfig,
  gsettingsGet, controlProgram, choosePictureMenuItem, boxesOver, dismiss,
} from './harness.js';

const control = useControl();
let picture;

before(async () => {
  const tmp = execFileSync('mktemp', ['-d'], { encoding: 'utf8' }).trim();
  execFileSync('convert', ['-size', '320x240', 'gradient:teal-gold', join(tmp, 'pic.jpg')]);
  picture = readFileSync(join(tmp, 'pic.jpg'));
  execFileSync('rm', ['-rf', tmp]);
});

// One picture that is none (the site answers a page) and one that is.
const PAGE = `<!doctype html><style>body{margin:0} img{display:block;width:320px;height:240px}</style>
  <img id="bad" src="/bad.jpg"><img id="good" src="/pic.jpg">`;

const withSite = (body, { folder = (session) => join(session.dirs.home, 'Pictures', 'Walls'), launchWith } = {}) =>
  inSession(async (session) => {
    const pictures = folder(session);
    mkdirSync(pictures, { recursive: true });
    writeConfig(session, { img_folder: pictures });
    const site = session.own(await startSite({
      pages: { '/': PAGE },
      files: {
        '/bad.jpg': { type: 'image/jpeg', body: '<html><body>no picture here</body></html>' },
        '/pic.jpg': { type: 'image/jpeg', body: picture },
      },
    }));
    const app = session.launch(launchWith?.(pictures));
    await control.ready('main');
    await openSite(control, site);
    await body({ session, app, site, pictures, siteWindow: await findWindow(session, 'lv') });
  });

const choose = (session, site, id, text) => choosePictureMenuItem(session, control, site, id, text);

const pictureFiles = (folder) => readdirSync(folder).filter((name) => name.endsWith('.jpg'));

test('"设为壁纸" on a picture that is none: a box over the site window, and the console says the file failed', async () => {
  await withSite(async ({ session, app, site, pictures, siteWindow }) => {
    const wallpaper = gsettingsGet(session, 'org.gnome.desktop.background', 'picture-uri');
    await choose(session, site, 'bad', '设为壁纸');
    const [box] = await waitFor(() => boxesOver(session, siteWindow).length === 1 && boxesOver(session, siteWindow),
      { what: 'a message box over the site window' });
    const named = /create file at (\S+) \n\nfailed to create file at (\S+): not a picture: /.exec(app.out);
    assert.ok(named, app.out);
    assert.equal(named[2], named[1]);
    assert.deepEqual(pictureFiles(pictures), []);
    assert.equal(gsettingsGet(session, 'org.gnome.desktop.background', 'picture-uri'), wallpaper);
    dismiss(session, box);
    await waitFor(() => boxesOver(session, siteWindow).length === 0, { what: 'the box to close' });

    // The page's own request, with no click of the user's: answered false, and no box. A box for
    // it would be made before the answer, so before the one that the next click brings.
    const answer = await control.run(site.label, `
      return await new Promise((resolve) => {
        window._7001 = resolve;
        window._7002 = (e) => resolve({ error: e });
        window.ipc.postMessage(JSON.stringify({ cmd: 'download_wallpaper', url: location.origin + '/bad.jpg',
          callback: 7001, error: 7002 }));
      });`);
    assert.equal(answer, false);
    await choose(session, site, 'bad', '加入下载队列');
    await waitFor(() => boxesOver(session, siteWindow).length > 0, { what: 'the box of the click' });
    assert.equal(boxesOver(session, siteWindow).length, 1);
    dismiss(session, boxesOver(session, siteWindow)[0]);

    // A real picture still goes through.
    await choose(session, site, 'good', '加入下载队列');
    await waitFor(() => pictureFiles(pictures).length === 1, { what: 'the queued picture' });
  });
});

// Root writes into any folder whatever its mode: the folder is made read-only by a read-only bind
// mount in a mount namespace of the program's own.
const readOnlyMounts = spawnSync('unshare', ['-m', '--propagation', 'private', 'sh', '-c',
  'mount --bind -o ro / / 2>/dev/null || mount --bind -o ro /tmp /tmp']).status === 0;

test('"加入下载队列" into a read-only folder: a box over the site window, nothing written',
  { skip: !readOnlyMounts && 'no mount namespaces here' }, async () => {
    await withSite(async ({ session, app, site, pictures, siteWindow }) => {
      await choose(session, site, 'good', '加入下载队列');
      await waitFor(() => boxesOver(session, siteWindow).length === 1, { what: 'a message box over the site window' });
      assert.match(app.out, /create file at \S+ \n\nfailed to create file at \S+: cannot create the picture file: .*Read-only file system/);
      assert.deepEqual(readdirSync(pictures), []);
    }, {
      launchWith: (pictures) => ({
        bin: 'unshare',
        args: ['-m', '--propagation', 'private', 'sh', '-c', 'mount --bind -o ro "$0" "$0" && exec "$1"', pictures,
          controlProgram],
      }),
    });
  });
