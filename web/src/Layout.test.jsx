import { act } from '@testing-library/react';
import { installFakeHost } from '../../shell/js/test/fakeHost.js';
import { activeTabs, capturePageOutput, renderPage, settle, tearDown } from './testing/render.jsx';
import { AppRoutes } from './App.jsx';
import Layout, { isTabActive } from './Layout.jsx';

describe('layout', () => {
  let host;

  beforeEach(() => {
    host = installFakeHost({ handlers: { get_wallpaper: () => '', 'plugin:autostart|is_enabled': () => false } });
    capturePageOutput();
  });
  afterEach(() => tearDown(host));

  it.each([
    ['/', ['发现']],
    ['/playlist', ['图库']],
    ['/PlayList', ['图库']],
    ['/setting', ['设置']],
  ])('on %s the active tab is %j', async (path, active) => {
    renderPage(<AppRoutes />, { path });
    await settle(host, act);
    expect(activeTabs()).toEqual(active);
    for (const a of document.querySelectorAll('.link-item')) {
      expect(a.style.background).toBe(active.includes(a.textContent) ? 'rgb(212, 212, 212)' : 'rgb(245, 245, 245)');
    }
  });

  it.each([
    ['/', '/', true],
    ['/', '/playlist', false],
    ['/playlist', '/playlist/2', true],
    ['/playlist', '/PLAYLIST', true],
    ['/playlist', '/playlists', false],
    ['/setting', '/', false],
  ])('tab %s on %s is active: %s', (tab, current, expected) => {
    expect(isTabActive(tab, current)).toBe(expected);
  });

  it('lays out tabs, page and player bar in order', async () => {
    renderPage(<Layout />);
    await settle(host, act);
    const container = document.querySelector('.page-container');
    expect([...container.children].map((c) => c.className)).toEqual(['header-container', 'body-container', 'player-bar']);
    expect(container.querySelector('main').className).toBe('body-container');
  });
});
