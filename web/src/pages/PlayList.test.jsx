import { act, fireEvent } from '@testing-library/react';
import { convertFileSrc } from '@lumivane/api';
import { installFakeHost } from '../../../shell/js/test/fakeHost.js';
import { fileHandlers } from '../testing/fakeFiles.js';
import { capturePageOutput, renderPage, resetEngine, settle, tearDown } from '../testing/render.jsx';
import { SettingStorage } from '../utils/SettingStorage.js';
import { IMGS_KEY, lvUtils } from '../utils/lvUtils.js';
import PlayList, { thumbnailPathOf } from './PlayList.jsx';

const DIR = '/home/u/Walls';
const pic = (name) => ({ path: `${DIR}/${name}`, name });
const LISTING = [
  pic('A.JPG'),
  pic('b.png'),
  { path: `${DIR}/thumbnail`, name: 'thumbnail', children: [] },
  pic('d.gif'),
  pic('c.jpeg'),
  pic('e.jpg.txt'),
];
const SHOWN = [pic('c.jpeg'), pic('b.png'), pic('A.JPG')];
const OLD_LIST = [pic('old.jpg')];

describe('Gallery', () => {
  let host;
  let files;
  let failRemoves;
  let listing;
  let setAnswer;

  const tiles = () => [...document.querySelectorAll('.lv-image img')];
  const overlayShown = () => document.querySelector('#loading .loading-container') !== null;

  // The folder in use is DIR unless given; an empty one stands for a store not loaded yet.
  async function showGallery(folder = DIR) {
    SettingStorage.pictureFolder = folder;
    host = installFakeHost({
      handlers: {
        ...fileHandlers(files, { failRemoves }),
        'Fs.readDir': (m) => listing(m.path),
        update_wallpaper: (args) => setAnswer(args.url),
      },
    });
    renderPage(<PlayList />);
    await settle(host, act);
  }

  beforeEach(() => {
    document.body.innerHTML = '<div id="loading"></div>';
    localStorage.clear();
    resetEngine(lvUtils, OLD_LIST);
    files = {};
    failRemoves = [];
    listing = () => LISTING;
    setAnswer = () => true;
    capturePageOutput();
  });
  afterEach(() => tearDown(host));

  it('shows the pictures newest first and makes them the rotation list', async () => {
    await showGallery();
    expect(host.requests('Fs', 'readDir').map((m) => m.message)).toEqual([{ cmd: 'readDir', path: DIR, options: {} }]);
    expect(tiles().map((img) => img.getAttribute('src'))).toEqual(
      SHOWN.map((p) => convertFileSrc(`${DIR}/thumbnail/${p.name}`)),
    );
    expect(lvUtils.IMG_CACHE).toEqual(SHOWN);
    expect(localStorage.getItem(IMGS_KEY)).toBe(JSON.stringify(SHOWN));
    expect(tiles()[0].getAttribute('title')).toBe('设为壁纸');
    expect(tiles()[0].getAttribute('loading')).toBe('lazy');
    expect(window.alert).not.toHaveBeenCalled();
  });

  it('asks for a folder when there is no folder in use (the settings not read yet, or chosen empty)', async () => {
    await showGallery('');
    expect(window.alert).toHaveBeenCalledWith('请先在设置中选择图片保存位置');
    expect(host.requests('Fs', 'readDir')).toEqual([]);
    expect(lvUtils.IMG_CACHE).toEqual(OLD_LIST);
  });

  it('empties the rotation list for a folder without pictures and says so', async () => {
    listing = () => [pic('notes.txt')];
    await showGallery();
    expect(window.alert).toHaveBeenCalledWith('暂无壁纸，快去冲浪下载吧');
    expect(lvUtils.IMG_CACHE).toEqual([]);
    expect(localStorage.getItem(IMGS_KEY)).toBe('[]');
  });

  it('keeps the rotation list and shows nothing when the folder cannot be listed', async () => {
    listing = () => {
      throw 'No such file or directory';
    };
    await showGallery();
    expect(console.error).toHaveBeenCalledWith('list picture folder error', 'No such file or directory');
    expect(window.alert).not.toHaveBeenCalled();
    expect(tiles()).toEqual([]);
    expect(lvUtils.IMG_CACHE).toEqual(OLD_LIST);
  });

  it('shows the picture itself when its thumbnail fails to load, and nothing more after', async () => {
    await showGallery();
    const img = tiles()[0];
    fireEvent.error(img);
    expect(img.getAttribute('src')).toBe(convertFileSrc(SHOWN[0].path));
    fireEvent.error(img);
    expect(img.getAttribute('src')).toBe(convertFileSrc(SHOWN[0].path));
  });

  describe('a click', () => {
    it('sets the picture under the overlay and makes it current once the host answers true', async () => {
      await showGallery();
      fireEvent.click(tiles()[1]);
      expect(overlayShown()).toBe(true);
      await settle(host, act);
      expect(host.messages.filter((m) => m.cmd === 'update_wallpaper').map((m) => m.url)).toEqual([SHOWN[1].path]);
      expect(lvUtils.currentImgPath).toBe(SHOWN[1].path);
      expect(overlayShown()).toBe(false);
      expect(window.alert).not.toHaveBeenCalled();
    });

    it.each([
      ['false', () => false, 'update wallpaper error'],
      ['a refusal', () => { throw 'invalid args `url` for command `update_wallpaper`'; }, 'invalid args `url` for command `update_wallpaper`'],
    ])('answered with %s shows a message and keeps the current picture', async (_case, answer, text) => {
      await showGallery();
      lvUtils.current = SHOWN[2].path;
      setAnswer = answer;
      fireEvent.click(tiles()[0]);
      await settle(host, act);
      expect(window.alert).toHaveBeenCalledWith(text);
      expect(lvUtils.currentImgPath).toBe(SHOWN[2].path);
      expect(overlayShown()).toBe(false);
    });
  });

  describe('the bin', () => {
    const picture = SHOWN[0].path;
    const thumbnail = `${DIR}/thumbnail/${SHOWN[0].name}`;

    // Files before, failing removals, removals asked for, message boxes, whether the tile is back.
    it.each([
      ['both removals succeed', [picture, thumbnail], [], [picture, thumbnail], [], false],
      ['there is no thumbnail', [picture], [], [picture, thumbnail], [], false],
      ['the picture removal fails', [picture, thumbnail], [picture], [picture], [`"remove failed: ${picture}"`], true],
      ['only the thumbnail removal fails', [picture, thumbnail], [thumbnail], [picture, thumbnail],
        [`"remove failed: ${thumbnail}"`], false],
      ['the picture is already gone', [thumbnail], [], [picture], [`"remove failed: ${picture}"`], true],
    ])('when %s', async (_case, existing, failing, asked, messages, back) => {
      for (const path of existing) files[path] = 'x';
      failRemoves.push(...failing);
      await showGallery();

      fireEvent.click(document.querySelector('.lv-image-remove'));
      expect(tiles()).toHaveLength(2);
      await settle(host, act);

      expect(host.requests('Fs', 'removeFile').map((m) => m.message.path)).toEqual(asked);
      expect(window.alert.mock.calls.map((c) => c[0])).toEqual(messages);
      expect(tiles()).toHaveLength(back ? 3 : 2);
      // A picture that stays keeps its thumbnail.
      if (back) expect(Object.keys(files)).toEqual(existing);
      expect(lvUtils.IMG_CACHE).toEqual(SHOWN);
    });

    it('shows a Windows error path in JSON form', async () => {
      failRemoves.push(picture);
      await showGallery();
      host.uninstall();
      host = installFakeHost({ handlers: { 'Fs.removeFile': () => { throw 'cannot remove C:\\Walls\\a.jpg'; } } });
      fireEvent.click(document.querySelector('.lv-image-remove'));
      await settle(host, act);
      expect(window.alert).toHaveBeenCalledWith('"cannot remove C:\\\\Walls\\\\a.jpg"');
    });
  });

  describe('at 10,000 pictures', () => {
    const many = Array.from({ length: 10000 }, (_, i) => pic(`${1700000000000 + i}.jpg`));
    const shownNames = () => tiles().map((img) => img.getAttribute('src').split('%2F').pop());

    it('makes only the tiles around the view, 16:9 high, with the address set after lazy loading', async () => {
      listing = () => many;
      await showGallery();
      // The test document is the window's 1024 px wide and 768 px high: rows of 3 tiles
      // 188.25 px high; the view's 4 rows and 3 spare ones below.
      expect(shownNames()).toEqual(many.slice(-21).reverse().map((p) => p.name));
      expect(document.querySelector('.playlist-grid').style.gridAutoRows).toBe('188.25px');
      expect(document.querySelector('.playlist-window').style.height).toBe(`${3334 * 198.25 - 10}px`);
      const attributes = [...tiles()[0].attributes].map((a) => a.name);
      expect(attributes.indexOf('loading')).toBeLessThan(attributes.indexOf('src'));
      expect(lvUtils.IMG_CACHE).toHaveLength(10000);
    });

    it('makes the tiles of the view it is scrolled to', async () => {
      listing = () => many;
      await showGallery();
      const grid = document.querySelector('.playlist-window');
      // 5,000 px down: row 25 is at the top of the view; three spare rows above it.
      vi.spyOn(grid, 'getBoundingClientRect').mockReturnValue({ top: -5000, bottom: 0, height: 0 });
      act(() => {
        window.dispatchEvent(new Event('scroll'));
      });
      const first = 22 * 3;
      expect(shownNames()[0]).toBe(many[9999 - first].name);
      expect(document.querySelector('.playlist-grid').style.transform).toBe(`translateY(${22 * 198.25}px)`);
    });

    it('closes up behind a removed tile and brings it back when its removal fails', async () => {
      listing = () => many;
      failRemoves.push(many[9999].path);
      await showGallery();
      fireEvent.click(document.querySelector('.lv-image-remove'));
      expect(shownNames()).toEqual(many.slice(-22, -1).reverse().map((p) => p.name));
      await settle(host, act);
      expect(window.alert).toHaveBeenCalledWith(`"remove failed: ${many[9999].path}"`);
      expect(shownNames()[0]).toBe(many[9999].name);
    });
  });
});

