// The routes: three pages under one layout; any other path renders nothing.
import { lazy, Suspense } from 'react';
import { BrowserRouter, Route, Routes } from 'react-router-dom';
import Layout from './Layout.jsx';
import Discovery from './pages/Discovery.jsx';
import PlayList from './pages/PlayList.jsx';
import { ROUTER_FUTURE } from './utils/router.js';

// The Settings page and the Fluent UI elements it alone uses are most of the page code: they load
// when the page is first shown, so that the window's first paint neither waits for them nor keeps
// them in memory.
const Setting = lazy(() => import('./fluent.js').then(() => import('./pages/Setting.jsx')));

/** The page routes, apart from the router so that tests can mount them on any address. */
export function AppRoutes() {
  return (
    <Routes>
      <Route element={<Layout />}>
        <Route index element={<Discovery />} />
        <Route path="playlist" element={<PlayList />} />
        <Route
          path="setting"
          element={
            <Suspense fallback={null}>
              <Setting />
            </Suspense>
          }
        />
      </Route>
    </Routes>
  );
}

export default function App() {
  return (
    <BrowserRouter future={ROUTER_FUTURE}>
      <AppRoutes />
    </BrowserRouter>
  );
}
