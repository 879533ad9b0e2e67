// The shell's dialog module: the system's folder/file dialog and message box.
import { invokeModule } from './core.js';

/**
 * Shows the open dialog (`directory` for folders). Resolves with the chosen
 * path (a list with `multiple`), or null when the user cancels.
 */
export function open(options = {}) {
  return invokeModule('Dialog', { cmd: 'openDialog', options });
}

/**
 * Shows a message box with `text`; `options` is a title text or
 * {title, type} with type "info", "warning" or "error". Resolves once closed.
 */
export function message(text, options = {}) {
  const opts = typeof options === 'string' ? { title: options } : options || {};
  return invokeModule('Dialog', {
    cmd: 'messageDialog',
    message: String(text),
    title: opts.title,
    type: opts.type,
  });
}