describe('thumbnail paths', () => {
  afterEach(() => vi.restoreAllMocks());

  it.each([
    ['Linux', 'X11; Linux x86_64', '/home/u/Walls', '/home/u/Walls/a.jpg', '/home/u/Walls/thumbnail/a.jpg'],
    ['Linux, folder ending in a slash', 'X11; Linux x86_64', '/home/u/Walls/', '/home/u/Walls/a.jpg', '/home/u/Walls/thumbnail/a.jpg'],
    ['Linux, root folder', 'X11; Linux x86_64', '/', '/a.jpg', '/thumbnail/a.jpg'],
    ['Windows', 'Windows NT 10.0; Win64; x64', 'D:\\Walls', 'D:\\Walls\\a.jpg', 'D:\\Walls\\thumbnail\\a.jpg'],
    ['Windows, drive root', 'Windows NT 10.0', 'D:\\', 'D:\\a.jpg', 'D:\\thumbnail\\a.jpg'],
    ['Windows, network share', 'windows nt 10.0', '\\\\srv\\walls', '\\\\srv\\walls\\a.jpg', '\\\\srv\\walls\\thumbnail\\a.jpg'],
  ])('%s', (_case, agent, folder, path, expected) => {
    vi.spyOn(navigator, 'userAgent', 'get').mockReturnValue(`Mozilla/5.0 (${agent}) AppleWebKit/605.1.15`);
    expect(thumbnailPathOf(path, folder)).toBe(expected);
  });
});
