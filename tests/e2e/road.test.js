// The road of one request: a picture on an outside site becomes the wallpaper through the page
// add-on's menu, in the real program with a picture site on 127.0.0.1.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readFileSync, readdirSync, existsSync } from 'node:fs';
import { join } from 'node:path';
import {
  useControl, useSession, startSite, findWindow, windowInfo, waitFor, usePictureFolder, jpegPicture,
  gsettingsGet, clickAt, screenshot, holds, openSite, choosePictureMenuItem,
} from './harness.js';

const control = useControl();
let site, pictures, picture;

const session = useSession(async () => {
  pictures = usePictureFolder(session);
  picture = jpegPicture(session, '640x480', '-quality', '90');
  site = session.own(await startSite({
    pages: {
      '/': `<!doctype html><style>body{margin:0} img{display:block;width:320px;height:240px}</style>
            <img id="pic" src="/pic.jpg?x=1&w=640&h=480"><a id="next" href="/second" target="_blank">second</a>`,
      '/second': '<!doctype html><p id="second">second page</p>',
    },
    files: { '/pic.jpg': { type: 'image/jpeg', body: picture } },
  }));
  session.launch();
  await control.ready('main');
  await openSite(control, site);
});

const listPictures = () => readdirSync(pictures).filter((name) => /^\d{13}\.jpg$/.test(name)).sort();

// Right-clicks the site's picture with the pointer and chooses the menu item `text`.
const choose = (text) => choosePictureMenuItem(session, control, site, 'pic', text);

test('"设为壁纸" downloads the picture with its thumbnail, sets the wallpaper and shows it in the player bar', async () => {
  await choose('设为壁纸');
  const [name] = await waitFor(() => {
    const names = listPictures();
    return names.length === 1 && existsSync(join(pictures, 'thumbnail', names[0])) && names;
  }, { what: 'the downloaded picture and its thumbnail' });
  const path = join(pictures, name);
  assert.deepEqual(readFileSync(path), picture, 'stored byte for byte');
  assert.ok(site.requests.includes('/pic.jpg?x=1'), `size parameters removed: ${site.requests}`);
  const [w, h] = execFileSync('identify', ['-format', '%w %h', join(pictures, 'thumbnail', name)], { encoding: 'utf8' })
    .split(' ').map(Number);
  assert.deepEqual([w, h], [300, 225]);

  await waitFor(() => gsettingsGet(session, 'org.gnome.desktop.background', 'picture-uri') === `'file://${path}'`,
    { what: 'the wallpaper key' });
  // The player bar shows the earlier wallpaper until the new one is announced, then the new
  // picture's thumbnail.
  const expected = `asset://localhost/${encodeURIComponent(join(pictures, 'thumbnail', name))}`;
  const preview = await waitFor(async () => {
    const src = await control.run('main', "return document.querySelector('.player-preview img')?.getAttribute('src')");
    return src === expected && src;
  }, { what: 'the preview' }).catch(() => control.run('main',
    "return document.querySelector('.player-preview img')?.getAttribute('src')"));
  assert.equal(preview, expected);
  screenshot(session, 'road-site-window');
});

test('"加入下载队列" adds a picture without changing the wallpaper', async () => {
  const before = gsettingsGet(session, 'org.gnome.desktop.background', 'picture-uri');
  const count = listPictures().length;
  await choose('加入下载队列');
  await waitFor(() => listPictures().length === count + 1, { what: 'the queued picture' });
  const added = listPictures().at(-1);
  assert.deepEqual(readFileSync(join(pictures, added)), picture);
  await holds(() => gsettingsGet(session, 'org.gnome.desktop.background', 'picture-uri') === before,
    { during: 500, what: 'the wallpaper unchanged' });
});

test('"复制图片 URL" puts the cleaned address on the clipboard', async () => {
  await choose('复制图片 URL');
  const expected = `${site.origin}/pic.jpg?x=1`;
  await waitFor(() => {
    const result = execFileSync('xclip', ['-o', '-selection', 'clipboard'], { env: session.env, encoding: 'utf8', timeout: 3000 });
    return result === expected;
  }, { what: 'the clipboard' });
});

test('links stay in the window and the back button returns to the previous page', async () => {
  // Clicked after the answer has gone, since the page unloads at once.
  await control.run(site.label, "setTimeout(() => document.getElementById('next').click(), 100); return true;");
  // A page that is navigating away may drop a question: ask again, briefly each time.
  await waitFor(() => control.run(site.label, "return location.pathname === '/second'", 2000), { what: 'the second page' });
  const id = await findWindow(session, 'lv');
  const frame = windowInfo(session, id);
  // The back button: 40 x 40, 20 px from the lower left corner.
  clickAt(session, frame.x + 40, frame.y + frame.height - 40, 1);
  await waitFor(() => control.run(site.label, "return location.pathname === '/'", 2000), { what: 'the first page again' });
});

test('the application\'s own pages get no add-on', async () => {
  const found = await control.run('main',
    "return [document.querySelector('._lvBackBtn'), document.querySelector('._lvContextMenuContainer')].some(Boolean)");
  assert.equal(found, false);
});
