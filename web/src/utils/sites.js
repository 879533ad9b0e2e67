// Addresses the application opens: the Discover page's sites and keyword search, and the
// help document of the Settings page. Kept together so that changing a site touches one file.

/** The Discover page's tiles, in display order. `name` is also the label of the site's window. */
export const SITES_INFO = Object.freeze([
  { name: 'unsplash', url: 'https://unsplash.com/t/wallpapers', icon: '' },
  { name: 'wallhaven', url: 'https://wallhaven.cc/', icon: '' },
  { name: 'artpaper', url: 'https://www.artic.edu/collection', icon: '' },
  { name: 'Bing', url: 'https://peapix.com/bing', icon: '' },
  { name: 'Abyss', url: 'https://wall.alphacoders.com/', icon: '' },
  { name: 'goodfon', url: 'https://www.goodfon.com/anime/', icon: '' },
  { name: 'text2img', url: 'https://huggingface.co/spaces/stabilityai/stable-diffusion', icon: '' },
  { name: 'pexels', url: 'https://www.pexels.com/', icon: '' },
  { name: 'lifeofpix', url: 'https://www.lifeofpix.com/', icon: '' },
]);

/** Keyword search: this prefix followed by the keyword exactly as typed. */
export const SEARCH_URL_PREFIX = 'https://unsplash.com/s/photos/';

/** The label of the one keyword-search window. */
export const SEARCH_WINDOW_LABEL = 'unsplashsearch';

/** The help document, opened in the system browser from the Settings page. */
export const HELP_URL = 'https://github.com/lumivane/lumivane/wiki/Help';
