// The main window under real window managers. The desktop's own close request (a taskbar's close,
// Alt+F4, the × of an overview) puts it away as the title bar's close does, and it comes back with
// its page; site windows close as before. The window names its desktop entry (the X11 class, the
// Wayland app id). On KWin its edges and corners resize it.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  useControl, inSession, findWindow, windowInfo, waitFor, controlProgram, startWindowManager,
  startTrayHost, findTray, chooseTrayItem, startSite, openSite, windowsNamed, windowState, waitForState,
} from './harness.js';
import { inSway } from './sway.js';

const ID = 'org.lumivane.desktop';

const control = useControl();

// The close request as a taskbar sends it: _NET_CLOSE_WINDOW to the window manager, which passes
// WM_DELETE_WINDOW on to the program.
const requestClose = (session, id) => session.run('wmctrl', ['-i', '-c', id]);

test('openbox: the close request minimises the main window without a tray, hides it with one; site windows close', async () => {
  await inSession(async (session) => {
    const site = session.own(await startSite({ pages: { '/': '<p>pictures</p>' } }));
    await startWindowManager(session);
    const app = session.launch({ bin: controlProgram });
    const id = await findWindow(session, 'Lumivane');
    await control.answering('main');
    await waitForState(session, id, 'shown');
    assert.match(session.run('xprop', ['-id', id, 'WM_CLASS']), new RegExp(`= "${ID}", "${ID}"`));
    await control.run('main', 'window.marker = 5; return true;');

    // No tray shows the icon: the window stays in the desktop's list, minimised.
    requestClose(session, id);
    await waitForState(session, id, 'minimised');
    session.run('xdotool', ['windowactivate', id]);
    await waitForState(session, id, 'shown');
    assert.equal(await control.run('main', 'return window.marker;'), 5);

    // A site window is the site's: the request closes it, and the main window stays.
    await openSite(control, site);
    // Site windows carry the title "lv".
    const siteWindow = await findWindow(session, 'lv');
    requestClose(session, siteWindow);
    await waitFor(() => windowsNamed(session, 'lv').length === 0, { what: 'the site window to close' });
    assert.equal(windowState(session, id), 'shown');

    // With a tray the window hides, and the tray's "Show" brings it back. The tray's arrival
    // reaches the program a moment after the tray maps: until then a request still minimises,
    // and one sent to the minimised window then hides it.
    await startTrayHost(session, 'xembed');
    await waitFor(() => {
      if (windowState(session, id) === 'hidden') return true;
      requestClose(session, id);
      return false;
    }, { interval: 500, what: 'the close request to hide the window' });
    const tray = await findTray(session, app);
    chooseTrayItem(session, tray, 'Show');
    await waitForState(session, id, 'shown');
    assert.equal(await control.run('main', 'return window.marker;'), 5);
    assert.equal(app.exit, null, 'the program runs on');
  });
});

// --- KWin: the frameless window's edges ---------------------------------------------------------

async function startKWin(session) {
  // KWin waits for its shortcut service, which the bus starts: with the session's display.
  session.run('dbus-update-activation-environment', ['--all']);
  session.spawn('kwin_x11', ['--replace']);
  await waitFor(() => /window id/.test(session.run('xprop', ['-root', '_NET_SUPPORTING_WM_CHECK'])),
    { timeout: 120000, what: 'KWin' });
}

// The window's edges as the X server has them: [left, top, right, bottom].
function edges(session, id) {
  const { x, y, width, height } = windowInfo(session, id);
  return [x, y, x + width, y + height];
}

// Presses the primary button at (x, y) and drags until the window's edges are `expected`, the way a
// hand does: it keeps moving while the window manager takes the drag over, and steers by what it
// sees. A busy window manager may take the drag over only once the pointer has already arrived, and
// then measures from there; the hand then moves on by what is still missing. Only the axes that
// `moves` names are steered, so a drag that moves the window instead of resizing it, or resizes
// the wrong edge, never reaches `expected`.
async function drag(session, id, [x, y], [dx, dy], moves, expected) {
  session.run('xdotool', ['mousemove', '--sync', String(x), String(y), 'mousedown', '1']);
  const xEdge = moves[0] !== 0 ? 0 : moves[2] !== 0 ? 2 : -1;
  const yEdge = moves[1] !== 0 ? 1 : moves[3] !== 0 ? 3 : -1;
  let [px, py] = [x + dx, y + dy];
  let step = 0;
  try {
    await waitFor(() => {
      const now = edges(session, id);
      if (now.every((edge, i) => Math.abs(edge - expected[i]) <= 2)) return true;
      step += 1;
      // Steer by what is missing once the window has started to follow; never further than one
      // more drag's length, so that a runaway shows as a failure rather than a wild pointer.
      if (step > 1 && now.some((edge, i) => edge !== expected[i] - moves[i])) {
        if (xEdge >= 0) px = Math.max(x - 2 * Math.abs(dx), Math.min(x + 2 * Math.abs(dx), px + expected[xEdge] - now[xEdge]));
        if (yEdge >= 0) py = Math.max(y - 2 * Math.abs(dy), Math.min(y + 2 * Math.abs(dy), py + expected[yEdge] - now[yEdge]));
      }
      session.run('xdotool', ['mousemove', '--sync', String(px + (step % 2)), String(py)]);
      session.run('xdotool', ['mousemove', '--sync', String(px), String(py)]);
      return false;
    }, { interval: 200, what: `the window to follow the drag to ${expected}` });
  } finally {
    session.run('xdotool', ['mouseup', '1']);
  }
}

