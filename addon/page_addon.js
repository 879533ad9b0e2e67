// Page add-on for site windows: a back button, a picture context menu that
// sends the picture to the host (set as wallpaper, add to the download queue)
// or copies its address, and links kept in the same window. It runs at the
// start of every document of every window, so it must leave the page's global
// scope untouched and act only on outside pages: the application's own pages
// and local files are served under the loopback host name.
(function () {
  'use strict';

  var SET_LV = '12798371231';
  var ADD_TO_QUEUE = '93984302';
  var COPY = '123892x003';
  var MENU_WIDTH = '120px';
  var MENU_HEIGHT = 125;
  var UPDATE_CALLBACK = 8923988;
  var UPDATE_ERROR = 8923989;
  var DOWNLOAD_CALLBACK = 8923981;
  var DOWNLOAD_ERROR = 8923982;

  // Taken at document start, before the page's own scripts can replace them.
  var pageHistory;
  var historyBack;

  var BACK_BTN_CSS =
    '._lvBackBtn{width:40px;height:40px;position:fixed;bottom:20px;left:20px;z-index:99999;' +
    'border:2px solid #2424;border-radius:40px;display:flex;justify-content:center;align-items:center;}' +
    '._lvBackBtn:hover{background:#3db4e7;border-color:#fff !important;cursor:pointer;}';
  var BACK_ARROW_CSS =
    '._lvBackArrow{width:16px;height:16px;margin-left:6px;border:2px solid;border-color:inherit;' +
    'border-right:none;border-bottom:none;transform:rotate(-45deg);}';
  var MENU_CSS =
    '._lvContextMenuContainer{width:100vw;height:100vh;position:fixed;top:0;left:0;z-index:9999999;display:none;}' +
    '._lvContextMenuBody{padding:0 10px;background:#f4f4f4;color:#333;' +
    'box-shadow:1px 1px 5px 1px rgba(0,0,0,0.2);width:' + MENU_WIDTH + ';display:inline-flex;' +
    'flex-direction:column;position:absolute;}' +
    '._lvContextMenuBody li{height:40px;line-height:40px;text-align:left;list-style:none;}' +
    '._lvContextMenuBody li:hover{cursor:pointer;font-weight:bold;}' +
    '._lvContextMenuBody li:not(:last-child){border-bottom:0.5px solid rgba(200, 200, 200, 0.5);}';

  function post(message) {
    window.ipc.postMessage(JSON.stringify(message));
  }

  // Size parameters introduced by "&" go, so the host fetches the full picture.
  function cleanUrl(src) {
    return String(src).replace(/&(w|width)=\d+/g, '').replace(/&(h|height)=\d+/g, '');
  }

  class BaseComponent {
    constructor() {
      this.dom = this.renderDOM();
      this.appendCss();
      this.addEventListener();
    }

    renderDOM() {}

    appendCss() {}

    addEventListener() {}
  }

  class BackBtn extends BaseComponent {
    renderDOM() {
      var btn = document.createElement('div');
      btn.className = '_lvBackBtn';
      var arrow = document.createElement('div');
      arrow.className = '_lvBackArrow';
      btn.appendChild(arrow);
      document.body.appendChild(btn);
      var style = document.createElement('style');
      style.textContent = [BACK_BTN_CSS, BACK_ARROW_CSS].join(' ');
      document.body.appendChild(style);
      return btn;
    }

    addEventListener() {
      this.dom.addEventListener('click', function () {
        historyBack.call(pageHistory);
      });
    }
  }

  class ContextMenu {
    constructor() {
      this.dom = this.renderDOM();
      this.appendCss();
      this.addEventListener();
    }

    renderDOM() {
      var container = document.createElement('div');
      container.className = '_lvContextMenuContainer';
      var list = document.createElement('ul');
      list.className = '_lvContextMenuBody';
      var items = [
        ['设为壁纸', SET_LV],
        ['加入下载队列', ADD_TO_QUEUE],
        ['复制图片 URL', COPY],
      ];
      items.forEach(function (item) {
        var li = document.createElement('li');
        li.textContent = item[0];
        li.setAttribute('data-action', item[1]);
        list.appendChild(li);
      });
      container.appendChild(list);
      container.addEventListener('click', this.handleMenuClick.bind(this));
      document.body.appendChild(container);
      return container;
    }

    appendCss() {
      var style = document.createElement('style');
      style.textContent = MENU_CSS;
      document.head.appendChild(style);
    }

    addEventListener() {
      var self = this;
      window.addEventListener('contextmenu', function (e) {
        var target = e.target || {};
        var tagName = target.tagName;
        var src = target.src;
        console.log(tagName);
        if (String(tagName || '').toLowerCase().indexOf('img') !== -1 && src) {
          e.preventDefault();
          self.currentUrl = cleanUrl(src);
          self.showMenu(e.clientX, e.clientY);
        }
      });
      this.dom.firstChild.addEventListener('click', function (e) {
        var action = e.target && e.target.getAttribute ? e.target.getAttribute('data-action') : null;
        if (action === SET_LV) {
          self.setWallpaper();
        } else if (action === ADD_TO_QUEUE) {
          self.downloadWallpaper();
        } else if (action === COPY) {
          self.copyUrl();
        }
        self.hideMenu();
      });
    }

    handleMenuClick(e) {
      console.log(e.target);
      if (e.target === this.dom) {
        this.hideMenu();
      } else {
        console.log(e.target && e.target.getAttribute ? e.target.getAttribute('data-action') : null);
      }
    }

    showMenu(x, y) {
      this.dom.style.display = 'block';
      var w = parseInt(MENU_WIDTH, 10);
      var h = MENU_HEIGHT;
      var root = document.documentElement;
      var refWidth = root.offsetWidth;
      var refHeight = root.offsetHeight;
      var left = x + w > refWidth ? x - w : x;
      var top = y + h > refHeight ? y - h : y;
      this.dom.firstChild.style.left = left + 'px';
      this.dom.firstChild.style.top = top + 'px';
    }

    hideMenu() {
      this.dom.style.display = 'none';
    }

    setWallpaper() {
      console.log('postmesage', this.currentUrl);
      post({ cmd: 'update_wallpaper', url: this.currentUrl, error: UPDATE_ERROR, callback: UPDATE_CALLBACK });
    }

    downloadWallpaper() {
      post({ cmd: 'download_wallpaper', url: this.currentUrl, error: DOWNLOAD_ERROR, callback: DOWNLOAD_CALLBACK });
    }

    copyUrl() {
      var url = this.currentUrl;
      // A page without a clipboard (an insecure page) fails like a refused write.
      new Promise(function (resolve) {
        resolve(navigator.clipboard.writeText(url));
      }).catch(function (err) {
        console.error('Async: Could not copy text: ', err);
      });
    }
  }

  // Clears the target of every anchor in the inserted node's subtree, walking
  // breadth first with an index so large insertions stay linear.
  function clearTargets(node) {
    var queue = [node];
    for (var i = 0; i < queue.length; i++) {
      var el = queue[i];
      if (el.nodeType !== 1) continue;
      if (el.nodeName === 'A') el.setAttribute('target', '');
      for (var child = el.firstElementChild; child; child = child.nextElementSibling) {
        queue.push(child);
      }
    }
  }

  function processTagA() {
    var observer = new MutationObserver(function (records) {
      records.forEach(function (record) {
        record.addedNodes.forEach(clearTargets);
      });
    });
    observer.observe(document.documentElement, { childList: true, subtree: true });
    var anchors = document.getElementsByTagName('a');
    for (var i = 0; i < anchors.length; i++) {
      if (anchors[i].getAttribute('target') === '_blank') anchors[i].setAttribute('target', '');
    }
  }

  function _lv_page_init() {
    new BackBtn();
    new ContextMenu();
    processTagA();
  }

  try {
    pageHistory = window.history;
    historyBack = History.prototype.back;
    if (location.host.indexOf('localhost') === -1) {
      window.addEventListener('DOMContentLoaded', _lv_page_init, { once: true });
    }
  } catch (e) {
    console.error('lv code error', e);
  }
})();
