import { act, fireEvent, screen, waitFor } from '@testing-library/react';
import { installFakeHost } from '../../../shell/js/test/fakeHost.js';
import { capturePageOutput, renderPage, settle, tearDown } from '../testing/render.jsx';
import { getFavIconByUrl } from '../components/SiteIcon.jsx';
import { SEARCH_URL_PREFIX, SITES_INFO } from '../utils/sites.js';
import Discovery, { SEARCH_PLACEHOLDER } from './Discovery.jsx';

describe('Discover', () => {
  let host;

  const windowRequests = () =>
    host.requests('Window', 'manage').map((m) => ({ label: m.message.data.label, ...m.message.data.cmd }));
  const created = () => windowRequests().filter((r) => r.type === 'createWebview').map((r) => [r.payload.label, r.payload.url]);
  const labels = () => window.__LUMIVANE__.windows.map((w) => w.label);
  const searchBox = () => screen.getByPlaceholderText(SEARCH_PLACEHOLDER);

  async function search(text) {
    const box = searchBox();
    fireEvent.change(box, { target: { value: text } });
    fireEvent.keyPress(box, { key: 'Enter', code: 'Enter', charCode: 13 });
    await settle(host, act);
  }

  beforeEach(async () => {
    host = installFakeHost();
    capturePageOutput();
    renderPage(<Discovery />);
  });
  afterEach(() => tearDown(host));

  it('shows the nine sites in order, each with its favicon until that fails', () => {
    const tiles = [...document.querySelectorAll('.site-item')];
    expect(tiles.map((t) => t.textContent)).toEqual([
      'unsplash', 'wallhaven', 'artpaper', 'Bing', 'Abyss', 'goodfon', 'text2img', 'pexels', 'lifeofpix',
    ]);
    expect(tiles.map((t) => t.getAttribute('data-url'))).toEqual(SITES_INFO.map((s) => s.url));

    const icon = tiles[1].querySelector('img');
    expect(icon.getAttribute('src')).toBe(getFavIconByUrl(SITES_INFO[1].url));
    fireEvent.error(icon);
    expect(tiles[1].querySelector('img')).toBeNull();
    expect(tiles[1].querySelector('svg.site-icon')).not.toBeNull();
  });

  it('opens a tile in a window labelled with its name, and then only focuses it', async () => {
    fireEvent.click(document.querySelector('[data-name="Bing"] .site-name'));
    await settle(host, act);
    expect(windowRequests()).toEqual([
      {
        label: 'Bing',
        type: 'createWebview',
        payload: { label: 'Bing', url: SITES_INFO[3].url, width: 900, title: 'lv', center: true },
      },
    ]);
    expect(console.log).toHaveBeenCalledWith('createdd', SITES_INFO[3].url);

    // From the keyboard as well: the tile takes the focus, Enter or Space opens it.
    const tile = document.querySelector('[data-name="Bing"]');
    expect(tile.tabIndex).toBe(0);
    fireEvent.keyDown(tile, { key: 'Enter' });
    fireEvent.keyDown(tile, { key: 'x' });
    fireEvent.keyDown(tile, { key: ' ' });
    await settle(host, act);
    expect(windowRequests().slice(1)).toEqual([
      { label: 'Bing', type: 'setFocus' },
      { label: 'Bing', type: 'setFocus' },
    ]);
  });

  it('opens nothing for a click between the tiles', async () => {
    fireEvent.click(document.querySelector('.site-list'));
    await settle(host, act);
    expect(windowRequests()).toEqual([]);
  });

  it.each([
    ['drops the path', 'https://images.example.com/a/b?q=1#top', [['imagesexamplecom', 'https://images.example.com']]],
    ['keeps capitals', 'HTTPS://Example.COM/x', [['ExampleCOM', 'HTTPS://Example.COM']]],
    ['keeps the port', 'http://127.0.0.2:8080/pics', [['127002:8080', 'http://127.0.0.2:8080']]],
    ['opens nothing for the scheme alone', 'http://', []],
  ])('a typed address %s', async (_case, text, expected) => {
    await search(text);
    expect(created()).toEqual(expected);
    expect(labels()).toEqual(['main', ...expected.map(([label]) => label)]);
    expect(searchBox().value).toBe(text);
  });

  it('gives a host typed in other letters its own window, and a second address on a host focuses it', async () => {
    await search('https://example.com/a');
    await search('https://EXAMPLE.com/b');
    await search('https://example.com/c');
    expect(created()).toEqual([
      ['examplecom', 'https://example.com'],
      ['EXAMPLEcom', 'https://EXAMPLE.com'],
    ]);
    expect(windowRequests().at(-1)).toEqual({ label: 'examplecom', type: 'setFocus' });
  });

  it('writes a refused label to the console only', async () => {
    await search('https://user@example.com/');
    expect(created()).toEqual([['user@examplecom', 'https://user@example.com']]);
    expect(labels()).toEqual(['main']);
    expect(console.log).toHaveBeenCalledWith('error', 'invalid window label "user@examplecom"');
  });

  it('searches a keyword as typed and replaces the open search window', async () => {
    await search('red fox #1');
    expect(created()).toEqual([['unsplashsearch', `${SEARCH_URL_PREFIX}red fox #1`]]);

    await search('sea');
    await waitFor(() => expect(created()).toHaveLength(2));
    expect(windowRequests().slice(1).map((r) => r.type)).toEqual(['close', 'createWebview']);
    expect(created()[1]).toEqual(['unsplashsearch', `${SEARCH_URL_PREFIX}sea`]);
    await settle(host, act);
    expect(labels()).toEqual(['main', 'unsplashsearch']);
  });

  it('acts on Enter only, and never on an empty box', async () => {
    const box = searchBox();
    fireEvent.change(box, { target: { value: 'cats' } });
    fireEvent.keyPress(box, { key: 'a', code: 'KeyA', charCode: 97 });
    fireEvent.change(box, { target: { value: '' } });
    fireEvent.keyPress(box, { key: 'Enter', code: 'Enter', charCode: 13 });
    await settle(host, act);
    expect(windowRequests()).toEqual([]);
  });
});
