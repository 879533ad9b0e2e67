import { fireEvent, render } from '@testing-library/react';
import { installFakeHost } from '../../../shell/js/test/fakeHost.js';
import { tearDown } from '../testing/render.jsx';
import TitleBar from './TitleBar.jsx';

describe('title bar', () => {
  let host;

  beforeEach(() => {
    host = installFakeHost();
  });
  afterEach(() => tearDown(host));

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
});