test('KWin: a drag on the top edge, on each corner and on the top of the left edge resizes the window', async () => {
  await inSession(async (session) => {
    await startKWin(session);
    const app = session.launch({ bin: controlProgram });
    const id = await findWindow(session, 'Lumivane');
    await control.answering('main');
    await waitForState(session, id, 'shown');
    // The page's title bar lies along the top edge: a press there also reaches the page.
    assert.equal(await control.run('main', 'return !!document.querySelector("[data-drag-region]");'), true);

    const D = 60;
    // Each drag starts 2 pixels inside the edge it takes, and names the edges it moves by how far.
    const cases = [
      { what: 'top edge', at: ([l, t, r]) => [Math.round((l + r) / 2), t + 2], by: [0, -D], moves: [0, -D, 0, 0] },
      { what: 'top-left corner', at: ([l, t]) => [l + 2, t + 2], by: [-D, -D], moves: [-D, -D, 0, 0] },
      { what: 'top-right corner', at: ([, t, r]) => [r - 3, t + 2], by: [D, -D], moves: [0, -D, D, 0] },
      { what: 'top of the left edge', at: ([l, t]) => [l + 2, t + 15], by: [-D, 0], moves: [-D, 0, 0, 0] },
      { what: 'bottom-left corner', at: ([l, , , b]) => [l + 2, b - 3], by: [-D, D], moves: [-D, 0, 0, D] },
      { what: 'bottom-right corner', at: ([, , r, b]) => [r - 3, b - 3], by: [D, D], moves: [0, 0, D, D] },
    ];
    for (const { what, at, by, moves } of cases) {
      // A fresh place for every drag, well inside the screen.
      session.run('xdotool', ['windowsize', '--sync', id, '900', '600']);
      session.run('xdotool', ['windowmove', '--sync', id, '510', '240']);
      await waitFor(() => edges(session, id).join() === '510,240,1410,840', { what: `the window in place for the ${what}` });
      const start = edges(session, id);
      const expected = start.map((edge, i) => edge + moves[i]);
      await drag(session, id, at(start), by, moves, expected);
      await waitFor(() => edges(session, id).every((edge, i) => Math.abs(edge - expected[i]) <= 2), {
        what: `the ${what} drag to give ${expected} (now ${edges(session, id)})`,
      });
    }
    assert.equal(app.exit, null);
  });
});

// --- sway: the app id and the close request on Wayland ------------------------------------------

// The main window's node in sway's tree, or undefined while sway shows none.
function mainView(session) {
  const found = [];
  const walk = (node) => {
    if (node.name === 'Lumivane' && node.app_id !== undefined) found.push(node);
    [...(node.nodes || []), ...(node.floating_nodes || [])].forEach(walk);
  };
  walk(JSON.parse(session.swaymsg('-t', 'get_tree')));
  return found[0];
}

const launchOnSway = (session) => session.launch({ env: { XDG_CURRENT_DESKTOP: 'sway' } });

test('sway: the window carries the desktop entry\'s app id, and sway\'s close keeps the program within reach', async () => {
  // swaybar's tray is a StatusNotifier host, so the window hides; "Show" brings it back.
  await inSway('bar {\n  tray_output *\n}\n', async (session) => {
    const app = launchOnSway(session);
    await control.answering('main');
    const view = await waitFor(() => mainView(session), { what: 'the main window in sway' });
    assert.equal(view.app_id, ID);
    await control.run('main', 'window.marker = 6; return true;');
    const tray = await findTray(session, app);

    await waitFor(() => {
      if (!mainView(session)) return true;
      session.swaymsg(`[app_id="${ID}"]`, 'kill');
      return false;
    }, { interval: 500, what: 'sway\'s close to hide the window' });
    assert.equal(await control.run('main', 'return window.marker;'), 6, 'the page runs on');
    chooseTrayItem(session, tray, 'Show');
    await waitFor(() => mainView(session), { what: 'the window back in sway' });
    assert.equal(await control.run('main', 'return window.marker;'), 6);
    assert.equal(app.exit, null);
  });
});

test('sway without a tray: its close leaves the window where it was', async () => {
  await inSway('', async (session) => {
    const app = launchOnSway(session);
    await control.answering('main');
    await waitFor(() => mainView(session), { what: 'the main window in sway' });
    session.swaymsg(`[app_id="${ID}"]`, 'kill');
    // sway has no minimised state: the window stays on screen, and the program answers from it.
    await control.run('main', 'return true;');
    assert.ok(mainView(session), 'the window is still shown');
    assert.equal(app.exit, null);
  });
});
