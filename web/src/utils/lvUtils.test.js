import { installFakeHost } from '../../../shell/js/test/fakeHost.js';
import { settingsHandlers } from '../testing/fakeSettings.js';
import { Storage } from './SettingStorage.js';
import { IMGS_KEY, LVUtils } from './lvUtils.js';

const entry = (name) => ({ path: `/pics/${name}`, name });
const A = entry('a.jpg');
const B = entry('b.png');
const C = entry('c.jpeg');
const D = entry('d.jpg');

describe('rotation engine', () => {
  let host;

  // The paths the engine asked the host to set, in order.
  const requested = () => host.messages.filter((m) => m.cmd === 'update_wallpaper').map((m) => m.url);

  async function engine({ list, current = null, last = null, appconf } = {}) {
    const file = { settings: appconf === undefined ? {} : JSON.parse(appconf) };
    host = installFakeHost({ handlers: { ...settingsHandlers(file), update_wallpaper: () => true } });
    const settings = new Storage();
    await settings.loaded;
    const lv = new LVUtils(settings);
    if (list) lv.imgCache = list;
    lv.current = current;
    lv.lastImgPath = last;
    return lv;
  }

  beforeEach(() => {
    localStorage.clear();
    vi.spyOn(console, 'log').mockImplementation(() => {});
    vi.spyOn(console, 'error').mockImplementation(() => {});
  });
  afterEach(() => {
    host.uninstall();
    vi.useRealTimers();
    vi.restoreAllMocks();
  });

  describe('the stored list', () => {
    it.each([
      ['absent', null, []],
      ['a list', JSON.stringify([A, B]), [A, B]],
      ['an empty list', '[]', []],
    ])('loads %s', async (_what, stored, expected) => {
      if (stored !== null) localStorage.setItem(IMGS_KEY, stored);
      const lv = await engine();
      expect(lv.IMG_CACHE).toEqual(expected);
      expect(lv.localImagesStr).toBe(stored);
      expect(console.error).not.toHaveBeenCalled();
    });

    it.each([['{"path":"/pics/a.jpg"}'], ['[broken'], ['"a.jpg"']])('starts empty and says so when it is %j', async (stored) => {
      localStorage.setItem(IMGS_KEY, stored);
      const lv = await engine();
      expect(lv.IMG_CACHE).toEqual([]);
      expect(console.error).toHaveBeenCalledTimes(1);
      expect(localStorage.getItem(IMGS_KEY)).toBe(stored);
    });

    it('stores a replaced list only when its text changed, and refuses a value that is no list', async () => {
      localStorage.setItem(IMGS_KEY, JSON.stringify([A, B]));
      const lv = await engine();
      const setItem = vi.spyOn(window.Storage.prototype, 'setItem');

      lv.IMG_CACHE = [{ ...A }, { ...B }];
      expect(setItem).not.toHaveBeenCalled();

      lv.IMG_CACHE = { path: '/pics/x.jpg' };
      expect(console.error).toHaveBeenCalledWith('Invalid IMG_CACHE value', { path: '/pics/x.jpg' });
      expect(lv.IMG_CACHE).toEqual([A, B]);

      lv.IMG_CACHE = [C];
      expect(localStorage.getItem(IMGS_KEY)).toBe(JSON.stringify([C]));
      lv.IMG_CACHE = [];
      expect(localStorage.getItem(IMGS_KEY)).toBe('[]');
      expect(setItem).toHaveBeenCalledTimes(2);
    });
  });

  describe('next in list order', () => {
    it.each([
      ['no current picture', [A, B, C], null, B.path],
      ['a current picture not in the list', [A, B, C], '/else/x.jpg', B.path],
      ['the first entry', [A, B, C], A.path, B.path],
      ['the middle entry', [A, B, C], B.path, C.path],
      ['the last entry', [A, B, C], C.path, A.path],
      ['one picture, current not in the list', [A], '/else/x.jpg', A.path],
      ['one picture, current', [A], A.path, A.path],
    ])('from %s', async (_case, list, current, expected) => {
      const lv = await engine({ list, current });
      lv.nextWallPaper();
      expect(requested()).toEqual([expected]);
      expect(lv.currentImgPath).toBe(current);
    });

    it('sends nothing for an empty list', async () => {
      const lv = await engine({ list: [], current: A.path });
      lv.nextWallPaper();
      lv.prevWallPaper();
      expect(requested()).toEqual([]);
    });

    it('asks for the same entry twice until the host reports the change', async () => {
      const lv = await engine({ list: [A, B, C], current: A.path });
      lv.nextWallPaper();
      lv.nextWallPaper();
      expect(requested()).toEqual([B.path, B.path]);
    });
  });

  describe('next in random order', () => {
    // Share of each entry over an even grid of draws in [0, 1).
    async function shares(list, current) {
      const lv = await engine({ list, current });
      lv.randomSequence = true;
      const steps = 1200;
      for (let i = 0; i < steps; i += 1) {
        vi.spyOn(Math, 'random').mockReturnValueOnce((i + 0.5) / steps);
        lv.nextWallPaper();
      }
      const count = {};
      for (const path of requested()) {
        const k = list.findIndex((e) => e.path === path);
        count[k] = (count[k] || 0) + 1 / steps;
      }
      return count;
    }

    it.each([
      ['three pictures from entry 2', [A, B, C], C.path, { 0: 1 / 4, 1: 3 / 4 }],
      ['three pictures from entry 1', [A, B, C], B.path, { 0: 3 / 4, 2: 1 / 4 }],
      ['three pictures from entry 0', [A, B, C], A.path, { 0: 1 / 4, 1: 1 / 2, 2: 1 / 4 }],
      ['three pictures from outside the list', [A, B, C], '/else/x.jpg', { 0: 1 / 4, 1: 1 / 2, 2: 1 / 4 }],
      ['four pictures from entry 3', [A, B, C, D], D.path, { 0: 1 / 6, 1: 1 / 3, 2: 1 / 2 }],
      ['two pictures from entry 1', [A, B], B.path, { 0: 1 }],
      ['two pictures from entry 0', [A, B], A.path, { 0: 1 / 2, 1: 1 / 2 }],
      ['one picture', [A], A.path, { 0: 1 }],
    ])('%s', async (_case, list, current, expected) => {
      const count = await shares(list, current);
      expect(Object.keys(count).sort()).toEqual(Object.keys(expected).sort());
      for (const [k, share] of Object.entries(expected)) expect(count[k]).toBeCloseTo(share, 6);
    });

    it('rounds a draw exactly half way up', async () => {
      const lv = await engine({ list: [A, B, C], current: A.path });
      lv.randomSequence = true;
      vi.spyOn(Math, 'random').mockReturnValue(0.25);
      lv.nextWallPaper();
      expect(requested()).toEqual([B.path]);
    });
  });

  describe('previous', () => {
    it.each([
      ['the first entry', [A, B, C], A.path, C.path],
      ['the middle entry', [A, B, C], B.path, A.path],
      ['a picture not in the list', [A, B, C], '/else/x.jpg', C.path],
      ['no current picture', [A, B, C], null, C.path],
    ])('without a remembered picture, from %s', async (_case, list, current, expected) => {
      const lv = await engine({ list, current });
      lv.prevWallPaper();
      expect(requested()).toEqual([expected]);
    });

    it('asks for the remembered picture, and for nothing once it has left the list', async () => {
      const lv = await engine({ list: [A, B, C], current: C.path, last: A.path });
      lv.randomSequence = true;
      lv.prevWallPaper();
      expect(requested()).toEqual([A.path]);

      lv.IMG_CACHE = [B, C];
      lv.prevWallPaper();
      expect(requested()).toEqual([A.path]);
    });

    it('switches between the last two pictures as the host reports each change', async () => {
      const lv = await engine({ list: [A, B, C] });
      lv.currentImgPath = A.path;
      lv.currentImgPath = C.path;
      lv.prevWallPaper();
      lv.currentImgPath = A.path; // the host's report
      lv.prevWallPaper();
      expect(requested()).toEqual([A.path, C.path]);
    });

    it('asks for the current picture again after the current path was recorded twice', async () => {
      const lv = await engine({ list: [A, B, C] });
      lv.currentImgPath = B.path;
      lv.currentImgPath = B.path;
      expect(lv.lastImgPath).toBe(B.path);
      lv.prevWallPaper();
      expect(requested()).toEqual([B.path]);
    });
  });

  it('writes a refused request to the error console', async () => {
    const lv = await engine({ list: [A, B] });
    host.uninstall();
    host = installFakeHost({ handlers: { update_wallpaper: () => { throw 'invalid args `url`'; } } });
    lv.nextWallPaper();
    await host.settle();
    expect(console.error).toHaveBeenCalledWith('invalid args `url`');
  });

  describe('timer', () => {
    const MINUTE = 60 * 1000;

    it.each([
      ['"5"', '{"loopcycle":"5"}', 5],
      ['"30"', '{"loopcycle":"30"}', 30],
      ['"60"', '{"loopcycle":"60"}', 60],
      ['no setting', '{}', 15],
      ['an empty setting', '{"loopcycle":""}', 15],
      ['no settings file', undefined, 15],
      ['a setting of "0"', '{"loopcycle":"0"}', 15],
    ])('steps every interval of %s, the first one interval after the start', async (_case, appconf, minutes) => {
      const lv = await engine({ list: [A, B, C], current: A.path, appconf });
      vi.useFakeTimers();
      lv.startPlayList();
      vi.advanceTimersByTime(minutes * MINUTE - 1);
      expect(requested()).toEqual([]);
      vi.advanceTimersByTime(1);
      expect(requested()).toEqual([B.path]);
      vi.advanceTimersByTime(minutes * MINUTE);
      expect(requested()).toHaveLength(2);
    });

    it('keeps its interval until started again', async () => {
      const lv = await engine({ list: [A, B], appconf: '{"loopcycle":"5"}' });
      vi.useFakeTimers();
      lv.startPlayList();
      await lv.settings.set('loopcycle', '60');
      vi.advanceTimersByTime(10 * MINUTE);
      expect(requested()).toHaveLength(2);

      lv.stopPlayList();
      lv.startPlayList();
      vi.advanceTimersByTime(59 * MINUTE);
      expect(requested()).toHaveLength(2);
      vi.advanceTimersByTime(MINUTE);
      expect(requested()).toHaveLength(3);
    });

    it('runs one timer however often it is started, and none once stopped', async () => {
      const lv = await engine({ list: [A, B] });
      vi.useFakeTimers();
      lv.startPlayList();
      lv.startPlayList();
      expect(vi.getTimerCount()).toBe(1);
      lv.stopPlayList();
      lv.stopPlayList();
      expect(vi.getTimerCount()).toBe(0);
    });

    it('waits for the settings file before its first start, and not after a stop', async () => {
      const answerReads = [];
      host = installFakeHost({
        handlers: { read_settings: () => new Promise((r) => answerReads.push(r)), update_wallpaper: () => true },
      });
      const lv = new LVUtils(new Storage());
      lv.imgCache = [A, B];
      const stopped = new LVUtils(new Storage());
      vi.useFakeTimers();

      lv.startPlayList();
      stopped.startPlayList();
      stopped.stopPlayList();
      expect(vi.getTimerCount()).toBe(0);

      await host.settle();
      answerReads.forEach((answer) => answer({ settings: { loopcycle: '5' }, error: null, picture_folder: '/p' }));
      await Promise.all([lv.settings.loaded, stopped.settings.loaded]);
      expect(vi.getTimerCount()).toBe(1);
      vi.advanceTimersByTime(5 * MINUTE);
      expect(requested()).toEqual([B.path]);
    });
  });
});
