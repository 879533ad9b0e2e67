import { readFileSync } from 'node:fs';
import { openPage } from '../shell/js/test/page.js';

// The add-on exactly as the shell registers it.
const kAddon = readFileSync(`${import.meta.dirname}/page_addon.js`, 'utf8');
const kSite = 'https://pics.test/gallery/';
const kPage = `<!doctype html><html><head></head><body>
  <img id="pic" src="https://cdn.pics.test/a.jpg?w=640&h=480&q=80">
  <img id="nosrc">
  <p id="text">words</p>
  <a id="blank" href="/x" target="_blank">x</a>
  <a id="self" href="/y" target="_self">y</a>
  <a id="named" href="/z" target="other">z</a>
</body></html>`;

async function site({ url = kSite, html = kPage, setup } = {}) {
  const page = openPage({ url, html, scripts: [kAddon], setup });
  await page.ready;
  return page;
}

function rightClick(page, el, x = 10, y = 10) {
  const ev = new page.window.MouseEvent('contextmenu', { bubbles: true, cancelable: true, clientX: x, clientY: y });
  el.dispatchEvent(ev);
  return ev;
}

function click(page, el) {
  el.dispatchEvent(new page.window.MouseEvent('click', { bubbles: true, cancelable: true }));
}

const overlay = (page) => page.document.querySelector('._lvContextMenuContainer');
const list = (page) => page.document.querySelector('._lvContextMenuBody');
const item = (page, text) => [...list(page).children].find((li) => li.textContent === text);

function pictureWith(page, src) {
  const img = page.document.createElement('img');
  img.setAttribute('src', src);
  page.document.body.appendChild(img);
  return img;
}

describe('where the add-on acts', () => {
  it.each([
    'lumivane://localhost/index.html',
    'asset://localhost/%2Fhome%2Fa.jpg',
    'http://localhost:3000/',
    'https://localhost.pics.test/',
  ])('a host containing the loopback name gets nothing: %s', async (url) => {
    const page = await site({ url });
    expect(page.document.querySelector('._lvBackBtn')).toBeNull();
    expect(overlay(page)).toBeNull();
    expect(rightClick(page, page.document.getElementById('pic')).defaultPrevented).toBe(false);
    expect(page.document.getElementById('blank').getAttribute('target')).toBe('_blank');
    expect(page.newGlobals()).toEqual([]);
  });

  it.each(['about:blank', 'http://127.0.0.1:8080/', kSite])(
    'an outside page gets the add-on: %s',
    async (url) => {
      const page = await site({ url });
      expect(page.document.querySelector('._lvBackBtn')).not.toBeNull();
      expect(overlay(page)).not.toBeNull();
      expect(page.newGlobals()).toEqual([]);
      expect(page.errors).toEqual([]);
    },
  );

  it('an error inside the guard is logged and leaves the page alone', async () => {
    const page = await site({ setup: (w) => delete w.History });
    expect(page.logs.some((args) => args[0] === 'lv code error' && args[1] instanceof page.window.Error)).toBe(true);
    expect(overlay(page)).toBeNull();
    expect(page.errors).toEqual([]);
  });
});

