// Test helper: what the Fluent elements need from the page and jsdom lacks (media queries for
// forced colours and the like, which never match here). Import before the elements register.
if (!window.matchMedia) {
  window.matchMedia = (query) => ({
    matches: false,
    media: query,
    onchange: null,
    addListener() {},
    removeListener() {},
    addEventListener() {},
    removeEventListener() {},
    dispatchEvent: () => false,
  });
}

// jsdom lays nothing out, so it has no scrolling; the listbox scrolls its chosen option into view
// on the next frame, after a test may already have ended.
if (!Element.prototype.scrollIntoView) Element.prototype.scrollIntoView = function scrollIntoView() {};
