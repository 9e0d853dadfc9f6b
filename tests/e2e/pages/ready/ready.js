// Added to the real page by tests that must not act before it is ready: once the saved plan
// is read and its first results are drawn, the state is saved again with the member "ready".
(function () {
  document.addEventListener("zivra:results", function once() {
    document.removeEventListener("zivra:results", once);
    setTimeout(function () {
      const state = Object.assign({}, window.__appState, { ready: true });
      Native.call("saveState", { state: state });
    }, 300);
  });
})();
