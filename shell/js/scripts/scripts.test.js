import { readFileSync } from 'node:fs';
import { openPage } from '../test/page.js';

const text = (name) => readFileSync(`${import.meta.dirname}/${name}`, 'utf8');
const metadata = (meta) => text('metadata.js').replace('__LV_METADATA_JSON__', JSON.stringify(meta));
const kMeta = { currentWindow: { label: 'main' }, windows: [{ label: 'main' }] };
const kAll = () => [metadata(kMeta), text('drag.js'), text('links.js'), text('alert.js')];
const kAppUrl = 'lumivane://localhost/index.html';
const kBar = `<!doctype html><html><body>
  <div id="bar" data-drag-region><button id="min">-</button></div>
  <a id="web" href="https://example.test/help" target="_blank"><span id="inner">help</span></a>
  <a id="same" href="https://example.test/x">x</a>
  <a id="file" href="file:///etc/passwd" target="_blank">f</a>
  <a id="rel" href="/setting" target="_BLANK">s</a>
</body></html>`;

function press(page, id, init) {
  const el = page.document.getElementById(id);
  el.dispatchEvent(new page.window.MouseEvent('mousedown', { bubbles: true, cancelable: true, ...init }));
}

function click(page, id) {
  const el = page.document.getElementById(id);
  const ev = new page.window.MouseEvent('click', { bubbles: true, cancelable: true, button: 0 });
  el.dispatchEvent(ev);
  return ev;
}

describe('metadata script', () => {
  it('defines the window list and follows setWindows, on any page', () => {
    for (const url of [kAppUrl, 'https://example.test/']) {
      const page = openPage({ url, scripts: [metadata({ currentWindow: { label: 'site' }, windows: [{ label: 'main' }, { label: 'site' }] })] });
      const lv = page.window.__LUMIVANE__;
      expect(lv.currentWindow.label).toBe('site');
      expect(lv.windows.map((w) => w.label)).toEqual(['main', 'site']);
      lv.setWindows(['main', 'site', 'søk:2']);
      expect(lv.windows).toEqual([{ label: 'main' }, { label: 'site' }, { label: 'søk:2' }]);
      expect(page.newGlobals()).toEqual(['__LUMIVANE__']);
    }
  });
});

describe('drag script', () => {
  it.each([
    ['a press on the bar starts dragging', 'bar', { buttons: 1, detail: 1 }, 'startDragging'],
    ['the second press of a double click toggles maximize', 'bar', { buttons: 1, detail: 2 }, '__toggleMaximize'],
    ['a press on a button inside the bar does nothing', 'min', { buttons: 1, detail: 1 }, null],
    ['the right button does nothing', 'bar', { buttons: 2, button: 2, detail: 1 }, null],
    ['both buttons do nothing', 'bar', { buttons: 3, detail: 1 }, null],
  ])('%s', async (_name, id, init, type) => {
    const page = openPage({ url: kAppUrl, html: kBar, scripts: kAll() });
    await page.ready;
    press(page, id, init);
    const msgs = page.messages();
    if (!type) {
      expect(msgs).toEqual([]);
      return;
    }
    expect(msgs).toEqual([
      {
        cmd: 'module',
        callback: expect.any(Number),
        error: expect.any(Number),
        __module: 'Window',
        message: { cmd: 'manage', data: { label: 'main', cmd: { type } } },
      },
    ]);
  });

  it('registers answer functions that are gone after the answer', async () => {
    const page = openPage({ url: kAppUrl, html: kBar, scripts: kAll() });
    await page.ready;
    press(page, 'bar', { buttons: 1, detail: 1 });
    const [{ callback, error }] = page.messages();
    expect(typeof page.window[`_${callback}`]).toBe('function');
    page.window[`_${callback}`](null);
    expect(`_${callback}` in page.window).toBe(false);
    expect(`_${error}` in page.window).toBe(false);
  });

  it('does nothing on a site page', async () => {
    const page = openPage({ url: 'https://example.test/', html: kBar, scripts: kAll() });
    await page.ready;
    press(page, 'bar', { buttons: 1, detail: 1 });
    expect(page.messages()).toEqual([]);
  });
});

describe('links script', () => {
  it('opens "_blank" web links with the system and keeps the page', async () => {
    const page = openPage({ url: kAppUrl, html: kBar, scripts: kAll() });
    await page.ready;
    const ev = click(page, 'inner');
    expect(ev.defaultPrevented).toBe(true);
    expect(page.messages()).toEqual([
      expect.objectContaining({ __module: 'Shell', message: { cmd: 'open', path: 'https://example.test/help' } }),
    ]);
  });

  it.each([
    ['a link without a target', 'same'],
    ['a non-web address', 'file'],
    ['a link to the application itself', 'rel'],
  ])('leaves %s alone', async (_name, id) => {
    const page = openPage({ url: kAppUrl, html: kBar, scripts: kAll() });
    await page.ready;
    // Keep jsdom from navigating; registered after the script's listener, so it runs after it.
    page.window.addEventListener('click', (e) => e.preventDefault());
    click(page, id);
    expect(page.messages()).toEqual([]);
  });

  it('leaves a link whose default the page already prevented', async () => {
    const page = openPage({ url: kAppUrl, html: kBar, scripts: kAll() });
    await page.ready;
    page.document.getElementById('web').addEventListener('click', (e) => e.preventDefault());
    click(page, 'web');
    expect(page.messages()).toEqual([]);
  });
});

describe('alert script', () => {
  it('turns alert into the message box request', async () => {
    const page = openPage({ url: kAppUrl, scripts: kAll() });
    await page.ready;
    page.window.alert('请先在设置中选择图片保存位置');
    page.window.alert();
    expect(page.messages().map((m) => [m.__module, m.message])).toEqual([
      ['Dialog', { cmd: 'messageDialog', message: '请先在设置中选择图片保存位置', type: 'info' }],
      ['Dialog', { cmd: 'messageDialog', message: '', type: 'info' }],
    ]);
  });

  it('leaves a site page its own alert', async () => {
    const page = openPage({ url: 'https://example.test/', scripts: kAll() });
    const own = page.window.alert;
    await page.ready;
    expect(page.window.alert).toBe(own);
    expect(page.newGlobals()).toEqual(['__LUMIVANE__']);
  });
});