describe('elements', () => {
  it('inserts the back button, its style, the menu and the menu style in order', async () => {
    const page = await site();
    const tail = [...page.document.body.children].slice(-3);
    expect(tail.map((el) => `${el.localName}.${el.className}`)).toEqual([
      'div._lvBackBtn',
      'style.',
      'div._lvContextMenuContainer',
    ]);
    expect(tail[0].innerHTML).toBe('<div class="_lvBackArrow"></div>');
    expect(tail[1].textContent).toMatch(/^\._lvBackBtn\{.*\} \._lvBackArrow\{/);
    expect(page.document.head.lastElementChild.textContent).toMatch(/^\._lvContextMenuContainer\{/);
    expect([...list(page).children].map((li) => [li.textContent, li.getAttribute('data-action')])).toEqual([
      ['设为壁纸', '12798371231'],
      ['加入下载队列', '93984302'],
      ['复制图片 URL', '123892x003'],
    ]);
    expect(getComputedStyle(overlay(page)).display).toBe('none');
  });

  it('the back button goes back in the page history, even after the page replaces history', async () => {
    let backs = 0;
    const page = await site({
      html: `<!doctype html><body><script>
        Object.defineProperty(window, 'history', { value: { back() { throw new Error('page'); } } });
        </script></body>`,
      setup: (w) => {
        const real = w.History.prototype.back;
        w.History.prototype.back = function () {
          backs += 1;
          return real.call(this);
        };
      },
    });
    click(page, page.document.querySelector('._lvBackBtn'));
    click(page, page.document.querySelector('._lvBackArrow'));
    expect(backs).toBe(2);
    expect(page.errors).toEqual([]);
  });
});

describe('picture right-click', () => {
  it.each([
    ['https://cdn.pics.test/a.jpg?w=640&h=480&q=80', 'https://cdn.pics.test/a.jpg?w=640&q=80'],
    ['https://cdn.pics.test/a.jpg?id=1&width=640&height=480', 'https://cdn.pics.test/a.jpg?id=1'],
    ['https://cdn.pics.test/a.jpg?id=1&w=640px', 'https://cdn.pics.test/a.jpg?id=1px'],
    ['https://cdn.pics.test/a.jpg?h=480&w=640', 'https://cdn.pics.test/a.jpg?h=480'],
    ['https://cdn.pics.test/a.jpg?a=1&h=2&w=3&height=4&width=5&b=6', 'https://cdn.pics.test/a.jpg?a=1&b=6'],
    ['/img/b.png?x=1&w=10', 'https://pics.test/img/b.png?x=1'],
    ['data:image/gif;base64,R0lGODlhAQABAAAAACw=', 'data:image/gif;base64,R0lGODlhAQABAAAAACw='],
    ['data:image/svg+xml,<svg/>&w=5&x', 'data:image/svg+xml,<svg/>&x'],
    ['blob:https://pics.test/5f1c-42&h=9', 'blob:https://pics.test/5f1c-42'],
  ])('%s is sent as %s', async (src, sent) => {
    const page = await site();
    const ev = rightClick(page, pictureWith(page, src));
    expect(ev.defaultPrevented).toBe(true);
    expect(overlay(page).style.display).toBe('block');
    click(page, item(page, '设为壁纸'));
    click(page, item(page, '加入下载队列'));
    expect(page.posted).toEqual([
      `{"cmd":"update_wallpaper","url":${JSON.stringify(sent)},"error":8923989,"callback":8923988}`,
      `{"cmd":"download_wallpaper","url":${JSON.stringify(sent)},"error":8923982,"callback":8923981}`,
    ]);
  });

  it('each item click posts once and hides the menu; clicking again posts again', async () => {
    const page = await site();
    for (let i = 0; i < 2; i += 1) {
      rightClick(page, page.document.getElementById('pic'));
      click(page, item(page, '设为壁纸'));
      expect(overlay(page).style.display).toBe('none');
    }
    expect(page.posted).toHaveLength(2);
    expect(page.logs).toContainEqual(['postmesage', 'https://cdn.pics.test/a.jpg?w=640&q=80']);
  });

  it('leaves the webview menu to elements that are no picture with an address', async () => {
    const page = await site();
    for (const id of ['nosrc', 'text']) {
      expect(rightClick(page, page.document.getElementById(id)).defaultPrevented).toBe(false);
    }
    expect(overlay(page).style.display).not.toBe('block');
    expect(page.logs).toContainEqual(['IMG']);
    expect(page.logs).toContainEqual(['P']);
  });

  it('takes any element whose tag name contains "img" and that has a src', async () => {
    const page = await site();
    const lazy = page.document.createElement('lazy-IMG-box');
    lazy.src = 'https://cdn.pics.test/c.jpg&w=1';
    page.document.body.appendChild(lazy);
    expect(rightClick(page, lazy).defaultPrevented).toBe(true);
    click(page, item(page, '加入下载队列'));
    expect(JSON.parse(page.posted[0]).url).toBe('https://cdn.pics.test/c.jpg');
  });
});

describe('menu placement and hiding', () => {
  // Reference size 800 x 600: the layout size of the whole document.
  const withSize = (w) => {
    Object.defineProperty(w.HTMLElement.prototype, 'offsetWidth', { configurable: true, get() { return this === w.document.documentElement ? 800 : 0; } });
    Object.defineProperty(w.HTMLElement.prototype, 'offsetHeight', { configurable: true, get() { return this === w.document.documentElement ? 600 : 0; } });
  };

  it.each([
    [680, 475, '680px', '475px'],
    [681, 476, '561px', '351px'],
    [0, 0, '0px', '0px'],
    [799, 599, '679px', '474px'],
  ])('pointer at %i,%i opens the menu at left %s top %s', async (x, y, left, top) => {
    const page = await site({ setup: withSize });
    rightClick(page, page.document.getElementById('pic'), x, y);
    expect([list(page).style.left, list(page).style.top]).toEqual([left, top]);
  });

  it('a click on the overlay or beside the items hides the menu and sends nothing', async () => {
    const page = await site();
    for (const target of [overlay, list]) {
      rightClick(page, page.document.getElementById('pic'));
      click(page, target(page));
      expect(overlay(page).style.display).toBe('none');
    }
    expect(page.posted).toEqual([]);
  });

  it('a right-click while the menu is open hits the overlay and keeps the menu', async () => {
    const page = await site();
    rightClick(page, page.document.getElementById('pic'));
    expect(rightClick(page, overlay(page)).defaultPrevented).toBe(false);
    expect(overlay(page).style.display).toBe('block');
  });
});

describe('copy', () => {
  const clipboard = (writeText) => (w) =>
    Object.defineProperty(w.navigator, 'clipboard', { configurable: true, value: { writeText } });

  it('puts the cleaned address on the clipboard', async () => {
    const written = [];
    const page = await site({ setup: clipboard((t) => { written.push(t); return Promise.resolve(); }) });
    rightClick(page, page.document.getElementById('pic'));
    click(page, item(page, '复制图片 URL'));
    expect(written).toEqual(['https://cdn.pics.test/a.jpg?w=640&q=80']);
    expect(page.posted).toEqual([]);
    expect(overlay(page).style.display).toBe('none');
  });

  it.each([
    ['a refused write', clipboard(() => Promise.reject(new Error('denied')))],
    ['a page without a clipboard', (w) => Object.defineProperty(w.navigator, 'clipboard', { value: undefined })],
  ])('logs %s', async (_name, setup) => {
    const page = await site({ setup });
    rightClick(page, page.document.getElementById('pic'));
    click(page, item(page, '复制图片 URL'));
    await new Promise((r) => setTimeout(r, 0));
    const logged = page.logs.find((args) => args[0] === 'Async: Could not copy text: ');
    expect(String(logged && logged[1])).toMatch(/Error/);
    expect(overlay(page).style.display).toBe('none');
    expect(page.errors).toEqual([]);
  });
});

describe('links stay in the window', () => {
  const flush = () => new Promise((r) => setTimeout(r, 0));

  it('existing anchors lose only "_blank"', async () => {
    const page = await site();
    const t = (id) => page.document.getElementById(id).getAttribute('target');
    expect([t('blank'), t('self'), t('named')]).toEqual(['', '_self', 'other']);
  });

  it('anchors inserted later lose any target, nested ones too', async () => {
    const page = await site();
    const box = page.document.createElement('div');
    box.innerHTML = '<a target="_self">a</a><section><p><a target="x">b</a></p></section><a>c</a>';
    page.document.body.appendChild(box);
    const lone = page.document.createElement('a');
    lone.target = '_blank';
    page.document.body.appendChild(lone);
    await flush();
    expect([...page.document.querySelectorAll('div a, body > a:last-child')].map((a) => a.getAttribute('target'))).toEqual(['', '', '', '']);
    // A target set afterwards on an anchor already in the page is not watched.
    lone.target = '_blank';
    await flush();
    expect(lone.getAttribute('target')).toBe('_blank');
  });

  it('thousands of inserted anchors all lose their target', async () => {
    const page = await site();
    const { document } = page;
    const frag = document.createDocumentFragment();
    for (let i = 0; i < 5000; i += 1) {
      const a = document.createElement('a');
      a.target = '_blank';
      frag.appendChild(a);
    }
    const holder = document.createElement('div');
    holder.appendChild(frag);
    document.body.appendChild(holder);
    for (let i = 0; i < 1000; i += 1) {
      const a = document.createElement('a');
      a.target = '_top';
      document.body.appendChild(a);
    }
    await flush();
    const targets = new Set([...document.querySelectorAll('a')].map((a) => a.getAttribute('target')));
    expect(targets).toEqual(new Set(['', '_self', 'other']));
  });
});

describe('pages that misbehave keep working', () => {
  it('a page without a body: the init fails as an uncaught error, the page goes on', async () => {
    let pageListenerRan = false;
    const page = await site({
      html: `<!doctype html><html><head></head><body><a target="_blank">a</a>
        <script>document.documentElement.removeChild(document.body);</script></body></html>`,
      setup: (w) => {
        w.addEventListener('DOMContentLoaded', () => {
          pageListenerRan = true;
        });
      },
    });
    expect(page.errors).toHaveLength(1);
    expect(page.errors[0]).toBeInstanceOf(page.window.TypeError);
    expect(pageListenerRan).toBe(true);
    expect(page.document.querySelector('._lvContextMenuContainer')).toBeNull();
  });

  it("a page whose own handlers throw still gets the menu", async () => {
    const page = await site({
      html: `<!doctype html><body><img id="pic" src="https://cdn.pics.test/d.jpg?q=1&w=5">
        <script>
          window.addEventListener('DOMContentLoaded', function () { throw new Error('page dcl'); });
          document.addEventListener('contextmenu', function () { throw new Error('page menu'); });
        </script></body>`,
    });
    rightClick(page, page.document.getElementById('pic'));
    click(page, item(page, '设为壁纸'));
    expect(JSON.parse(page.posted[0]).url).toBe('https://cdn.pics.test/d.jpg?q=1');
    expect(page.errors.map((e) => e.message)).toEqual(['page dcl', 'page menu']);
  });
});
