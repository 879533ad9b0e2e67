// The rotation engine: the rotation list, the current and the last picture, and the timer that
// steps through the list. A step only asks the host to set a picture; the current picture moves
// when the host reports the change (through the shared page state in store/).
import { invoke } from '@lumivane/api';
import { SettingStorage, SETTING_KEYS } from './SettingStorage.js';

export const IMGS_KEY = 'imgs';
/** The rotation's interval in minutes when none is stored. */
export const DEFAULT_LOOP_MINUTES = 15;

/**
 * Asks the host to make `imgUrl` (a local absolute path or a web address) the wallpaper.
 * Resolves true when it did, false when it failed; rejects with a text on an argument error.
 */
export function updateWallpaper(imgUrl) {
  return invoke('update_wallpaper', { url: imgUrl });
}

// The stored list, or an empty one when the stored text is not a JSON list.
function readStoredList() {
  const text = localStorage.getItem(IMGS_KEY);
  if (text === null) return { text, list: [] };
  try {
    const list = JSON.parse(text);
    if (Array.isArray(list)) return { text, list };
    console.error(`the stored "${IMGS_KEY}" is not a list; the rotation starts empty:`, text);
  } catch (err) {
    console.error(`the stored "${IMGS_KEY}" does not parse; the rotation starts empty:`, err);
  }
  return { text, list: [] };
}

// Rotation interval in milliseconds from the stored "loopcycle" minutes.
function loopInterval(settings) {
  const minutes = Number(settings.get(SETTING_KEYS.loopCycle) || DEFAULT_LOOP_MINUTES);
  // A hand-edited file could hold "0" or a word; a zero interval would flood the host.
  const safe = Number.isFinite(minutes) && minutes > 0 ? minutes : DEFAULT_LOOP_MINUTES;
  return safe * 60 * 1000;
}

export class LVUtils {
  /** `settings` is the store whose "loopcycle" gives the interval. */
  constructor(settings = SettingStorage) {
    const { text, list } = readStoredList();
    this.settings = settings;
    this.localImagesStr = text;
    this.imgCache = list;
    this.current = null;
    this.lastImgPath = null;
    this.loopHandler = null;
    this.randomSequence = false;
    // Counts starts and stops, so that a start still waiting for the settings file can tell
    // that it has been stopped or superseded.
    this.playGeneration = 0;
    for (const name of ['startPlayList', 'stopPlayList', 'nextWallPaper', 'prevWallPaper']) {
      this[name] = this[name].bind(this);
    }
  }

  /** The rotation list: FolderEntry objects, of which only `path` is read. */
  get IMG_CACHE() {
    return this.imgCache || [];
  }

  /** Replaces the rotation list and stores it under "imgs" when its JSON text changed. */
  set IMG_CACHE(value) {
    if (!Array.isArray(value)) {
      console.error('Invalid IMG_CACHE value', value);
      return;
    }
    this.imgCache = value;
    const text = JSON.stringify(value);
    console.log(text.length);
    if (text !== this.localImagesStr) {
      localStorage.setItem(IMGS_KEY, text);
      this.localImagesStr = text;
    }
  }

  /** Path of the picture shown now, or null. */
  get currentImgPath() {
    return this.current || null;
  }

  /** Records a new current picture; the one before, if any, becomes `lastImgPath`. */
  set currentImgPath(path) {
    if (this.currentImgPath) this.lastImgPath = this.currentImgPath;
    this.current = path;
  }

  updateWallpaper(imgUrl) {
    return updateWallpaper(imgUrl);
  }

  /**
   * Starts the repeating timer with the stored interval (15 minutes when none is stored); the
   * first step comes one full interval later. While the settings file has not been read yet the
   * timer starts once it has, so the stored interval is used from the first start.
   */
  startPlayList() {
    this.stopPlayList();
    const generation = this.playGeneration;
    const begin = () => {
      if (generation !== this.playGeneration) return;
      this.loopHandler = setInterval(this.nextWallPaper, loopInterval(this.settings));
    };
    if (this.settings.settled) begin();
    else this.settings.loaded.then(begin);
  }

  /** Stops the timer; stopping a stopped rotation does nothing. */
  stopPlayList() {
    this.playGeneration += 1;
    if (this.loopHandler) clearInterval(this.loopHandler);
  }

  /**
   * Asks for the next picture: in list order the entry after the current one (with wrap-around),
   * in random order a drawn one that is never the current entry unless that is entry 0.
   */
  nextWallPaper() {
    const list = this.IMG_CACHE;
    const n = list.length;
    if (n === 0) return;
    const c = this.currentIndex();
    console.log(this.randomSequence);
    let k;
    if (this.randomSequence) {
      k = Math.round(Math.random() * (n - 1));
      if (k === c && c !== 0) k = c - 1;
    } else {
      k = c + 1 === n ? 0 : c + 1;
    }
    this.request(list[k].path);
  }

  /**
   * Asks for the previous picture: the remembered last one while it is still in the list
   * (nothing when it is not), otherwise the entry before the current one (with wrap-around).
   */
  prevWallPaper() {
    const list = this.IMG_CACHE;
    let k;
    if (this.lastImgPath) {
      k = list.findIndex((entry) => entry.path === this.lastImgPath);
      if (k < 0) return;
    } else {
      if (list.length === 0) return;
      const c = this.currentIndex();
      k = c === 0 ? list.length - 1 : c - 1;
    }
    this.request(list[k].path);
  }

  // Position of the current picture in the list; 0 when it is not there.
  currentIndex() {
    const i = this.IMG_CACHE.findIndex((entry) => entry.path === this.currentImgPath);
    return i < 0 ? 0 : i;
  }

  request(path) {
    this.updateWallpaper(path).catch((err) => console.error(err));
  }
}

/** The page's one rotation engine, created when the page code loads. */
export const lvUtils = new LVUtils();
