// The rows of a grid of equal 16:9 tiles that lie in or near the view. A folder of thousands of
// pictures would cost the engine a layout box, a decoded bitmap and a request per tile; only the
// tiles that can be seen (and a few rows around them, so that a scroll shows no gap) are made.
import { useCallback, useLayoutEffect, useState } from 'react';

export const GRID_COLUMNS = 3;
export const GRID_GAP = 10;
// Rows made above and below the view: about a screen's worth each way at the window's size.
const SPARE_ROWS = 3;

/**
 * The geometry of `count` tiles in `columns` columns of `width` pixels' total width, and the rows
 * [firstRow, endRow) to make for a view of `viewHeight` pixels that starts `viewTop` pixels below
 * the grid's top. A tile is as high as 9/16 of its width; rows are `gap` apart.
 */
export function gridWindow({ count, width, viewTop, viewHeight, columns = GRID_COLUMNS, gap = GRID_GAP }) {
  const tileWidth = Math.max(0, (width - gap * (columns - 1)) / columns);
  const tileHeight = (tileWidth * 9) / 16;
  const rowHeight = tileHeight + gap;
  const rows = Math.ceil(count / columns);
  const height = rows > 0 ? rows * rowHeight - gap : 0;
  if (tileHeight <= 0 || rows === 0) return { tileHeight, rowHeight, height, firstRow: 0, endRow: 0 };
  const firstRow = Math.min(rows, Math.max(0, Math.floor(viewTop / rowHeight) - SPARE_ROWS));
  const endRow = Math.min(rows, Math.max(firstRow, Math.ceil((viewTop + viewHeight) / rowHeight) + SPARE_ROWS));
  return { tileHeight, rowHeight, height, firstRow, endRow };
}

// The nearest ancestor that scrolls, or null for the document.
function scrollerOf(element) {
  for (let node = element.parentElement; node; node = node.parentElement) {
    const { overflowY } = getComputedStyle(node);
    if (overflowY === 'auto' || overflowY === 'scroll') return node;
  }
  return null;
}

/**
 * Follows the grid element's width and where its scrolling ancestor's view lies over it. Measured
 * before the first paint, so the first frame already holds the tiles of the view at their size.
 * Gives a ref callback for the grid element and the view { width, viewTop, viewHeight }.
 */
export function useGridView() {
  const [element, setElement] = useState(null);
  const [view, setView] = useState({ width: 0, viewTop: 0, viewHeight: 0 });

  useLayoutEffect(() => {
    if (!element) return undefined;
    const scroller = scrollerOf(element);
    const target = scroller || window;
    let frame = 0;
    const measure = () => {
      frame = 0;
      const box = element.getBoundingClientRect();
      const viewBox = scroller ? scroller.getBoundingClientRect() : { top: 0 };
      const next = {
        // A page that is not laid out yet (or a test's document) reports 0: take the window's.
        width: element.clientWidth || window.innerWidth,
        viewTop: Math.max(0, viewBox.top - box.top),
        viewHeight: (scroller ? scroller.clientHeight : 0) || window.innerHeight,
      };
      setView((old) =>
        old.width === next.width && old.viewTop === next.viewTop && old.viewHeight === next.viewHeight ? old : next,
      );
    };
    // The engine sends scroll events once a frame, just before it paints: the rows for the new
    // view are made in time for that frame. Size changes are taken once a frame.
    const later = () => {
      if (!frame) frame = requestAnimationFrame(measure);
    };
    const scrolled = () => {
      if (frame) cancelAnimationFrame(frame);
      measure();
    };
    measure();
    target.addEventListener('scroll', scrolled, { passive: true });
    window.addEventListener('resize', later);
    const resized = typeof ResizeObserver === 'function' ? new ResizeObserver(later) : null;
    resized?.observe(element);
    if (scroller) resized?.observe(scroller);
    return () => {
      if (frame) cancelAnimationFrame(frame);
      target.removeEventListener('scroll', scrolled);
      window.removeEventListener('resize', later);
      resized?.disconnect();
    };
  }, [element]);

  return [useCallback((node) => setElement(node), []), view];
}
