// The frameless window's title bar. The bar itself carries the drag-region attribute, so the
// shell's page script moves (or, on a double press, maximizes) the window from its free area;
// the buttons do not carry it and never start a move.
import { useEffect, useState } from 'react';
import { appWindow } from '@lumivane/api';
import { pressable } from '../utils/pressable.js';
import { CloseIcon, MaximizeIcon, MinimizeIcon, RestoreIcon } from './icons.jsx';

export default function TitleBar() {
  // The window's real state, told by the shell whatever changed it (this button, a double press
  // on the bar, the window manager's keys or a drag to the screen's top): a button that guessed
  // would show the opposite of what its next click does.
  const [maximized, setMaximized] = useState(false);

  useEffect(() => {
    let shown = true;
    let unlisten = null;
    appWindow.onMaximizedChanged((on) => shown && setMaximized(on)).then(
      (stop) => {
        if (shown) unlisten = stop;
        else stop();
      },
      (err) => console.error('window state error', err),
    );
    // Asked after the listener's request, which the shell takes first: no change falls between.
    appWindow.isMaximized().then(
      (on) => shown && setMaximized(on),
      (err) => console.error('window state error', err),
    );
    return () => {
      shown = false;
      if (unlisten) unlisten();
    };
  }, []);

  const toggleMaximize = () => appWindow.toggleMaximize();

  return (
    <div className="titlebar" data-drag-region="">
      <div className="titlebar-button" id="titlebar-minimize" {...pressable(() => appWindow.minimize(), 'minimize')}>
        <MinimizeIcon />
      </div>
      <div
        className="titlebar-button"
        id="titlebar-maximize"
        {...pressable(toggleMaximize, maximized ? 'restore' : 'maximize')}
      >
        {maximized ? <RestoreIcon /> : <MaximizeIcon />}
      </div>
      <div className="titlebar-button" id="titlebar-close" {...pressable(() => appWindow.hide(), 'close')}>
        <CloseIcon />
      </div>
    </div>
  );
}
