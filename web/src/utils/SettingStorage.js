// The page side of the settings file "appconf". The host reads and changes the file for the pages:
// each change is made to the file as it is then, one member at a time, so that two windows or two
// processes never undo each other's changes; the store then shows what the file holds.
import { invoke } from '@lumivane/api';

/** The settings the pages use; every value is a text. */
export const SETTING_KEYS = Object.freeze({ imgFolder: 'img_folder', loopCycle: 'loopcycle' });

/**
 * The settings file as the host last reported it.
 *
 * `storageObj` is undefined until the first read has been answered, and whenever the file exists
 * but cannot be used (unreadable, too large, not a JSON object): `loadError` then says why, and the
 * host refuses every change, so such a file is never written over. `pictureFolder` is the folder
 * pictures go to now: the chosen one, or the default that the host uses while none is chosen.
 * `loaded` settles (never rejects) once the first read has been handled; `settled` tells whether
 * it has.
 */
export class Storage {
  constructor() {
    this.storageObj = undefined;
    this.pictureFolder = '';
    this.loadError = null;
    this.settled = false;
    this.loaded = this.initStorageObj()
      .catch((err) => {
        this.loadError = String(err);
        console.error('settings read error', err);
      })
      .finally(() => {
        this.settled = true;
      });
  }

  /** Reads the file through the host. */
  async initStorageObj() {
    this.apply(await invoke('read_settings'));
  }

  /** Takes the host's view of the file: {settings, error, picture_folder}. */
  apply(view) {
    const settings = view && view.settings;
    this.storageObj = settings && typeof settings === 'object' && !Array.isArray(settings) ? settings : undefined;
    this.loadError = (view && view.error) || null;
    this.pictureFolder = (view && view.picture_folder) || '';
    if (this.loadError) console.error('settings file error', this.loadError);
  }

  /** The value stored under `key`, or undefined. Never touches the file. */
  get(key) {
    const obj = this.storageObj;
    return obj && Object.prototype.hasOwnProperty.call(obj, key) ? obj[key] : undefined;
  }

  /**
   * Has the host set `key` to `val` in the file as it is now, and takes the file as it is after
   * the change. Rejects with the host's error text when the file cannot be read or written; the
   * store and the file then stay as they were.
   */
  async set(key, val) {
    console.log('storage set ', key, val);
    this.apply(await invoke('set_setting', { key, value: val }));
  }
}

/** The page's one store of "appconf", created when the page code loads. */
export const SettingStorage = new Storage();
