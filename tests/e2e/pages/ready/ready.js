// Added to the real page by tests that must not act before it is ready: once the saved plan
// is read and its first results are drawn, the state is saved again with the member "ready",
// and with "focusStart": a point in the header's inline-start padding (its right, the page
// being right to left), where a click sets where sequential focus starts, in the page's
// pixels from its top left, with the page's height (the harness's AppRun.focus_start).
(function () {
  document.addEventListener("zivra:results", function once() {
    document.removeEventListener("zivra:results", once);
    setTimeout(function () {
      const header = document.querySelector("header.top");
      const box = header.getBoundingClientRect();
      const padding = parseFloat(getComputedStyle(header).paddingInlineStart);
      const focusStart = { x: box.right - padding / 2, y: box.top + box.height / 2,
                           viewHeight: window.innerHeight };
      const state = Object.assign({}, window.__appState, { ready: true, focusStart });
      Native.call("saveState", { state: state });
    }, 300);
  });
})();
