// The settings file and the picture folder in the real program: a file the program cannot read is
// never written over and Settings says why; two processes keep each other's changes; with no
// folder chosen pictures go to the user's pictures folder; writers killed mid-write leave nothing
// behind for long.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { chmodSync, existsSync, lstatSync, mkdirSync, readFileSync, readdirSync, truncateSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import {
  useControl, inSession, startControl, startSite, waitFor, clickElement, findWindow, gsettingsGet, top,
} from './harness.js';

const control = useControl();
let site;
before(async () => {
  site = await startSite({
    files: { '/pic.png': { type: 'image/png', body: readFileSync(join(top, 'host/pictures/testdata/small.png')) } },
  });
});
after(() => site.close());

const tab = (text) => `return [...document.querySelectorAll('a.link-item')].find((a) => a.textContent === ${JSON.stringify(text)});`;
const option = (label) => `return [...document.querySelectorAll('fluent-option')].find((o) => o.textContent.trim() === ${JSON.stringify(label)});`;

async function pickInterval(session, control, label) {
  await clickElement(session, control, { find: "return document.querySelector('fluent-select');" });
  await clickElement(session, control, { find: option(label) });
}

// Waits for the message box that a page's alert opens, and closes it as a user would.
async function closeMessageBox(session, main) {
  const box = await waitFor(() => session.run('xdotool', ['search', '--onlyvisible', '--class', 'lumivane'])
    .split('\n').filter(Boolean).find((id) => id !== main), { what: 'the message box' });
  session.run('xdotool', ['windowfocus', '--sync', box]);
  session.run('xdotool', ['key', 'Return']);
  await waitFor(() => !session.run('xdotool', ['search', '--onlyvisible', '--class', 'lumivane']).includes(box),
    { what: 'the message box to close' });
}

test('a settings file that cannot be read is never written over, and Settings says why', async () => {
  const text = '{"img_folder":"/kept","loopcycle":"15"}';
  // Root reads a file of any mode: there a FIFO stands for the file that cannot be opened.
  const cannotOpen = process.getuid() === 0
    ? ['a FIFO', (conf) => execFileSync('mkfifo', [conf]), /not a regular file/]
    : ['an unreadable mode', (conf) => { writeFileSync(conf, text); chmodSync(conf, 0o200); }, /Permission denied/];
  const kinds = [
    cannotOpen,
    ['over the read limit', (conf) => { writeFileSync(conf, text); truncateSync(conf, 64 * 1024 * 1024 + 1); }, /larger than 64 MiB/],
    ['one invalid UTF-8 byte', (conf) => writeFileSync(conf, Buffer.concat([Buffer.from(text), Buffer.from([0xff])])), /not valid UTF-8/],
  ];
  for (const [kind, make, reason] of kinds) {
    await inSession(async (session) => {
      const conf = join(session.appDir, 'appconf');
      mkdirSync(session.appDir, { recursive: true });
      make(conf);
      const before = lstatSync(conf);
      const bytes = before.isFIFO() ? null : readFileSync(conf);
      session.launch();
      await control.answering('main');
      const main = await findWindow(session, 'Lumivane');
      await clickElement(session, control, { find: tab('设置') });
      const shown = await waitFor(() => control.run('main', "return document.querySelector('.setting-error')?.textContent", 3000),
        { what: `the failure on the Settings page (${kind})` });
      assert.match(shown, reason, kind);

      await pickInterval(session, control, '30min');
      await closeMessageBox(session, main);
      const after = lstatSync(conf);
      assert.equal(after.ino, before.ino, `${kind}: the file was replaced`);
      assert.equal(after.size, before.size, kind);
      if (bytes) assert.ok(readFileSync(conf).equals(bytes), `${kind}: the bytes changed`);
      assert.deepEqual(readdirSync(session.appDir).filter((name) => name.includes('appconf') && !name.endsWith('.lock')),
        ['appconf'], kind);
    });
  }
});

test('two processes changing different settings in turn keep both changes, and each page shows the file', async () => {
  await inSession(async (session) => {
    const controlA = control;
    session.launch();
    await controlA.answering('main');
    // The second start reads the port of its own control server; the first has read its own.
    const controlB = session.own(await startControl());
    session.launch();
    await controlB.answering('main');
    await controlA.run('main', 'await lv.appWindow.hide(); return true;');

    await clickElement(session, controlB, { find: tab('设置') });
    const chosen = join(session.dirs.home, 'Pictures', 'chosen by A');
    // Process A stores a folder, as its Settings page does, after B has read the file.
    await controlA.run('main', `await lv.invoke('set_setting', { key: 'img_folder', value: ${JSON.stringify(chosen)} }); return true;`);
    // B's next change keeps it.
    await pickInterval(session, controlB, '30min');
    const conf = join(session.appDir, 'appconf');
    await waitFor(() => existsSync(conf) && JSON.parse(readFileSync(conf, 'utf8')).loopcycle === '30',
      { what: 'the interval in the file' });
    assert.deepEqual(JSON.parse(readFileSync(conf, 'utf8')), { img_folder: chosen, loopcycle: '30' });
    await waitFor(async () => (await controlB.run('main', "return document.querySelector('fluent-text-field').value", 3000)) === chosen,
      { what: "B's Settings page to show A's folder" });
  });
});

test('with no folder chosen, pictures go to "Lumivane" in the pictures folder, and the pages show it', async () => {
  await inSession(async (session) => {
    // A writer of ours killed mid-write, long ago: its process is gone. A live process's stays.
    const dead = spawnSync('true').pid;
    const folder = join(session.dirs.home, 'Pictures', 'Lumivane');
    mkdirSync(session.appDir, { recursive: true });
    const abandoned = [join(session.appDir, `.appconf.${dead}.0.3fa2.tmp`), join(session.appDir, `.appconf.${dead}.1.77.tmp`)];
    const live = join(session.appDir, `.appconf.${process.pid}.0.3fa2.tmp`);
    for (const file of [...abandoned, live]) writeFileSync(file, 'half');
    session.launch();
    await control.answering('main');
    await waitFor(() => abandoned.every((file) => !existsSync(file)), { what: 'the abandoned temporary files to go' });
    assert.ok(existsSync(live), "a running writer's file stays");

    assert.ok(!existsSync(folder), 'the folder is made when first needed, not before');
    const answer = await control.run('main', `return lv.invoke('update_wallpaper', { url: ${JSON.stringify(`${site.origin}/pic.png`)} });`);
    assert.equal(answer, true);
    const pictures = readdirSync(folder).filter((name) => /^\d{13}\.jpg$/.test(name));
    assert.equal(pictures.length, 1);
    assert.equal(gsettingsGet(session, 'org.gnome.desktop.background', 'picture-uri'), `'file://${join(folder, pictures[0])}'`);
    assert.ok(existsSync(join(folder, 'thumbnail', pictures[0])));
    assert.ok(!existsSync(join(session.appDir, 'appconf')), 'nothing is written to the settings file');

    await clickElement(session, control, { find: tab('设置') });
    await waitFor(async () => (await control.run('main', "return document.querySelector('fluent-text-field').value", 3000)) === folder,
      { what: 'Settings to show the folder in use' });
    await clickElement(session, control, { find: tab('图库') });
    const tiles = await waitFor(() => control.run('main', "return [...document.querySelectorAll('.lv-image img')].map((i) => i.getAttribute('src'))", 3000)
      .then((list) => list.length && list), { what: 'the Gallery to list the folder' });
    assert.deepEqual(tiles, [`asset://localhost/${encodeURIComponent(join(folder, 'thumbnail', pictures[0]))}`]);
  });
});
