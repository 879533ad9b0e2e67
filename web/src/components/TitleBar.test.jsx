import { act, fireEvent, render, screen } from '@testing-library/react';
import { installFakeHost } from '../../../shell/js/test/fakeHost.js';
import { settle, tearDown } from '../testing/render.jsx';
import TitleBar from './TitleBar.jsx';

describe('title bar', () => {
  let host;

  beforeEach(() => {
    host = installFakeHost({ windows: ['main', 'site'] });
  });
  afterEach(() => tearDown(host));

  const sent = () => host.requests('Window', 'manage').map((m) => [m.message.data.label, m.message.data.cmd.type]);
  const maximizeButton = () => document.getElementById('titlebar-maximize');
  const shows = () => maximizeButton().getAttribute('aria-label');

  it('sends its buttons to the page’s own window, by click, Enter or Space, and never drags from them', async () => {
    render(<TitleBar />);
    await settle(host, act);
    const bar = document.querySelector('.titlebar');
    expect(bar.hasAttribute('data-drag-region')).toBe(true);
    expect([...bar.querySelectorAll('[data-drag-region]')]).toEqual([]);
    for (const button of bar.querySelectorAll('.titlebar-button')) expect(button.tabIndex).toBe(0);

    fireEvent.click(screen.getByRole('button', { name: 'minimize' }));
    fireEvent.keyDown(screen.getByRole('button', { name: 'maximize' }), { key: 'Enter' });
    fireEvent.keyDown(screen.getByRole('button', { name: 'close' }), { key: ' ' });
    fireEvent.keyDown(screen.getByRole('button', { name: 'close' }), { key: 'a' });
    await settle(host, act);
    expect(sent().filter(([, type]) => type !== 'isMaximized')).toEqual([
      ['main', 'minimize'],
      ['main', 'toggleMaximize'],
      ['main', 'hide'],
    ]);
  });

  it('shows the window’s real state, whatever changed it', async () => {
    host.setMaximized('main', true);
    render(<TitleBar />);
    await settle(host, act);
    expect(shows()).toBe('restore');

    // Its own click restores the window; the icon follows the window's notice.
    fireEvent.click(maximizeButton());
    await settle(host, act);
    expect(shows()).toBe('maximize');

    // The window manager maximises it (a double click on the bar, a key, a drag to the top).
    act(() => host.setMaximized('main', true));
    expect(shows()).toBe('restore');
    // Another window's state is not this one's.
    act(() => host.setMaximized('site', false));
    act(() => host.setMaximized('site', true));
    expect(shows()).toBe('restore');

    // So the next click does what the icon shows: it restores.
    fireEvent.click(maximizeButton());
    await settle(host, act);
    expect(shows()).toBe('maximize');
    expect(sent().filter(([, type]) => type === 'toggleMaximize')).toHaveLength(2);
  });
});
