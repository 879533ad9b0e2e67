// The main window's page entry. The Fluent elements are registered first; importing the page
// modules then reads the settings file, loads the rotation list and asks for the login-start
// state; only then is the application rendered.
import './fluent.js';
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
