import { fs, dialog, shell, autostart } from './index.js';
import { installFakeHost } from '../test/fakeHost.js';

describe('module calls', () => {
  let host;
  afterEach(() => host.uninstall());

  it.each([
    ['readTextFile', () => fs.readTextFile('appconf', { dir: fs.BaseDirectory.AppData }),
      { __module: 'Fs', message: { cmd: 'readTextFile', path: 'appconf', options: { dir: 'AppData' } } }],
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

  // The contents travel beside the message as bytes, never inside its text.
  it.each([
    ['a text as UTF-8', '{"a":"é"}', [123, 34, 97, 34, 58, 34, 0xc3, 0xa9, 34, 125]],
    ['bytes', new Uint8Array([0, 255]), [0, 255]],
    ['the viewed part of a buffer', new Uint8Array([1, 2, 3, 4]).subarray(1, 3), [2, 3]],
    ['an ArrayBuffer', new Uint8Array([9, 8]).buffer, [9, 8]],
    ['a list of byte values', [7, 0], [7, 0]],
    ['an empty text', '', []],
  ])('writeFile sends %s as attached bytes', async (_name, contents, expected) => {
    let got;
    host = installFakeHost({ handlers: { 'Fs.writeFile': (_m, bytes) => { got = bytes; return null; } } });
    await fs.writeFile({ path: 'appconf', contents }, { dir: 'AppData' });
    expect(host.messages[0].message).toEqual({ cmd: 'writeFile', path: 'appconf', options: { dir: 'AppData' } });
    expect(Array.from(got)).toEqual(expected);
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
