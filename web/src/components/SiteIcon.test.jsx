import { getFavIconByUrl } from './SiteIcon.jsx';

describe('site icon address', () => {
  it.each([
    ['https://wallhaven.cc/', 'https://wallhaven.cc/favicon.ico'],
    ['HTTP://Example.com:8080/a/b?c', 'HTTP://Example.com:8080/favicon.ico'],
    ['see https://x.org/p then http://y.org/', 'https://x.org/favicon.ico'],
    ['ftp://files.example/', undefined],
  ])('the favicon of %j is %j', (url, expected) => {
    expect(getFavIconByUrl(url)).toBe(expected);
  });
});
