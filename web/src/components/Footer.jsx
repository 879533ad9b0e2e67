// The player bar: the current wallpaper's preview, previous / play-pause / next, and the
// list-or-random order. It drives the rotation engine, keeps its play state and order in local
// storage, and is the page's only listener of the host's wallpaper events.
import { useEffect, useState } from 'react';
import { useRecoilState } from 'recoil';
import { convertFileSrc, invoke, listen } from '@lumivane/api';
import { lvUrlSelector, previewOf } from '../store/lvUrl.js';
import { lvUtils } from '../utils/lvUtils.js';
import { thumbnailOf } from '../utils/path.js';
import { pressable } from '../utils/pressable.js';
import { LoopIcon, NextIcon, PauseIcon, PictureIcon, PlayIcon, PrevIcon, ShuffleIcon } from './icons.jsx';
import './Footer.css';

export const PLAYSTATUS_KEY = 'lv:playstatus';
// The key's spelling is kept as stored by every earlier release.
export const PLAYSEQUENCE_KEY = 'lv:palysequence';
export const SEQUENCE_TYPES = Object.freeze({ default: 'default', random: 'random' });

function changeLvPlaySequence(sequence) {
  lvUtils.randomSequence = sequence === SEQUENCE_TYPES.random;
}

// What the preview of `address` tries in turn. The thumbnail comes first: the page decodes and
// keeps whatever the box shows, and a wallpaper of tens of megapixels would cost the web process
// a hundred megabytes or more (and a full decode at every rotation step) for an 80-pixel box.
// Pictures that did not come through a download have no thumbnail and show themselves.
function previewSources(address) {
  if (!address) return [];
  const thumbnail = thumbnailOf(previewOf(address).path);
  return thumbnail ? [convertFileSrc(thumbnail), address] : [address];
}

export default function Footer() {
  const [playStatus, setPlayStatus] = useState(() => localStorage.getItem(PLAYSTATUS_KEY) === 'true');
  const [playSequence, setPlaySequence] = useState(
    () => localStorage.getItem(PLAYSEQUENCE_KEY) || SEQUENCE_TYPES.default,
  );
  const [preview, setPreview] = useRecoilState(lvUrlSelector);
  // How many of the preview's sources failed to load. When all have, the bar shows the
  // placeholder, as it does when there is no picture, rather than the engine's broken-image box.
  const [failed, setFailed] = useState({ preview: null, count: 0 });
  const tried = failed.preview === preview ? failed.count : 0;
  const previewSrc = previewSources(preview)[tried];

  // First display: resume the stored state, show the current wallpaper, and listen to the host.
  useEffect(() => {
    if (playStatus) lvUtils.startPlayList();
    changeLvPlaySequence(playSequence);

    invoke('get_wallpaper').then(
      (path) => {
        if (path) setPreview(path);
      },
      (err) => console.error('get wallpaper error', err),
    );

    // The bar stays for the page's life; dropping the listeners on unmount keeps a remounted
    // bar from hearing each event twice.
    let active = true;
    const unlisteners = [];
    const drop = (unlisten) => unlisten().catch((err) => console.error('unlisten error', err));
    const keep = (unlisten) => (active ? unlisteners.push(unlisten) : drop(unlisten));
    (async () => {
      keep(
        await listen('backend:lvchanged', ({ payload }) => {
          console.log(payload.filepath);
          setPreview(payload.filepath);
        }),
      );
      if (active) keep(await listen('backend:nextlv', () => lvUtils.nextWallPaper()));
    })().catch((err) => console.error('listen error', err));

    return () => {
      active = false;
      unlisteners.forEach(drop);
    };
    // The first display only: later changes of the state are applied by the handlers.
  }, []);

  const togglePlayStatus = () => {
    const playing = !playStatus;
    setPlayStatus(playing);
    localStorage.setItem(PLAYSTATUS_KEY, String(playing));
    if (playing) lvUtils.startPlayList();
    else lvUtils.stopPlayList();
  };

  const togglePlaySequence = () => {
    const sequence = playSequence === SEQUENCE_TYPES.random ? SEQUENCE_TYPES.default : SEQUENCE_TYPES.random;
    setPlaySequence(sequence);
    localStorage.setItem(PLAYSEQUENCE_KEY, sequence);
    changeLvPlaySequence(sequence);
  };

  const random = playSequence === SEQUENCE_TYPES.random;
  return (
    <footer className="player-bar">
      <div className="player-bar-part">
        <div className="player-preview">
          {previewSrc ? (
            // A new element for each source, so that a late error of the one before cannot count.
            <img key={previewSrc} src={previewSrc} alt="" onError={() => setFailed({ preview, count: tried + 1 })} />
          ) : (
            <PictureIcon />
          )}
        </div>
      </div>
      <div className="player-bar-part player-bar-center">
        <div className="player-controls">
          <PrevIcon className="player-prev" size={18} {...pressable(lvUtils.prevWallPaper, 'previous')} />
          {playStatus ? (
            <PauseIcon className="player-play" size={32} {...pressable(togglePlayStatus, 'pause')} />
          ) : (
            <PlayIcon className="player-play" size={32} {...pressable(togglePlayStatus, 'play')} />
          )}
          <NextIcon className="player-next" size={18} {...pressable(lvUtils.nextWallPaper, 'next')} />
        </div>
      </div>
      <div className="player-bar-part player-bar-right">
        {random ? (
          <ShuffleIcon className="player-sequence" size={28} {...pressable(togglePlaySequence, 'random order')} />
        ) : (
          <LoopIcon className="player-sequence" size={20} {...pressable(togglePlaySequence, 'list order')} />
        )}
      </div>
    </footer>
  );
}
