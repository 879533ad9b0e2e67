import { joinPath, thumbnailOf } from './path.js';

describe('joinPath', () => {
  afterEach(() => vi.restoreAllMocks());

  it.each([
    ['X11; Linux x86_64', ['/home/u/Walls', 'thumbnail', '/a.jpg'], '/home/u/Walls/thumbnail/a.jpg'],
    ['X11; Linux x86_64', ['/home/u/Walls/', '/thumbnail/'], '/home/u/Walls/thumbnail'],
    ['X11; Linux x86_64', ['', 'thumbnail'], ''],
    ['Windows NT 10.0; Win64; x64', ['D:\\Walls\\', '\\thumbnail', 'a.jpg'], 'D:\\Walls\\thumbnail\\a.jpg'],
  ])('on %s joins %j', (agent, [base, ...parts], expected) => {
    vi.spyOn(navigator, 'userAgent', 'get').mockReturnValue(`Mozilla/5.0 (${agent})`);
    expect(joinPath(base, ...parts)).toBe(expected);
  });
});

describe('thumbnailOf', () => {
  afterEach(() => vi.restoreAllMocks());

  it.each([
    ['X11; Linux x86_64', '/home/u/Walls/1700000000000.jpg', '/home/u/Walls/thumbnail/1700000000000.jpg'],
    ['X11; Linux x86_64', '/a b.png', '/thumbnail/a b.png'],
    ['X11; Linux x86_64', 'a.jpg', ''],
    ['X11; Linux x86_64', '/home/u/Walls/', ''],
    ['Windows NT 10.0; Win64; x64', 'D:\\Walls\\a.jpg', 'D:\\Walls\\thumbnail\\a.jpg'],
  ])('on %s puts %j at %j', (agent, path, expected) => {
    vi.spyOn(navigator, 'userAgent', 'get').mockReturnValue(`Mozilla/5.0 (${agent})`);
    expect(thumbnailOf(path)).toBe(expected);
  });
});
