// The Gallery: the picture folder as a grid of thumbnails, newest first. Each visit lists the
// folder again and hands the listing to the rotation engine as its rotation list.
import { useCallback, useEffect, useMemo, useState } from 'react';
import { convertFileSrc, fs } from '@lumivane/api';
import LvImage from '../components/LvImage.jsx';
import { SettingStorage } from '../utils/SettingStorage.js';
import { lvUtils } from '../utils/lvUtils.js';
import { joinPath } from '../utils/path.js';
import { GRID_COLUMNS, gridWindow, useGridView } from '../utils/gridWindow.js';
import './PlayList.css';

const PICTURE_NAME = /\.(jpg|png|jpeg)$/i;

// The tile fixes the 16:9 box; the picture fills it, so a picture that has not loaded yet (or
// never will) takes exactly the room it will have once it has.
const PICTURE_STYLE = Object.freeze({
  display: 'block',
  width: '100%',
  height: '100%',
  objectFit: 'cover',
  borderRadius: 4,
  cursor: 'pointer',
});

/** The entries whose name is a picture's, in the reverse of the listing's order. */
export function picturesOf(entries) {
  return entries.filter((entry) => PICTURE_NAME.test(entry.name)).reverse();
}

/** Where the host keeps the thumbnail of `path`: the same name under "thumbnail". */
export function thumbnailPathOf(path, imgFolder) {
  return joinPath(joinPath(imgFolder, 'thumbnail'), path.replace(imgFolder, ''));
}

export default function PlayList() {
  // The folder in use: the chosen one, or the default one while none is chosen.
  const [imgFolder] = useState(() => SettingStorage.pictureFolder);
  const [images, setImages] = useState([]);
  // Paths of the tiles hidden by their bin. Kept here rather than in the tile: a tile scrolled out
  // of the view is unmade, and must stay hidden (or come back on a failed removal) all the same.
  const [removed, setRemoved] = useState(() => new Set());
  const [gridRef, view] = useGridView();

  useEffect(() => {
    if (!imgFolder) {
      alert('请先在设置中选择图片保存位置');
      return undefined;
    }
    let shown = true;
    fs.readDir(imgFolder).then(
      (entries) => {
        const pictures = picturesOf(entries);
        lvUtils.IMG_CACHE = pictures;
        if (!shown) return;
        setImages(pictures);
        if (pictures.length === 0) alert('暂无壁纸，快去冲浪下载吧');
      },
      (err) => console.error('list picture folder error', err),
    );
    return () => {
      shown = false;
    };
  }, [imgFolder]);

  const setTileRemoved = useCallback((path, hidden) => {
    setRemoved((old) => {
      if (old.has(path) === hidden) return old;
      const next = new Set(old);
      if (hidden) next.add(path);
      else next.delete(path);
      return next;
    });
  }, []);

  const tiles = useMemo(
    () => (removed.size ? images.filter((entry) => !removed.has(entry.path)) : images),
    [images, removed],
  );
  const { tileHeight, rowHeight, height, firstRow, endRow } = gridWindow({ count: tiles.length, ...view });

  return (
    <div className="playlist">
      <div ref={gridRef} className="playlist-window" style={{ height }}>
        <div
          className="playlist-grid"
          style={{ gridAutoRows: tileHeight, transform: `translateY(${firstRow * rowHeight}px)` }}
        >
          {tiles.slice(firstRow * GRID_COLUMNS, endRow * GRID_COLUMNS).map((entry) => {
            const thumbnailPath = thumbnailPathOf(entry.path, imgFolder);
            return (
              <LvImage
                key={entry.path}
                src={convertFileSrc(entry.path)}
                imgUrl={entry.path}
                thumbnailSrc={convertFileSrc(thumbnailPath)}
                thumbnailPath={thumbnailPath}
                style={PICTURE_STYLE}
                setRemoved={setTileRemoved}
              />
            );
          })}
        </div>
      </div>
    </div>
  );
}
