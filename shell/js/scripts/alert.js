// The page's alert shows the shell's native message box with the given text.
// Needs metadata.js before it.
(function () {
  'use strict';
  if (location.protocol !== 'lumivane:') return;

  window.alert = function (text) {
    var message = arguments.length === 0 || text === undefined ? '' : String(text);
    window.__LUMIVANE__.request('Dialog', { cmd: 'messageDialog', message: message, type: 'info' });
  };
})();
