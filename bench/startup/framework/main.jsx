// The page framework alone: the program's page libraries, built as the program's page is,
// rendering one line of text inside a state root and a router. Marks itself loaded as the other
// benchmark pages do.
import ReactDOM from 'react-dom';
import { RecoilRoot, atom, useRecoilValue } from 'recoil';
import { HashRouter, Route, Routes } from 'react-router-dom';

const text = atom({ key: 'text', default: 'page' });

function Page() {
  return <div>{useRecoilValue(text)}</div>;
}

ReactDOM.render(
  <RecoilRoot>
    <HashRouter>
      <Routes>
        <Route path="*" element={<Page />} />
      </Routes>
    </HashRouter>
  </RecoilRoot>,
  document.getElementById('root'),
);
addEventListener('load', () => requestAnimationFrame(() => fetch('/mark')));
