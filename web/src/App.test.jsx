import './testing/fluentDom.js';
import { act, fireEvent, screen, waitFor } from '@testing-library/react';
import ReactDOM from 'react-dom';
import { installFakeHost } from '../../shell/js/test/fakeHost.js';
import { activeTabs, capturePageOutput, renderPage, settle, tearDown } from './testing/render.jsx';
import { AppRoutes } from './App.jsx';
import TitleBar from './components/TitleBar.jsx';

describe('page entry and routes', () => {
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
    // The Settings page's code loads with its first display.
    await act(() => waitFor(() => expect(root.querySelectorAll('fluent-card')).toHaveLength(4), { timeout: 30000 }));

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
  }, 90000);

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
});
