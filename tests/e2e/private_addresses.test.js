// A public picture site in the real program must not make it reach into the user's own network,
// nor learn from the answers what lives there. The site runs on 127.0.0.2, which this run's
// program treats as public (LUMIVANE_PUBLIC_ADDRESSES); the user's own network is 127.0.0.1.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readdirSync } from 'node:fs';
import {
  useControl, useSession, startSite, openSite, findWindow, windowInfo, waitFor, clickAt, usePictureFolder,
  jpegPicture, boxesOver, dismiss,
} from './harness.js';

const control = useControl();
let site, local, pictures;

const session = useSession(async () => {
  pictures = usePictureFolder(session);
  const picture = { type: 'image/jpeg', body: jpegPicture(session, '64x48') };
  local = session.own(await startSite({ files: { '/pic.jpg': picture } }));
  site = session.own(await startSite({
    host: '127.0.0.2',
    pages: {
      '/': `<!doctype html><title>public</title><style>body{margin:0} #pad{width:100vw;height:100vh}</style>
            <div id="pad"></div><script>document.getElementById('pad').onmousedown = () => window.onClick?.();</script>`,
    },
    files: {
      '/pic.jpg': picture,
      // A public address that sends the program on to the user's own network.
      '/away': (req, res) => res.writeHead(302, { Location: `${local.origin}/pic.jpg` }).end(),
    },
  }));
  session.launch({ env: { LUMIVANE_PUBLIC_ADDRESSES: '127.0.0.2' } });
  await control.ready('main');
  await openSite(control, site);
});

const listPictures = () => readdirSync(pictures).filter((name) => /^\d{13}\.jpg$/.test(name));

// One real click, on which the site sends `cmd` for `url`; its answer.
async function ask(cmd, url) {
  await control.run(site.label, `
    window.answer = undefined;
    window._7001 = (value) => { window.answer = value; };
    window._7002 = (value) => { window.answer = 'error ' + value; };
    window.onClick = () => ipc.postMessage(JSON.stringify({ cmd: ${JSON.stringify(cmd)}, url: ${JSON.stringify(url)},
                                                            callback: 7001, error: 7002 }));
    return true;`);
  const frame = windowInfo(session, await findWindow(session, 'lv'));
  clickAt(session, frame.x + 200, frame.y + 200);
  return waitFor(async () => {
    const answer = await control.run(site.label, 'return window.answer;');
    return answer !== undefined && answer !== null ? { answer } : null;
  }, { what: `the answer for ${url}` }).then(({ answer }) => answer);
}

test('a public site\'s wallpaper commands reach no address of the user\'s own network', async () => {
  const port = local.port;
  const refused = [
    ['update_wallpaper', `${local.origin}/pic.jpg`],
    ['download_wallpaper', `${local.origin}/pic.jpg`],
    ['update_wallpaper', `http://localhost:${port}/pic.jpg`],
    ['update_wallpaper', `http://[::ffff:127.0.0.1]:${port}/pic.jpg`],
    ['update_wallpaper', `http://[::1]:${port}/pic.jpg`],
    ['update_wallpaper', `http://0.0.0.0:${port}/pic.jpg`],
    ['download_wallpaper', `http://10.255.255.1:${port}/pic.jpg`],
    ['download_wallpaper', `http://192.168.255.1:${port}/pic.jpg`],
    ['update_wallpaper', `${site.origin}/away`],
  ];
  const siteWindow = await findWindow(session, 'lv');
  for (const [cmd, url] of refused) {
    assert.equal(await ask(cmd, url), false, `${cmd} ${url}`);
    // The user, and only the user, is told why, in a box over the site window.
    const [box] = await waitFor(() => boxesOver(session, siteWindow).length === 1 && boxesOver(session, siteWindow),
      { what: `the box about ${url}` });
    dismiss(session, box);
    await waitFor(() => boxesOver(session, siteWindow).length === 0, { what: 'the box to close' });
  }
  assert.deepEqual(local.requests, [], 'nothing was asked of the user\'s own network');
  assert.deepEqual(listPictures(), []);
  // The site's own pictures still come.
  assert.equal(await ask('download_wallpaper', `${site.origin}/pic.jpg`), true);
  assert.equal(listPictures().length, 1);
});
