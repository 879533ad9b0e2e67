// The Discover page: picture-site tiles and a search box. A tile, a typed address or a keyword
// opens a site window; a window that is already open is brought to the front instead.
import { WebviewWindow } from '@lumivane/api';
import SiteIcon from '../components/SiteIcon.jsx';
import { MagnifierIcon } from '../components/icons.jsx';
import { isPressKey } from '../utils/pressable.js';
import { SEARCH_URL_PREFIX, SEARCH_WINDOW_LABEL, SITES_INFO } from '../utils/sites.js';
import './Discovery.css';

export const SEARCH_PLACEHOLDER = '使用图片关键词搜索，或输入网址';

const SITE_WINDOW_OPTIONS = Object.freeze({ width: 900, title: 'lv', center: true });

// How long a replaced search window may take to be reported gone before the new one is tried.
const CLOSE_POLL_MS = 50;
const CLOSE_POLL_LIMIT = 100;

/**
 * Focuses the window labelled `name`, or opens a site window with that label on `url` when both
 * are given. The outcome of a creation goes to the console only.
 */
export function openWindow(name, url) {
  const existing = name ? WebviewWindow.getByLabel(name) : null;
  if (existing) {
    // A window that cannot be focused is left as it is.
    existing.setFocus().catch(() => {});
    return;
  }
  if (!url || !name) return;
  const site = new WebviewWindow(name, { url, ...SITE_WINDOW_OPTIONS });
  site.once('lumivane://created', () => console.log('createdd', url));
  site.once('lumivane://error', (e) => console.log('error', e.payload));
}

// Resolves once no window labelled `label` is listed (or after a bounded wait).
function windowGone(label) {
  return new Promise((resolve) => {
    let tries = 0;
    const check = () => {
      tries += 1;
      if (!WebviewWindow.getByLabel(label) || tries > CLOSE_POLL_LIMIT) resolve();
      else setTimeout(check, CLOSE_POLL_MS);
    };
    check();
  });
}

/**
 * Opens a search for `keyword` in the one search window, replacing a search window that is
 * already open. The keyword is appended to the search address as typed.
 */
export async function searchKeyword(keyword) {
  const url = SEARCH_URL_PREFIX + keyword;
  const old = WebviewWindow.getByLabel(SEARCH_WINDOW_LABEL);
  if (old) {
    old.close().catch(() => {});
    await windowGone(SEARCH_WINDOW_LABEL);
  }
  openWindow(SEARCH_WINDOW_LABEL, url);
}

/**
 * What the search box's text asks for: a typed "http(s)://" address opens a window on its scheme
 * and host (label: the host without dots); anything else is a keyword.
 */
export function handleSearchText(text) {
  const address = /^(https?:\/\/)([^/]*)/i.exec(text);
  if (address) {
    openWindow(address[2].replace(/\./g, ''), address[0]);
  } else {
    searchKeyword(text);
  }
}

function handleSearch(e) {
  const text = e.currentTarget.value;
  if (e.key === 'Enter' && text !== '') handleSearchText(text);
}

function handleSiteKey(e) {
  if (!isPressKey(e) || !e.target.classList.contains('site-item')) return;
  e.preventDefault();
  handleSiteClick(e);
}

function handleSiteClick(e) {
  const tile = e.target.closest('.site-item');
  if (!tile) return;
  const name = tile.getAttribute('data-name');
  const url = tile.getAttribute('data-url');
  console.log('openwindow', name, url);
  openWindow(name, url);
}

export default function Discovery() {
  return (
    <div className="discovery">
      <div className="search-box">
        <input className="search-input" type="text" placeholder={SEARCH_PLACEHOLDER} onKeyPress={handleSearch} />
        <MagnifierIcon className="search-icon" size={20} />
      </div>
      <div className="site-list" onClick={handleSiteClick} onKeyDown={handleSiteKey}>
        {SITES_INFO.map((site) => (
          <div
            className="site-item"
            key={site.name}
            data-name={site.name}
            data-url={site.url}
            role="button"
            tabIndex={0}
            aria-label={site.name}
          >
            <div className="site-icon-plate">
              <SiteIcon url={site.url} icon={site.icon} />
            </div>
            <div className="site-name">{site.name}</div>
          </div>
        ))}
      </div>
    </div>
  );
}
