// Title bar dragging on the application's pages: a press on an element that
// itself carries data-drag-region moves the window with the pointer, and the
// second press of a double click toggles the maximized state. A press on a
// child of the bar (a button) is not the bar itself and moves nothing.
// Needs metadata.js before it.
(function () {
  'use strict';
  if (location.protocol !== 'lumivane:') return;

  window.addEventListener('mousedown', function (e) {
    var target = e.target;
    if (e.buttons !== 1 || !target || typeof target.hasAttribute !== 'function') return;
    if (!target.hasAttribute('data-drag-region')) return;
    var lv = window.__LUMIVANE__;
    var type = e.detail === 2 ? '__toggleMaximize' : 'startDragging';
    lv.request('Window', { cmd: 'manage', data: { label: lv.currentWindow.label, cmd: { type: type } } });
  });
})();
