import { act, cleanup, fireEvent, screen } from '@testing-library/react';
import { convertFileSrc } from '@lumivane/api';
import { installFakeHost } from '../../../shell/js/test/fakeHost.js';
import { capturePageOutput, renderPage, resetEngine, settle, tearDown } from '../testing/render.jsx';
import { lvUtils } from '../utils/lvUtils.js';
import { previewOf } from '../store/lvUrl.js';
import { thumbnailOf } from '../utils/path.js';
import Footer, { PLAYSEQUENCE_KEY, PLAYSTATUS_KEY } from './Footer.jsx';

const A = { path: '/pics/a.jpg', name: 'a.jpg' };
const B = { path: '/pics/b b.jpg', name: 'b b.jpg' };
const C = { path: '/pics/c.png', name: 'c.png' };
// No interval is stored in these tests: the rotation steps every 15 minutes.
const INTERVAL = 15 * 60 * 1000;

describe('player bar', () => {
  let host;
  let wallpaper;

  const requested = () => host.messages.filter((m) => m.cmd === 'update_wallpaper').map((m) => m.url);
  const preview = () => document.querySelector('.player-preview img');
  const thumbnailSrc = (path) => convertFileSrc(thumbnailOf(path));

  async function showBar(stored = {}) {
    for (const [key, value] of Object.entries(stored)) localStorage.setItem(key, value);
    host = installFakeHost({ handlers: { get_wallpaper: () => wallpaper(), update_wallpaper: () => true } });
    renderPage(<Footer />);
    await settle(host, act);
  }

  beforeEach(() => {
    localStorage.clear();
    wallpaper = () => '';
    resetEngine(lvUtils, [A, B, C]);
    vi.useFakeTimers();
    capturePageOutput();
  });
  afterEach(() => {
    lvUtils.stopPlayList();
    vi.useRealTimers();
    tearDown(host);
  });

  it('starts paused, in list order, with the placeholder, when nothing is stored', async () => {
    await showBar();
    expect(screen.getByRole('button', { name: 'play' })).toBeTruthy();
    expect(screen.getByRole('button', { name: 'list order' })).toBeTruthy();
    expect(preview()).toBeNull();
    expect(document.querySelector('.player-preview svg')).not.toBeNull();
    expect(lvUtils.randomSequence).toBe(false);
    vi.advanceTimersByTime(INTERVAL);
    expect(requested()).toEqual([]);
  });

  it.each([
    ['"true"', 'true', 1, 'pause'],
    ['"false"', 'false', 0, 'play'],
    ['"TRUE"', 'TRUE', 0, 'play'],
  ])('with the stored play state %s makes %i steps in an interval', async (_case, stored, steps, shown) => {
    await showBar({ [PLAYSTATUS_KEY]: stored });
    expect(screen.getByRole('button', { name: shown })).toBeTruthy();
    vi.advanceTimersByTime(INTERVAL);
    expect(requested()).toHaveLength(steps);
  });

  it.each([
    [['play'], 1, 'true'],
    [['play', 'pause', 'play'], 1, 'true'],
    [['play', 'pause'], 0, 'false'],
    [['play', 'pause', 'play', 'pause'], 0, 'false'],
  ])('after pressing %j makes %i steps in an interval', async (presses, steps, stored) => {
    await showBar();
    for (const name of presses) fireEvent.click(screen.getByRole('button', { name }));
    expect(localStorage.getItem(PLAYSTATUS_KEY)).toBe(stored);
    vi.advanceTimersByTime(INTERVAL);
    expect(requested()).toHaveLength(steps);
    vi.advanceTimersByTime(INTERVAL);
    expect(requested()).toHaveLength(2 * steps);
  });

  it('steps every 15 minutes while playing with no interval stored', async () => {
    lvUtils.current = A.path;
    await showBar({ [PLAYSTATUS_KEY]: 'true' });
    vi.advanceTimersByTime(INTERVAL);
    expect(requested()).toEqual([B.path]);
  });

  it('switches, stores and applies the order at once', async () => {
    await showBar({ [PLAYSEQUENCE_KEY]: 'random' });
    expect(lvUtils.randomSequence).toBe(true);

    lvUtils.current = A.path;
    fireEvent.click(screen.getByRole('button', { name: 'random order' }));
    expect(localStorage.getItem(PLAYSEQUENCE_KEY)).toBe('default');
    expect(lvUtils.randomSequence).toBe(false);
    fireEvent.click(screen.getByRole('button', { name: 'next' }));
    expect(requested()).toEqual([B.path]);

    fireEvent.click(screen.getByRole('button', { name: 'list order' }));
    expect(localStorage.getItem(PLAYSEQUENCE_KEY)).toBe('random');
    vi.spyOn(Math, 'random').mockReturnValue(0.9);
    fireEvent.click(screen.getByRole('button', { name: 'next' }));
    expect(requested()).toEqual([B.path, C.path]);
  });

  it('takes the keyboard: every button in Tab order, pressed with Enter or Space', async () => {
    lvUtils.current = A.path;
    await showBar();
    const buttons = screen.getAllByRole('button');
    expect(buttons.map((b) => [b.getAttribute('aria-label'), b.tabIndex])).toEqual([
      ['previous', 0],
      ['play', 0],
      ['next', 0],
      ['list order', 0],
    ]);
    fireEvent.keyDown(screen.getByRole('button', { name: 'next' }), { key: 'Enter' });
    expect(requested()).toEqual([B.path]);
    fireEvent.keyDown(screen.getByRole('button', { name: 'play' }), { key: ' ' });
    expect(localStorage.getItem(PLAYSTATUS_KEY)).toBe('true');
    fireEvent.keyDown(screen.getByRole('button', { name: 'pause' }), { key: 'Tab' });
    expect(localStorage.getItem(PLAYSTATUS_KEY)).toBe('true');
  });

  it('shows the wallpaper the host reports at start and takes it as the current picture', async () => {
    wallpaper = () => B.path;
    await showBar();
    expect(preview().getAttribute('src')).toBe(thumbnailSrc(B.path));
    expect(lvUtils.currentImgPath).toBe(B.path);
    fireEvent.click(screen.getByRole('button', { name: 'previous' }));
    expect(requested()).toEqual([A.path]);
  });

  it('writes a failed wallpaper query to the console and keeps the placeholder', async () => {
    wallpaper = () => {
      throw 'no wallpaper';
    };
    await showBar();
    expect(console.error).toHaveBeenCalledWith('get wallpaper error', 'no wallpaper');
    expect(preview()).toBeNull();
  });

  it('shows the thumbnail, then the picture, then the placeholder as each fails to load, and starts over for the next picture', async () => {
    const gone = '/usr/share/backgrounds/gone.jpg';
    wallpaper = () => gone;
    await showBar();
    const first = preview();
    expect(first.getAttribute('src')).toBe(convertFileSrc('/usr/share/backgrounds/thumbnail/gone.jpg'));
    fireEvent.error(first);
    expect(preview().getAttribute('src')).toBe(convertFileSrc(gone));
    // An error of the element that showed the thumbnail, arriving late, changes nothing.
    fireEvent.error(first);
    expect(preview().getAttribute('src')).toBe(convertFileSrc(gone));
    fireEvent.error(preview());
    expect(preview()).toBeNull();
    expect(document.querySelector('.player-preview svg')).not.toBeNull();
    expect(lvUtils.currentImgPath).toBe(gone);

    act(() => host.emitEvent('backend:lvchanged', { filepath: A.path }));
    expect(preview().getAttribute('src')).toBe(thumbnailSrc(A.path));
  });

  it('keeps the local-file address it was given for a picture without a thumbnail', async () => {
    await showBar();
    const address = convertFileSrc(B.path);
    act(() => host.emitEvent('backend:lvchanged', { filepath: address }));
    expect(preview().getAttribute('src')).toBe(thumbnailSrc(B.path));
    fireEvent.error(preview());
    expect(preview().getAttribute('src')).toBe(address);
    expect(lvUtils.currentImgPath).toBe(B.path);
  });

  it('follows "backend:lvchanged" and steps on "backend:nextlv" while paused', async () => {
    await showBar();
    expect(host.listeners.map((l) => [l.event, l.windowLabel])).toEqual([
      ['backend:lvchanged', null],
      ['backend:nextlv', null],
    ]);

    act(() => host.emitEvent('backend:lvchanged', { filepath: '/downloads/1700000000000.jpg' }));
    expect(preview().getAttribute('src')).toBe(convertFileSrc('/downloads/thumbnail/1700000000000.jpg'));
    expect(lvUtils.currentImgPath).toBe('/downloads/1700000000000.jpg');

    act(() => host.emitEvent('backend:lvchanged', { filepath: A.path }));
    expect(lvUtils.lastImgPath).toBe('/downloads/1700000000000.jpg');
    host.emitEvent('backend:nextlv', null, 'main');
    expect(requested()).toEqual([B.path]);
  });

  it('drops its listeners when removed', async () => {
    await showBar();
    cleanup();
    await host.settle();
    expect(host.listeners).toEqual([]);
  });
});

describe('recording the current picture', () => {
  it.each([
    ['a plain path', '/pics/b b.jpg', '/pics/b b.jpg', convertFileSrc('/pics/b b.jpg')],
    ['a local-file address', convertFileSrc('C:\\Walls\\é 1.jpg'), 'C:\\Walls\\é 1.jpg', convertFileSrc('C:\\Walls\\é 1.jpg')],
  ])('from %s', (_case, value, path, address) => {
    expect(previewOf(value)).toEqual({ path, address });
  });
});
