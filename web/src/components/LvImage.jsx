// One Gallery tile: the picture's thumbnail (the picture itself when there is none), a click
// sets it as the wallpaper, the bin deletes the picture, then its thumbnail. Whether the tile is hidden is
// kept by the grid (`setRemoved(path, hidden)`), which outlives the tile.
import { useState } from 'react';
import { useSetRecoilState } from 'recoil';
import { fs } from '@lumivane/api';
import Loading from './Loading.jsx';
import { BinIcon } from './icons.jsx';
import { lvUrlSelector } from '../store/lvUrl.js';
import { updateWallpaper } from '../utils/lvUtils.js';
import { failureText, jsonText } from '../utils/errors.js';
import { pressable } from '../utils/pressable.js';

export default function LvImage({ src, imgUrl, thumbnailSrc, thumbnailPath, style, setRemoved }) {
  const [imgSrc, setImgSrc] = useState(thumbnailSrc);
  const setLvUrl = useSetRecoilState(lvUrlSelector);

  // A picture copied in by hand has no thumbnail: show the picture itself.
  const fallBack = () => {
    if (imgSrc === thumbnailSrc) setImgSrc(src);
  };

  const setWallpaper = () => {
    Loading.show();
    updateWallpaper(imgUrl)
      .then(
        (ok) => {
          if (ok) setLvUrl(imgUrl);
          else alert('update wallpaper error');
        },
        (err) => alert(failureText(err)),
      )
      .finally(() => Loading.hide());
  };

  // A picture that stays keeps its tile and its thumbnail. Once the picture is gone so is the
  // tile; a picture copied in by hand never had a thumbnail, which is no failure.
  const remove = async () => {
    setRemoved(imgUrl, true);
    try {
      await fs.removeFile(imgUrl);
    } catch (err) {
      alert(jsonText(err));
      setRemoved(imgUrl, false);
      return;
    }
    fs.removeFile(thumbnailPath, { missingOk: true }).catch((err) => alert(jsonText(err)));
  };

  // `loading` comes before `src`: the engine starts a fetch as soon as an element gets its address,
  // so an address set first is fetched even for a tile far out of view.
  return (
    <div className="lv-image">
      <img loading="lazy" src={imgSrc} title="设为壁纸" alt="" style={style} onError={fallBack} {...pressable(setWallpaper, '设为壁纸')} />
      <div className="lv-image-bar">
        <BinIcon className="lv-image-remove" size={28} {...pressable(remove, 'delete')} />
      </div>
    </div>
  );
}
