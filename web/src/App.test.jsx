import './testing/fluentDom.js';
import { act, fireEvent, render, screen } from '@testing-library/react';
import ReactDOM from 'react-dom';
import { installFakeHost } from '../../shell/js/test/fakeHost.js';
import { capturePageOutput, renderPage, settle, tearDown } from './testing/render.jsx';
import { AppRoutes } from './App.jsx';
import Layout, { isTabActive } from './Layout.jsx';
import TitleBar from './components/TitleBar.jsx';
import Loading from './components/Loading.jsx';

const activeTabs = () => [...document.querySelectorAll('.link-item[aria-current="page"]')].map((a) => a.textContent);

describe('frame', () => {
  let host;

  beforeEach(() => {
    document.body.innerHTML = '<div id="root"></div><div id="loading"></div>';
    host = installFakeHost({ handlers: { get_wallpaper: () => '', 'plugin:autostart|is_enabled': () => false } });
    capturePageOutput();
  });
  afterEach(() => tearDown(host));

  it('starts on Discover under the title bar, switches pages by tab, and opens no context menu', async () => {
    window.history.pushState({}, '', '/');
    await act(async () => {
      await import('./index.jsx');
    });
    await settle(host, act);
    const root = document.getElementById('root');
    expect(root.querySelector('.titlebar')).not.toBeNull();
    expect(activeTabs()).toEqual(['发现']);
    expect(root.querySelector('.site-list')).not.toBeNull();
    expect(root.querySelector('.player-bar')).not.toBeNull();

    fireEvent.click(screen.getByText('设置'));
    await settle(host, act);
    expect(window.location.pathname).toBe('/setting');
    expect(activeTabs()).toEqual(['设置']);
    expect(root.querySelectorAll('fluent-card')).toHaveLength(4);

    fireEvent.click(screen.getByText('图库'));
    await settle(host, act);
    expect(activeTabs()).toEqual(['图库']);
    expect(window.alert).toHaveBeenCalledWith('请先在设置中选择图片保存位置');

    const menu = new MouseEvent('contextmenu', { bubbles: true, cancelable: true });
    root.querySelector('.player-bar').dispatchEvent(menu);
    expect(menu.defaultPrevented).toBe(true);
    // The entry rendered outside Testing Library; take it down so the next test starts clean.
    act(() => {
      ReactDOM.unmountComponentAtNode(root);
    });
    // Loading the whole page code with the Fluent elements takes a few seconds under a busy run.
  }, 30000);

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

  it('shows no tabs, page or player bar on a path no route takes', () => {
    renderPage(
      <>
        <TitleBar />
        <AppRoutes />
      </>,
      { path: '/elsewhere' },
    );
    expect(document.querySelector('.titlebar')).not.toBeNull();
    expect(document.querySelector('.page-container')).toBeNull();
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

  it('sends the title bar buttons to the page’s own window, flipping the icon on its own click only', async () => {
    render(<TitleBar />);
    const bar = document.querySelector('.titlebar');
    expect(bar.hasAttribute('data-drag-region')).toBe(true);
    expect([...bar.querySelectorAll('[data-drag-region]')]).toEqual([]);

    const maximize = document.getElementById('titlebar-maximize');
    const icon = () => maximize.innerHTML;
    const restored = icon();
    fireEvent.click(document.getElementById('titlebar-minimize'));
    fireEvent.click(maximize);
    const maximized = icon();
    fireEvent.click(document.getElementById('titlebar-close'));
    await host.settle();

    expect(maximized).not.toBe(restored);
    expect(host.requests('Window', 'manage').map((m) => [m.message.data.label, m.message.data.cmd.type])).toEqual([
      ['main', 'minimize'],
      ['main', 'toggleMaximize'],
      ['main', 'hide'],
    ]);
    fireEvent.click(maximize);
    expect(icon()).toBe(restored);
  });

  it('shows one loading overlay at most, and hides without an earlier show', () => {
    const overlays = () => document.querySelectorAll('#loading .loading-container .lds-roller > div').length;
    Loading.hide();
    expect(overlays()).toBe(0);
    Loading.show();
    Loading.show();
    expect(overlays()).toBe(8);
    Loading.hide();
    expect(document.getElementById('loading').innerHTML).toBe('');
  });
});
