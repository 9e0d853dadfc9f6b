// The web view reports the process locale as navigator.language; under the C
// locale that is "C", which Intl rejects, and the chart library formats with
// it as soon as it loads. The page is Hebrew whatever the process locale, so
// an unusable language tag is replaced before any other script runs.
(function () {
  "use strict";
  try {
    new Intl.NumberFormat(navigator.language);
  } catch (e) {
    try {
      Object.defineProperty(Navigator.prototype, "language", { get: function () { return "he-IL"; }, configurable: true });
      Object.defineProperty(Navigator.prototype, "languages", { get: function () { return ["he-IL"]; }, configurable: true });
    } catch (ignored) {
      // Nothing more can be done; the charts then report that they did not load.
    }
  }
})();
