(() => {
  const post = window.chrome.webview.postMessage;
  Object.defineProperty(window, 'ipc', { value: Object.freeze({ postMessage: (s, bytes) => post(s, bytes) }) });
  window.addEventListener('mousedown', e => {
    if (e.buttons === 1) post('__WEBVIEW_LEFT_MOUSE_DOWN__');
  });
  window.addEventListener('mousemove', () => post('__WEBVIEW_MOUSE_MOVE__'));
})();
