// The routes: three pages under one layout; any other path renders nothing.
import { BrowserRouter, Route, Routes } from 'react-router-dom';
import Layout from './Layout.jsx';
import Discovery from './pages/Discovery.jsx';
import PlayList from './pages/PlayList.jsx';
import Setting from './pages/Setting.jsx';
import { ROUTER_FUTURE } from './utils/router.js';

/** The page routes, apart from the router so that tests can mount them on any address. */
export function AppRoutes() {
  return (
    <Routes>
      <Route element={<Layout />}>
        <Route index element={<Discovery />} />
        <Route path="playlist" element={<PlayList />} />
        <Route path="setting" element={<Setting />} />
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
