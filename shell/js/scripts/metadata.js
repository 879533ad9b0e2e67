// Window metadata of the page's window, and the request helper of the shell's
// other page scripts (registered right after this one). The shell puts the JSON
// text {"currentWindow":{"label":...},"windows":[{"label":...},...]} in place of
// the placeholder below before registering this script, and later calls
// window.__LUMIVANE__.setWindows([labels]) whenever a window comes or goes.
(function () {
  'use strict';
  var meta = __LV_METADATA_JSON__;
  var current = meta && meta.currentWindow ? meta.currentWindow.label : null;

  function entries(labels) {
    return labels.map(function (label) {
      return Object.freeze({ label: label });
    });
  }

  function freshId() {
    var id;
    do {
      id = Math.floor(Math.random() * 0xfffffffe);
    } while (('_' + id) in window);
    return id;
  }

  var state = {
    currentWindow: Object.freeze({ label: current }),
    windows: entries(
      (meta && Array.isArray(meta.windows) ? meta.windows : []).map(function (w) {
        return w.label;
      }),
    ),
    setWindows: function (labels) {
      if (Array.isArray(labels)) state.windows = entries(labels);
    },
  };

  // Posts a built-in module request without waiting for it. A pair of one-shot
  // answer functions is registered so the shell's answer finds its receiver,
  // and both are gone once either has run.
  Object.defineProperty(state, 'request', {
    value: function (module, message) {
      var callback = freshId();
      var error = freshId();
      var drop = function () {
        delete window['_' + callback];
        delete window['_' + error];
      };
      Object.defineProperty(window, '_' + callback, { value: drop, configurable: true });
      Object.defineProperty(window, '_' + error, { value: drop, configurable: true });
      window.ipc.postMessage(
        JSON.stringify({ cmd: 'module', callback: callback, error: error, __module: module, message: message }),
      );
    },
  });

  Object.defineProperty(window, '__LUMIVANE__', { value: state, configurable: true });
})();
