// A Discover tile's icon: the site's own icon, or a globe when it has none or it fails to load.
import { useState } from 'react';
import { DefaultSiteIcon } from './icons.jsx';

/**
 * The favicon address of the first "http://" or "https://" address found in `url` (scheme and
 * host, up to the next "/"), or undefined when it holds neither.
 */
export function getFavIconByUrl(url) {
  const match = /https?:\/\/[^/]*/i.exec(url);
  return match ? `${match[0]}/favicon.ico` : undefined;
}

export default function SiteIcon({ url, icon }) {
  // Once failed, the tile keeps the globe for the rest of the visit.
  const [failed, setFailed] = useState(false);
  const src = icon || getFavIconByUrl(url);
  if (!src || failed) return <DefaultSiteIcon className="site-icon" size={24} />;
  // Lazy, with `loading` before `src`: the icons come from the sites themselves, and the window's
  // first paint must not wait for nine outside servers.
  return <img className="site-icon" loading="lazy" src={src} alt="" onError={() => setFailed(true)} />;
}
