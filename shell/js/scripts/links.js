// Links meant for a new window ("_blank") to web addresses open in the
// system's browser instead of a window of the application.
// Needs metadata.js before it.
(function () {
  'use strict';
  if (location.protocol !== 'lumivane:') return;

  window.addEventListener('click', function (e) {
    if (e.defaultPrevented || e.button !== 0 || !e.target || typeof e.target.closest !== 'function') return;
    var a = e.target.closest('a');
    if (!a || (a.getAttribute('target') || '').toLowerCase() !== '_blank') return;
    var protocol;
    try {
      protocol = new URL(a.href).protocol;
    } catch (err) {
      return;
    }
    if (protocol !== 'http:' && protocol !== 'https:') return;
    e.preventDefault();
    window.__LUMIVANE__.request('Shell', { cmd: 'open', path: a.href });
  });
})();
