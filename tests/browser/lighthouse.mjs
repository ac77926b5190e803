// Lighthouse's audits of the page, in a Chromium of their own (Lighthouse drives Chromium alone):
// for the browser tests (accessibility, best practices, SEO) and the page benchmark (the four
// scores). Returns, per form factor, the categories' scores and the audits that fell short.
import * as chromeLauncher from "chrome-launcher";
import lighthouse from "lighthouse";
import desktopConfig from "lighthouse/core/config/desktop-config.js";

import { findProgram } from "./drivers/common.mjs";

export async function audit(url, formFactors = ["mobile", "desktop"]) {
  const chrome = await chromeLauncher.launch({
    chromePath: findProgram("STATCALC_CHROMIUM", ["chromium", "chromium-browser"], "chromium"),
    chromeFlags: ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                  "--disable-background-networking", "--disable-component-update",
                  "--disable-sync", ...(process.getuid?.() === 0 ? ["--no-sandbox"] : [])],
    logLevel: "silent",
  });
  try {
    const results = {};
    for (const formFactor of formFactors) {
      const { lhr } = await lighthouse(url, { port: chrome.port, output: "json", logLevel: "error" },
                                       formFactor === "desktop" ? desktopConfig : undefined);
      const scores = Object.fromEntries(Object.entries(lhr.categories)
          .map(([id, category]) => [id, category.score]));
      const failed = {};
      for (const [id, category] of Object.entries(lhr.categories)) {
        failed[id] = category.auditRefs
            .map((ref) => lhr.audits[ref.id])
            .filter((a) => a.score !== null && a.score < 1 &&
                           ["binary", "numeric", "metricSavings"].includes(a.scoreDisplayMode) &&
                           category.auditRefs.find((ref) => ref.id === a.id).weight > 0)
            .map((a) => `${a.id} ${a.score}${a.displayValue ? ` (${a.displayValue})` : ""}`);
      }
      results[formFactor] = { version: lhr.lighthouseVersion, scores, failed };
    }
    return results;
  } finally {
    await chrome.kill();
  }
}
