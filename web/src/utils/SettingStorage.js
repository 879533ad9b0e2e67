// The page side of the settings file "appconf": read once when the page code loads,
// rewritten whole on every change. The page is the file's only writer.
import { fs } from '@lumivane/api';

/** Every file request of a store is relative to the application folder. */
export const FS_OPTIONS = Object.freeze({ dir: fs.BaseDirectory.AppData });

/** The settings the pages use; every value is a text. */
export const SETTING_KEYS = Object.freeze({ imgFolder: 'img_folder', loopCycle: 'loopcycle' });

function isPlainObject(value) {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

/**
 * A JSON object kept in one file of the application folder.
 *
 * `storageObj` is undefined until the first read has been answered, and stays undefined for the
 * store's life when the file's text is not a JSON object: such a file is never overwritten.
 * `loaded` settles (never rejects) once that first read has been handled; `settled` tells
 * whether it has.
 */
export class Storage {
  constructor(name) {
    this.storeName = name || 'default';
    this.storageObj = undefined;
    this.settled = false;
    this.loaded = this.initStorageObj()
      .catch((err) => console.error('storage', this.storeName, 'is not loadable:', err))
      .finally(() => {
        this.settled = true;
      });
  }

  /**
   * Reads the file. A missing or unreadable file counts as an empty object (the first `set`
   * creates it); a text that does not parse, or parses to anything but an object, rejects and
   * leaves the store unloadable.
   */
  async initStorageObj() {
    let text;
    try {
      text = await fs.readTextFile(this.storeName, FS_OPTIONS);
    } catch (err) {
      console.log('storage read error', this.storeName, err);
    }
    const value = text ? JSON.parse(text) : {};
    if (!isPlainObject(value)) throw new Error(`the text of "${this.storeName}" is not a JSON object`);
    this.storageObj = value;
  }

  /** The value stored under `key`, or undefined. Never touches the file. */
  get(key) {
    const obj = this.storageObj;
    return obj && Object.prototype.hasOwnProperty.call(obj, key) ? obj[key] : undefined;
  }

  /**
   * Puts `val` under `key` (a new key goes last, a known one keeps its place) and rewrites the
   * whole file as compact JSON. Rejects with the file module's error text when the write fails
   * (the in-memory value stays changed), and at once, writing nothing, while the store is
   * unloaded or unloadable.
   */
  async set(key, val) {
    console.log('storage set ', key, val);
    if (!this.storageObj) throw new Error(`the settings file "${this.storeName}" is not loaded`);
    this.storageObj[key] = val;
    const contents = new TextEncoder().encode(JSON.stringify(this.storageObj));
    await fs.writeFile({ path: this.storeName, contents }, FS_OPTIONS);
  }
}

/** The page's one store of "appconf", created when the page code loads. */
export const SettingStorage = new Storage('appconf');
