// The main window's page entry. Importing the page modules reads the settings file and loads the
// rotation list; only then is the application rendered. The Settings page loads with its first
// display (App.jsx).
import { StrictMode } from 'react';
import ReactDOM from 'react-dom';
import { RecoilRoot } from 'recoil';
import App from './App.jsx';
import TitleBar from './components/TitleBar.jsx';
import './index.css';

ReactDOM.render(
  <StrictMode>
    <RecoilRoot>
      <TitleBar />
      <App />
    </RecoilRoot>
  </StrictMode>,
  document.getElementById('root'),
);

// No browser context menu anywhere in the main window.
document.addEventListener('contextmenu', (e) => e.preventDefault());
