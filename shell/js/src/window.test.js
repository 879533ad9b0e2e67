import { WebviewWindow, appWindow, getAll } from './index.js';
import { installFakeHost } from '../test/fakeHost.js';

function manageRequests(host) {
  return host.requests('Window', 'manage').map((m) => m.message.data);
}

describe('WebviewWindow', () => {
  let host;
  beforeEach(() => {
    host = installFakeHost();
  });
  afterEach(() => host.uninstall());

  it('creating a window sends createWebview and notifies created', async () => {
    const w = new WebviewWindow('pixabay', { url: 'https://x.test/', width: 900, title: 'lv', center: true });
    const heard = await new Promise((resolve) => {
      w.once('lumivane://created', (e) => resolve(['created', e]));
      w.once('lumivane://error', (e) => resolve(['error', e]));
    });
    expect(heard[0]).toBe('created');
    expect(manageRequests(host)).toEqual([
      {
        label: 'pixabay',
        cmd: {
          type: 'createWebview',
          payload: { label: 'pixabay', url: 'https://x.test/', width: 900, title: 'lv', center: true },
        },
      },
    ]);
    expect(WebviewWindow.getByLabel('pixabay').label).toBe('pixabay');
  });

  it('a refused creation notifies error with the refusal text', async () => {
    const w = new WebviewWindow('main', { url: 'https://x.test/' });
    const heard = await new Promise((resolve) => {
      w.once('lumivane://created', () => resolve('created'));
      w.once('lumivane://error', (e) => resolve(e.payload));
    });
    expect(heard).toMatch(/already exists/);
  });

  it('getByLabel follows the list the shell sets', () => {
    expect(WebviewWindow.getByLabel('site')).toBeNull();
    window.__LUMIVANE__.setWindows(['main', 'site']);
    expect(WebviewWindow.getByLabel('site').label).toBe('site');
    expect(getAll().map((w) => w.label)).toEqual(['main', 'site']);
    window.__LUMIVANE__.setWindows(['main']);
    expect(WebviewWindow.getByLabel('site')).toBeNull();
  });

  it('window methods send manage requests for their label', async () => {
    const w = new WebviewWindow('site', { skip: true });
    const methods = ['setFocus', 'close', 'minimize', 'toggleMaximize', 'hide', 'show', 'startDragging'];
    for (const m of methods) await w[m]();
    expect(manageRequests(host)).toEqual(methods.map((type) => ({ label: 'site', cmd: { type } })));
  });

  it('appWindow reads the current label at each use', async () => {
    host.uninstall();
    delete window.__LUMIVANE__;
    expect(appWindow.label).toBeNull();
    host = installFakeHost({ label: 'settings', windows: ['main', 'settings'] });
    await appWindow.minimize();
    expect(manageRequests(host)).toEqual([{ label: 'settings', cmd: { type: 'minimize' } }]);
  });
});
