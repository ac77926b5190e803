#!/usr/bin/env node
// The page's figures in headless Chromium (figures, not tests): what it transfers, font aside
// (target: under 300 KB); the time from navigation to the finished title screen (target: under
// 100 ms); the main thread's time while the program waits for a key, over 10 s (target: none).
//
// usage: node bench/web_page.mjs [--loads N] [--idle SECONDS]
// The built page (build-web/page) and playwright-core (npm ci in tests/browser) must be there;
// STATCALC_PAGE_DIR and STATCALC_CHROMIUM work as for the browser tests.
import { parseArgs } from "node:util";

import { launchBrowser, servePage, waitForScreen } from "../tests/browser/harness.mjs";

const { values } = parseArgs({
  options: { loads: { type: "string", default: "10" }, idle: { type: "string", default: "10" } },
});
const loads = Number(values.loads);
const idleSeconds = Number(values.idle);

// Runs in the page from its first moment: the title screen is finished at the first frame that
// is drawn once the program waits for its key (the title in the page) and its font has loaded.
function markTitleFinished() {
  document.fonts.load('16px "Console"').then(() => performance.mark("font-loaded"));
  const frame = () => {
    if (performance.getEntriesByName("statcalc-first-wait").length &&
        performance.getEntriesByName("font-loaded").length) {
      performance.mark("title-finished");
    } else {
      requestAnimationFrame(frame);
    }
  };
  requestAnimationFrame(frame);
}

async function coldLoad(browser, url) {
  const page = (await browser.newPage()).native;
  await page.addInitScript(markTitleFinished);
  const cdp = await page.context().newCDPSession(page);
  await cdp.send("Network.enable");
  // Nothing from the cache: every load is a first visit.
  await cdp.send("Network.setCacheDisabled", { cacheDisabled: true });
  const transferred = new Map();
  cdp.on("Network.responseReceived", (e) => transferred.set(e.requestId, { url: e.response.url }));
  cdp.on("Network.loadingFinished", (e) => {
    const entry = transferred.get(e.requestId);
    if (entry) entry.bytes = e.encodedDataLength;
  });
  await page.goto(url);
  await waitForScreen(page, (rows) => rows[19]?.includes("Press any key"));
  await page.waitForFunction(() => performance.getEntriesByName("title-finished").length);
  const finished = await page.evaluate(() => {
    const at = (name) => performance.getEntriesByName(name)[0].startTime;
    return { wait: at("statcalc-first-wait"), font: at("font-loaded"), painted: at("title-finished") };
  });
  await new Promise((done) => setTimeout(done, 100));  // the last loadingFinished events
  await cdp.detach();
  await page.context().close();
  let bytes = 0;
  let fontBytes = 0;
  const files = [];
  for (const { url: fileUrl, bytes: size = 0 } of transferred.values()) {
    if (fileUrl.endsWith(".ttf")) {
      fontBytes += size;
    } else {
      bytes += size;
      files.push(`${fileUrl.split("/").pop()} ${size}`);
    }
  }
  return { bytes, fontBytes, files, ...finished };
}

async function idleTime(page, seconds) {
  const cdp = await page.context().newCDPSession(page);
  await cdp.send("Performance.enable");
  const read = async () => Object.fromEntries(
      (await cdp.send("Performance.getMetrics")).metrics.map((m) => [m.name, m.value]));
  const start = await read();
  await new Promise((done) => setTimeout(done, seconds * 1000));
  const end = await read();
  await cdp.detach();
  const delta = (name) => (end[name] - start[name]) * 1000;
  return { task: delta("TaskDuration"), script: delta("ScriptDuration"),
           layout: delta("LayoutDuration"), style: delta("RecalcStyleDuration") };
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const ms = (x) => `${x.toFixed(1)} ms`;

const server = await servePage();
const browser = await launchBrowser();
try {
  const runs = [];
  for (let i = 1; i <= loads; ++i) {
    const run = await coldLoad(browser, server.url);
    runs.push(run);
    console.log(`load ${i}/${loads}: ${run.bytes} bytes (+ font ${run.fontBytes}), program ` +
                `waiting at ${ms(run.wait)}, font at ${ms(run.font)}, title finished at ${ms(run.painted)}`);
  }
  console.log(`files: ${runs[0].files.join(", ")}`);

  // The floor: what the measurement itself shows on a page that does nothing at all.
  const blank = (await browser.newPage()).native;
  await blank.goto("about:blank");
  console.log(`idle on an empty page (the measurement's floor), ${idleSeconds} s ...`);
  const floor = await idleTime(blank, idleSeconds);
  console.log(`  main thread busy ${ms(floor.task)} (script ${ms(floor.script)})`);
  await blank.close();

  const page = (await browser.newPage()).native;
  await page.goto(server.url);
  await waitForScreen(page, (rows) => rows[19]?.includes("Press any key"));
  console.log(`idle at the title screen's key wait, ${idleSeconds} s ...`);
  const title = await idleTime(page, idleSeconds);
  console.log(`  main thread busy ${ms(title.task)} (script ${ms(title.script)}, layout ` +
              `${ms(title.layout)}, style ${ms(title.style)})`);
  await page.keyboard.press("x");
  await waitForScreen(page, (rows) => rows[0] === "how many numbers?");
  console.log(`idle at the count prompt, cursor blinking, ${idleSeconds} s ...`);
  const prompt = await idleTime(page, idleSeconds);
  console.log(`  main thread busy ${ms(prompt.task)} (script ${ms(prompt.script)}, layout ` +
              `${ms(prompt.layout)}, style ${ms(prompt.style)})`);
  await page.close();

  const bytes = Math.max(...runs.map((r) => r.bytes));
  const painted = runs.map((r) => r.painted);
  console.log(`summary: transfer ${(bytes / 1024).toFixed(1)} KB font aside (target < 300 KB); ` +
              `title screen finished ${ms(median(painted))} median, ${ms(Math.max(...painted))} ` +
              `worst of ${loads} (target < 100 ms); idle main thread ${ms(title.task)} at the ` +
              `title, ${ms(prompt.task)} at a prompt, ${ms(floor.task)} on an empty page, per ` +
              `${idleSeconds} s`);
} finally {
  await browser.close();
  await server.close();
}
