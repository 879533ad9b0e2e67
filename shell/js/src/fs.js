// The shell's file module. Paths are used as given; with {dir: BaseDirectory.AppData}
// a relative path is taken from the application folder.
import { invokeModule } from './core.js';

export const BaseDirectory = Object.freeze({ AppData: 'AppData' });

function bytesOf(contents) {
  if (typeof contents === 'string') return new TextEncoder().encode(contents);
  if (contents instanceof ArrayBuffer) return new Uint8Array(contents);
  if (ArrayBuffer.isView(contents)) return new Uint8Array(contents.buffer, contents.byteOffset, contents.byteLength);
  return Uint8Array.from(contents);
}

/** Resolves with the file's text (UTF-8); rejects with the module's error text. */
export function readTextFile(path, options = {}) {
  return invokeModule('Fs', { cmd: 'readTextFile', path, options });
}

/**
 * Writes `contents` (a text, written as UTF-8, or bytes) to `path`, replacing
 * the file. The bytes go beside the message, not inside its text: a large file
 * as text would be copied and parsed many times over on its way to the disk.
 */
export function writeFile(file, options = {}) {
  return invokeModule('Fs', { cmd: 'writeFile', path: file.path, options }, bytesOf(file.contents));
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
