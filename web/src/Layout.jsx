// The frame around every page: the tab strip, the routed page and the player bar.
import { Link, Outlet, useLocation } from 'react-router-dom';
import Footer from './components/Footer.jsx';

/** The tabs, in display order, with the path each one shows. */
export const TABS = Object.freeze([
  { path: '/', text: '发现' },
  { path: '/playlist', text: '图库' },
  { path: '/setting', text: '设置' },
]);

/** A tab is active on its own path and below it, whatever the letter case. */
export function isTabActive(tabPath, currentPath) {
  const tab = tabPath.toLowerCase();
  const current = currentPath.toLowerCase();
  return current === tab || current.startsWith(`${tab}/`);
}

export default function Layout() {
  const { pathname } = useLocation();
  return (
    <div className="page-container">
      <div className="header-container">
        <nav className="nav-container">
          {TABS.map(({ path, text }) => {
            const active = isTabActive(path, pathname);
            return (
              <Link
                key={path}
                to={path}
                className="link-item"
                aria-current={active ? 'page' : undefined}
                style={{ background: active ? '#d4d4d4' : '#f5f5f5' }}
              >
                {text}
              </Link>
            );
          })}
        </nav>
      </div>
      <main className="body-container">
        <Outlet />
      </main>
      <Footer />
    </div>
  );
}
