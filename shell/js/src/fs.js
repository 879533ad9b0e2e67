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

// Base64 keeps the message at 4/3 of the file's size, where a list of byte values took some fifty
// times it by the time it reached the disk.
const CHUNK = 0x8000;
function base64Of(bytes) {
  if (typeof bytes.toBase64 === 'function') return bytes.toBase64();
  let binary = '';
  for (let i = 0; i < bytes.length; i += CHUNK) {
    binary += String.fromCharCode.apply(null, bytes.subarray(i, i + CHUNK));
  }
  return btoa(binary);
}

/** Resolves with the file's text (UTF-8); rejects with the module's error text. */
export function readTextFile(path, options = {}) {
  return invokeModule('Fs', { cmd: 'readTextFile', path, options });
}

/**
 * Writes `contents` (a text, written as UTF-8, or bytes) to `path`, replacing
 * the file. Sent as base64 text.
 */
export function writeFile(file, options = {}) {
  return invokeModule('Fs', {
    cmd: 'writeFile',
    path: file.path,
    contents: base64Of(bytesOf(file.contents)),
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
