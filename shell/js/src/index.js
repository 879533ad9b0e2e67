// The page library: every call a page makes into the shell goes through here.
export { invoke, transformCallback, convertFileSrc } from './core.js';
export { listen, once, emit } from './event.js';
export { WebviewWindow, appWindow, getCurrent, getAll } from './window.js';
export * as fs from './fs.js';
export * as dialog from './dialog.js';
export * as shell from './shell.js';
export * as autostart from './autostart.js';
