// Test helper: renders page code the way the page entry does, inside the shared Recoil state
// and a router at `path`.
import { cleanup, render } from '@testing-library/react';
import { vi } from 'vitest';
import { MemoryRouter } from 'react-router-dom';
import { RecoilRoot } from 'recoil';
import { ROUTER_FUTURE } from '../utils/router.js';

export function renderPage(ui, { path = '/' } = {}) {
  return render(
    <RecoilRoot>
      <MemoryRouter initialEntries={[path]} future={ROUTER_FUTURE}>{ui}</MemoryRouter>
    </RecoilRoot>,
  );
}

/** Lets every queued host answer arrive and React apply what it changed. */
export async function settle(host, act) {
  await act(async () => {
    await host.settle();
  });
}

/** Puts the page's one rotation engine back to its state at page load, with `list`. */
export function resetEngine(lvUtils, list = []) {
  lvUtils.stopPlayList();
  lvUtils.loopHandler = null;
  lvUtils.imgCache = list;
  lvUtils.current = null;
  lvUtils.lastImgPath = null;
  lvUtils.randomSequence = false;
}

/** Records the page's message boxes and console lines instead of printing them. */
export function capturePageOutput() {
  vi.spyOn(window, 'alert').mockImplementation(() => {});
  vi.spyOn(console, 'log').mockImplementation(() => {});
  vi.spyOn(console, 'error').mockImplementation(() => {});
}

/** Takes down what the test rendered and its fake host, and restores every spy. */
export function tearDown(host) {
  cleanup();
  host.uninstall();
  vi.restoreAllMocks();
}

/** The texts of the tabs marked as the current page. */
export function activeTabs() {
  return [...document.querySelectorAll('.link-item[aria-current="page"]')].map((a) => a.textContent);
}
