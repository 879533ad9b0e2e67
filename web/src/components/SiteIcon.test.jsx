import { render } from '@testing-library/react';
import SiteIcon, { getFavIconByUrl } from './SiteIcon.jsx';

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

describe('site icon', () => {
  it('loads lazily, so that the first paint does not wait for the sites', () => {
    const { container } = render(<SiteIcon url="https://wallhaven.cc/" icon="" />);
    const img = container.querySelector('img');
    expect(img.getAttribute('src')).toBe('https://wallhaven.cc/favicon.ico');
    const attributes = img.getAttributeNames();
    expect(img.getAttribute('loading')).toBe('lazy');
    // The engine starts a fetch as soon as an element has an address.
    expect(attributes.indexOf('loading')).toBeLessThan(attributes.indexOf('src'));
  });
});
