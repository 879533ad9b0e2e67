// Shared page state: the address under which the player bar previews the current wallpaper.
import { atom, selector } from 'recoil';
import { convertFileSrc } from '@lumivane/api';
import { lvUtils } from '../utils/lvUtils.js';

/** The preview address of the current wallpaper (a local-file address), or the empty text. */
export const lvUrl = atom({ key: 'lvUrl', default: '' });

/**
 * The path and preview address of `value`: a local-file address carries the whole path,
 * percent-encoded, after its last "/"; anything else is a path.
 */
export function previewOf(value) {
  if (value.includes('://')) {
    return { path: decodeURIComponent(value.slice(value.lastIndexOf('/') + 1)), address: value };
  }
  return { path: value, address: convertFileSrc(value) };
}

/**
 * Reads as `lvUrl`. Writing a path or a local-file address records a new current picture: the
 * preview shows it and the rotation engine takes it as current (even when it already was).
 */
export const lvUrlSelector = selector({
  key: 'lvUrlSelector',
  get: ({ get }) => get(lvUrl),
  set: ({ set }, value) => {
    const { path, address } = previewOf(value);
    set(lvUrl, address);
    lvUtils.currentImgPath = path;
  },
});
