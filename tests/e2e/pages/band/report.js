// Added to the real page by the band test: it asks for the band, and once the band has come back from
// its worker (or after a minute without it), it saves what the page shows,
// the engine's colour scheme and any policy violation or script error.
// When a plan's name holds the word "סיור", it then scrolls to each panel in
// turn and saves the step, so that each can be photographed.
(function () {
  const errors = [];
  document.addEventListener("securitypolicyviolation", (e) => errors.push("csp " + e.violatedDirective + " " + e.blockedURI));
  window.addEventListener("error", (e) => errors.push("error " + (e.message || "")), true);
  const text = (id) => (document.getElementById(id) || {}).textContent || "";
  const save = (report) => Native.call("saveState", { state: { report } });
  const facts = () => ({
    errors,
    dark: matchMedia("(prefers-color-scheme: dark)").matches,
    background: getComputedStyle(document.documentElement).backgroundColor,
    bandCaption: text("band-caption"),
    bandReason: document.getElementById("band-reason").hidden ? "" : text("band-reason"),
    bandStats: [...document.querySelectorAll("#band-stats .v")].map((n) => n.textContent),
    bandMs: (window.__zivraTimings || {}).bandMs,
    withdrawStats: text("withdraw-stats"),
    compareRows: document.querySelectorAll("#compare-table tbody tr").length,
  });
  const steps = ["band-panel", "withdraw-panel", "compare-panel", "product"];
  const tour = (i) => {
    if (i >= steps.length) return;
    if (steps[i] === "product") document.querySelectorAll(".preset-details").forEach((d) => { d.open = true; });
    document.getElementById(steps[i]).scrollIntoView({ block: "start" });
    save({ ...facts(), step: steps[i] });
    setTimeout(() => tour(i + 1), 3000);
  };
  let done = false;
  document.addEventListener("zivra:band", () => {
    if (done) return;
    done = true;
    setTimeout(() => {
      save({ ...facts(), step: "top" });
      if (text("scenario-select").includes("סיור")) setTimeout(() => tour(0), 3000);
    }, 500);
  });
  // A forecast's band waits for the saver to ask for the track's history.
  const ask = () => {
    const button = document.getElementById("band-load");
    if (button && button.offsetParent) button.click();
    else if (!done) setTimeout(ask, 250);
  };
  window.addEventListener("load", () => setTimeout(ask, 250));
  setTimeout(() => { if (!done) save({ ...facts(), timeout: true }); }, 60000);
})();
