import { gridWindow } from './gridWindow.js';

// 3 columns of 300 px with 10 px gaps: tiles 168.75 px high, rows 178.75 px apart.
const WIDTH = 920;
const ROW = 178.75;

describe('gridWindow', () => {
  it('gives 16:9 tiles and the height of all the rows', () => {
    const grid = gridWindow({ count: 10000, width: WIDTH, viewTop: 0, viewHeight: 500 });
    expect(grid.tileHeight).toBe(168.75);
    expect(grid.rowHeight).toBe(ROW);
    expect(grid.height).toBe(3334 * ROW - 10);
  });

  it.each([
    ['the top', 10000, 0, [0, 6]],
    ['the middle', 10000, 1000 * ROW + 5, [997, 1006]],
    ['the end', 10000, 3334 * ROW - 500, [3328, 3334]],
    ['beyond the end (a list that shrank under the view)', 30, 10000, [10, 10]],
    ['a short list', 4, 0, [0, 2]],
    ['an empty list', 0, 0, [0, 0]],
  ])('makes the rows around the view at %s', (_case, count, viewTop, rows) => {
    const { firstRow, endRow } = gridWindow({ count, width: WIDTH, viewTop, viewHeight: 500 });
    expect([firstRow, endRow]).toEqual(rows);
  });

  it('makes nothing before the grid has a width', () => {
    expect(gridWindow({ count: 100, width: 0, viewTop: 0, viewHeight: 500 })).toMatchObject({ firstRow: 0, endRow: 0 });
  });
});
