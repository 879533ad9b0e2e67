// The frameless window's title bar. The bar itself carries the drag-region attribute, so the
// shell's page script moves (or, on a double press, maximizes) the window from its free area;
// the buttons do not carry it and never start a move.
import { useState } from 'react';
import { appWindow } from '@lumivane/api';
import { CloseIcon, MaximizeIcon, MinimizeIcon, RestoreIcon } from './icons.jsx';

export default function TitleBar() {
  // Follows this button only: a maximize by other means (double press, window manager) leaves
  // the icon as it is.
  const [maximized, setMaximized] = useState(false);

  const toggleMaximize = () => {
    appWindow.toggleMaximize();
    setMaximized((m) => !m);
  };

  return (
    <div className="titlebar" data-drag-region="">
      <div className="titlebar-button" id="titlebar-minimize" role="button" aria-label="minimize" onClick={() => appWindow.minimize()}>
        <MinimizeIcon />
      </div>
      <div className="titlebar-button" id="titlebar-maximize" role="button" aria-label="maximize" onClick={toggleMaximize}>
        {maximized ? <RestoreIcon /> : <MaximizeIcon />}
      </div>
      <div className="titlebar-button" id="titlebar-close" role="button" aria-label="close" onClick={() => appWindow.hide()}>
        <CloseIcon />
      </div>
    </div>
  );
}
