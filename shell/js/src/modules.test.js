import { fs, dialog, shell, autostart } from './index.js';
import { installFakeHost } from '../test/fakeHost.js';

describe('module calls', () => {
  let host;
  afterEach(() => host.uninstall());

  it.each([
    ['readTextFile', () => fs.readTextFile('appconf', { dir: fs.BaseDirectory.AppData }),
      { __module: 'Fs', message: { cmd: 'readTextFile', path: 'appconf', options: { dir: 'AppData' } } }],
    ['writeTextFile', () => fs.writeTextFile('appconf', '{"a":"é"}', { dir: 'AppData' }),
      { __module: 'Fs', message: { cmd: 'writeFile', path: 'appconf', contents: 'eyJhIjoiw6kifQ==', options: { dir: 'AppData' } } }],
    ['writeFile bytes', () => fs.writeFile({ path: '/t/b', contents: new Uint8Array([0, 255]) }),
      { __module: 'Fs', message: { cmd: 'writeFile', path: '/t/b', contents: 'AP8=', options: {} } }],
    ['readDir', () => fs.readDir('/pics'),
      { __module: 'Fs', message: { cmd: 'readDir', path: '/pics', options: {} } }],
    ['removeFile', () => fs.removeFile('/pics/a.jpg'),
      { __module: 'Fs', message: { cmd: 'removeFile', path: '/pics/a.jpg', options: {} } }],
    ['open dialog', () => dialog.open({ directory: true }),
      { __module: 'Dialog', message: { cmd: 'openDialog', options: { directory: true } } }],
    ['message', () => dialog.message('saved', { title: 'lv', type: 'error' }),
      { __module: 'Dialog', message: { cmd: 'messageDialog', message: 'saved', title: 'lv', type: 'error' } }],
    ['shell open', () => shell.open('https://example.test/help'),
      { __module: 'Shell', message: { cmd: 'open', path: 'https://example.test/help' } }],
  ])('%s', async (_name, call, expected) => {
    host = installFakeHost({ handlers: { [`${expected.__module}.${expected.message.cmd}`]: () => 'answer' } });
    await expect(call()).resolves.toBe('answer');
    expect(host.messages[0]).toMatchObject({ cmd: 'module', ...expected });
    expect(host.messages[0].message).toEqual(expected.message);
  });

  it('the autostart calls use the plugin commands', async () => {
    let enabled = false;
    host = installFakeHost({
      handlers: {
        'plugin:autostart|is_enabled': () => enabled,
        'plugin:autostart|enable': () => { enabled = true; return null; },
        'plugin:autostart|disable': () => { enabled = false; return null; },
      },
    });
    expect(await autostart.isEnabled()).toBe(false);
    await autostart.enable();
    expect(await autostart.isEnabled()).toBe(true);
    await autostart.disable();
    expect(await autostart.isEnabled()).toBe(false);
    expect(host.messages.map((m) => m.cmd)).toEqual([
      'plugin:autostart|is_enabled', 'plugin:autostart|enable', 'plugin:autostart|is_enabled',
      'plugin:autostart|disable', 'plugin:autostart|is_enabled',
    ]);
  });

  it('a module failure rejects with its text', async () => {
    host = installFakeHost({ handlers: { 'Fs.readTextFile': () => { throw new Error('No such file'); } } });
    await expect(fs.readTextFile('appconf')).rejects.toBe('No such file');
  });
});
