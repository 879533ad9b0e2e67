// The shell's file module. Paths are used as given; with {dir: BaseDirectory.AppData}
// a relative path is taken from the application folder.
import { invokeModule } from './core.js';

export const BaseDirectory = Object.freeze({ AppData: 'AppData' });

function bytesOf(contents) {
  if (typeof contents === 'string') return Array.from(new TextEncoder().encode(contents));
  if (contents instanceof ArrayBuffer) return Array.from(new Uint8Array(contents));
  if (ArrayBuffer.isView(contents)) {
    return Array.from(new Uint8Array(contents.buffer, contents.byteOffset, contents.byteLength));
  }
  return Array.from(contents);
}

/** Resolves with the file's text (UTF-8); rejects with the module's error text. */
export function readTextFile(path, options = {}) {
  return invokeModule('Fs', { cmd: 'readTextFile', path, options });
}

/**
 * Writes `contents` (a text, written as UTF-8, or bytes) to `path`, replacing
 * the file. Sent as an array of byte values.
 */
export function writeFile(file, options = {}) {
  return invokeModule('Fs', {
    cmd: 'writeFile',
    path: file.path,
    contents: bytesOf(file.contents),
    options,
  });
}

/** Writes the text `text` to `path` as UTF-8. */
export function writeTextFile(path, text, options = {}) {
  return writeFile({ path, contents: text }, options);
}

/** Resolves with the folder's entries: [{path, name, children?}]. */
export function readDir(path, options = {}) {
  return invokeModule('Fs', { cmd: 'readDir', path, options });
}

/** Removes the file `path`. */
export function removeFile(path, options = {}) {
  return invokeModule('Fs', { cmd: 'removeFile', path, options });
}
