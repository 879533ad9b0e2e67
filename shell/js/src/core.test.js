import { invoke, convertFileSrc, transformCallback } from './index.js';
import { installFakeHost } from '../test/fakeHost.js';

function callbackNames() {
  return Object.getOwnPropertyNames(window).filter((k) => /^_\d+$/.test(k));
}

describe('invoke', () => {
  let host;
  afterEach(() => host && host.uninstall());

  it('posts the command with its arguments at the top level and resolves with the answer', async () => {
    host = installFakeHost({ handlers: { update_wallpaper: ({ url }) => url === 'https://x/a.jpg' } });
    await expect(invoke('update_wallpaper', { url: 'https://x/a.jpg' })).resolves.toBe(true);
    const [text] = host.raw;
    const msg = JSON.parse(text);
    expect(Object.keys(msg)).toEqual(['cmd', 'callback', 'error', 'url']);
    expect(Number.isInteger(msg.callback) && msg.callback >= 0).toBe(true);
    expect(Number.isInteger(msg.error) && msg.error >= 0).toBe(true);
    expect(msg.callback).not.toBe(msg.error);
  });

  it('rejects with the error text', async () => {
    host = installFakeHost();
    await expect(invoke('Get_wallpaper')).rejects.toBe('command Get_wallpaper not found');
  });

  it('removes both page functions once either has fired', async () => {
    host = installFakeHost({ handlers: { ok: () => 1, bad: () => { throw 'no'; } } });
    const before = callbackNames();
    const pending = invoke('ok');
    expect(callbackNames()).toHaveLength(before.length + 2);
    await pending;
    await invoke('bad').catch(() => {});
    expect(callbackNames()).toEqual(before);
  });

  it('takes fresh ids for every call', async () => {
    host = installFakeHost({ handlers: { ok: () => null } });
    await Promise.all([invoke('ok'), invoke('ok'), invoke('ok')]);
    const ids = host.messages.flatMap((m) => [m.callback, m.error]);
    expect(new Set(ids).size).toBe(6);
  });

  it('rejects at once on a page without the bridge', async () => {
    const saved = window.ipc;
    delete window.ipc;
    await expect(invoke('get_wallpaper')).rejects.toMatch(/not available/);
    expect(callbackNames()).toEqual([]);
    window.ipc = saved;
  });
});

describe('transformCallback', () => {
  it('keeps a non-once function and removes a once function after its call', () => {
    const seen = [];
    const keep = transformCallback((v) => seen.push(v), false);
    const one = transformCallback((v) => seen.push(v), true);
    window[`_${keep}`](1);
    window[`_${keep}`](2);
    window[`_${one}`](3);
    expect(seen).toEqual([1, 2, 3]);
    expect(typeof window[`_${keep}`]).toBe('function');
    expect(`_${one}` in window).toBe(false);
    delete window[`_${keep}`];
  });
});

describe('convertFileSrc', () => {
  it.each([
    ['/home/ann/Pictures/a.jpg', 'asset://localhost/%2Fhome%2Fann%2FPictures%2Fa.jpg'],
    ['C:\\Users\\ann\\a b.png', 'asset://localhost/C%3A%5CUsers%5Cann%5Ca%20b.png'],
    ["/p/-_.!~*'()x", "asset://localhost/%2Fp%2F-_.!~*'()x"],
    ['/p/#?&%+=;,@$', 'asset://localhost/%2Fp%2F%23%3F%26%25%2B%3D%3B%2C%40%24'],
    ['/图片/é.jpg', 'asset://localhost/%2F%E5%9B%BE%E7%89%87%2F%C3%A9.jpg'],
    ['/p/😀', 'asset://localhost/%2Fp%2F%F0%9F%98%80'],
  ])('%s', (path, url) => {
    expect(convertFileSrc(path)).toBe(url);
    // A page gets the path back by decoding everything after the last "/".
    expect(decodeURIComponent(url.slice(url.lastIndexOf('/') + 1))).toBe(path);
  });
});
