#!/usr/bin/env node
// The page's figures (figures, not tests), in each engine of the browser tests:
// - what the page transfers, headers and font included, as the server sent it, per file, from
//   a server that sends the files as they are (target: under 150 kB of 1000 bytes) and from
//   one that sends their brotli or gzip copies where the browser accepts them (as
//   docs/web.md says), and that each file is fetched once;
// - the time from navigation to the finished title screen, cold, median of --loads (target:
//   under 100 ms in each engine), and in Chromium on a throttled link of 150 ms and 1.6 Mbit/s,
//   the files as they are and compressed (target: under 0.9 s), with the time the loading sign
//   was painted (target: under 300 ms);
// - the main thread's time while the program waits for a key, over --idle seconds, beside an
//   empty page's (Chromium, which reports it; target: none);
// - pastes of 10 kB, 100 kB and 1 MB of numbers (calculations, one after another) at the count
//   prompt, in each engine: the whole paste's time (target: 100 kB under 1 s in Chromium) and
//   the longest the page was kept from doing anything else meanwhile (target: under 50 ms),
//   taken as the longest gap between the turns of a task that posts itself again and again;
// - Lighthouse's four scores, on a phone and on a desktop (Chromium, which it drives alone).
//
// usage: node bench/web_page.mjs [--loads N] [--slow-loads N] [--idle SECONDS] [--engines LIST]
//                                [--pastes LIST of sizes in kB]
// The built page (build-web/page) and the drivers (npm ci in tests/browser) must be there;
// STATCALC_PAGE_DIR and the browsers' variables work as for the browser tests.
import { parseArgs } from "node:util";

import { engines, launchBrowser, pasteOnScreen, servePage, waitForScreen } from
  "../tests/browser/harness.mjs";

const { values } = parseArgs({
  options: {
    loads: { type: "string", default: "10" },
    "slow-loads": { type: "string", default: "3" },
    idle: { type: "string", default: "10" },
    engines: { type: "string", default: engines.join(" ") },
    pastes: { type: "string", default: "10 100 1000" },
  },
});
const pasteSizes = values.pastes.split(/[\s,]+/).filter(Boolean).map(Number);
const loads = Number(values.loads);
const slowLoads = Number(values["slow-loads"]);
const idleSeconds = Number(values.idle);
const wanted = values.engines.split(/[\s,]+/).filter(Boolean);

// Put first into the page's head by the server: the title screen is finished at the first frame
// that is drawn once the program waits for its key and the font the page draws it in (its
// @font-face "Console", which exists only once the style sheet has been read) has loaded.
const kMarkTitleFinished = `(() => {
  let face = null;
  const frame = () => {
    face = face || [...document.fonts].find((f) => f.family.replace(/"/g, "") === "Console");
    if (face && face.status === "loaded" && !performance.getEntriesByName("font-loaded").length) {
      performance.mark("font-loaded");
    }
    if (performance.getEntriesByName("statcalc-first-wait").length &&
        performance.getEntriesByName("font-loaded").length) {
      performance.mark("title-finished");
    } else {
      requestAnimationFrame(frame);
    }
  };
  requestAnimationFrame(frame);
  // The loading sign's paint, where the engine times elements (Chromium); elsewhere the first
  // paint with text, which the sign is part of.
  try {
    new PerformanceObserver((list) => {
      for (const entry of list.getEntries()) {
        if (entry.identifier === "loading" && !performance.getEntriesByName("loading-shown").length) {
          performance.mark("loading-shown", { startTime: entry.renderTime || entry.loadTime });
        }
      }
    }).observe({ type: "element", buffered: true });
  } catch {}
})();`;

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const ms = (x) => `${x.toFixed(1)} ms`;
const kb = (bytes) => `${(bytes / 1000).toFixed(1)} kB`;

async function coldLoad(browser, server, { throttle = false } = {}) {
  const page = await browser.newPage();
  if (throttle) {
    const cdp = await page.native.context().newCDPSession(page.native);
    await cdp.send("Network.enable");
    await cdp.send("Network.emulateNetworkConditions", {
      offline: false, latency: 150, downloadThroughput: 1.6e6 / 8, uploadThroughput: 0.75e6 / 8,
    });
  }
  server.takeTransfers();
  await page.goto(server.url);
  await waitForScreen(page, (rows) => rows[19]?.includes("Press any key"), 20000);
  const marks = await page.evaluate(() => new Promise((resolve) => {
    const at = (name) => performance.getEntriesByName(name)[0]?.startTime;
    const check = () => (at("title-finished") === undefined ? setTimeout(check, 5)
        : resolve({ wait: at("statcalc-first-wait"), font: at("font-loaded"),
                    painted: at("title-finished"),
                    loading: at("loading-shown") ?? at("first-contentful-paint"),
                    loadingBy: at("loading-shown") !== undefined ? "element" : "first paint" }));
    check();
  }));
  // After the title the page keeps its files for offline use, starting with its service
  // worker: what is asked from then on is that copy's, not the load's.
  await page.evaluate(() => new Promise((done) => {
    const started = performance.now();
    const check = () => (document.documentElement.dataset.offline === "ready" ||
                         performance.now() - started > 5000 ? done() : setTimeout(check, 20));
    check();
  }));
  await page.close();
  const transfers = server.takeTransfers().sort((a, b) => a.order - b.order);
  const copyFrom = transfers.find((t) => t.path.endsWith("/statcalc-worker.js"))?.order ?? Infinity;
  const tally = (list) => {
    const files = new Map();
    for (const { path, bytes, encoding } of list) {
      const name = path.split("/").pop();
      const file = files.get(name) ?? { bytes: 0, count: 0, encoding };
      files.set(name, { bytes: file.bytes + bytes, count: file.count + 1, encoding });
    }
    return files;
  };
  const files = tally(transfers.filter((t) => t.order < copyFrom));
  const copy = tally(transfers.filter((t) => t.order >= copyFrom));
  const sum = (map) => [...map.values()].reduce((total, f) => total + f.bytes, 0);
  return { bytes: sum(files), files, copyBytes: sum(copy), copy, ...marks };
}

async function idleTime(page, seconds) {
  const cdp = await page.native.context().newCDPSession(page.native);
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

async function idleFigures(browser, server) {
  const blank = await browser.newPage();
  await blank.goto("about:blank");
  console.log(`  idle on an empty page (the measurement's floor), ${idleSeconds} s ...`);
  const floor = await idleTime(blank, idleSeconds);
  console.log(`    main thread busy ${ms(floor.task)} (script ${ms(floor.script)})`);
  await blank.close();

  const page = await browser.newPage();
  await page.goto(server.url);
  await waitForScreen(page, (rows) => rows[19]?.includes("Press any key"));
  // The first visit's one-time work after the title (the copy kept for offline use) ends first:
  // the figure is the wait's own.
  await page.evaluate(() => new Promise((done) => {
    const started = performance.now();
    const check = () => (document.documentElement.dataset.offline === "ready" ||
                         performance.now() - started > 5000 ? done() : setTimeout(check, 20));
    check();
  }));
  await new Promise((done) => setTimeout(done, 200));
  console.log(`  idle at the title screen's key wait, ${idleSeconds} s ...`);
  const title = await idleTime(page, idleSeconds);
  const detail = (f) => `script ${ms(f.script)}, layout ${ms(f.layout)}, style ${ms(f.style)}`;
  console.log(`    main thread busy ${ms(title.task)} (${detail(title)})`);
  await page.press("x");
  await waitForScreen(page, (rows) => rows[0] === "how many numbers?");
  console.log(`  idle at the count prompt, cursor blinking, ${idleSeconds} s ...`);
  const prompt = await idleTime(page, idleSeconds);
  console.log(`    main thread busy ${ms(prompt.task)} (${detail(prompt)})`);
  await page.close();
  return `idle main thread ${ms(title.task)} at the title, ${ms(prompt.task)} at a prompt, ` +
         `${ms(floor.task)} on an empty page, per ${idleSeconds} s`;
}

// A paste of `kilobytes` of calculations at the count prompt of a fresh page, through the
// clipboard: the time from the paste event until the last character has been typed and the
// program waits again, and the longest gap between the turns of a probe task meanwhile.
async function pasteFigure(browser, server, kilobytes) {
  const page = await browser.newPage();
  await page.goto(server.url);
  await waitForScreen(page, (rows) => rows[19]?.includes("Press any key"));
  await page.press("x");
  await waitForScreen(page, (rows) => rows[0] === "how many numbers?");
  const run = "3\n1\n2\n4\ny\n";
  const text = run.repeat(Math.ceil((kilobytes * 1000) / run.length));
  await page.evaluate(() => {
    window.pasteFigure = new Promise((resolve) => {
      document.addEventListener("paste", () => {
        const probe = new MessageChannel();
        const started = performance.now();
        let last = started;
        let longest = 0;
        let done = false;
        probe.port1.onmessage = () => {
          const now = performance.now();
          longest = Math.max(longest, now - last);
          last = now;
          if (!done) probe.port2.postMessage(0);
        };
        probe.port2.postMessage(0);
        const check = () => {
          if ("pasting" in document.documentElement.dataset ||
              document.documentElement.dataset.state !== "waiting") {
            setTimeout(check, 1);
            return;
          }
          done = true;
          resolve({ total: performance.now() - started, longest,
                    slices: window.statcalcPage.slices });
        };
        setTimeout(check, 0);
      }, { capture: true, once: true });
    });
  });
  await pasteOnScreen(page, text);
  const figure = await page.evaluate(() => window.pasteFigure);
  await page.close();
  return { characters: text.length, ...figure };
}

async function pasteFigures(browser, server) {
  const parts = [];
  for (const kilobytes of pasteSizes) {
    const f = await pasteFigure(browser, server, kilobytes);
    console.log(`  paste of ${f.characters} characters: ${ms(f.total)} in ${f.slices} slices, ` +
                `the longest task ${ms(f.longest)}`);
    parts.push(`${kilobytes} kB ${ms(f.total)} (longest task ${ms(f.longest)})`);
  }
  return parts.length ? `; paste ${parts.join(", ")}` : "";
}

const servers = { plain: await servePage({ inject: kMarkTitleFinished }),
                  compressed: await servePage({ inject: kMarkTitleFinished, precompressed: true }) };
const fileList = (files) => [...files].map(([file, { bytes, count, encoding }]) =>
  `${file} ${bytes}${encoding ? ` ${encoding}` : ""}${count > 1 ? ` (fetched ${count} times)` : ""}`);
const summary = [];
try {
  for (const name of wanted) {
    const browser = await launchBrowser(name);
    console.log(`\n== ${name} (${browser.version})`);
    try {
      const figures = {};
      for (const [kind, server] of Object.entries(servers)) {
        const runs = [];
        for (let i = 1; i <= loads; ++i) {
          const run = await coldLoad(browser, server);
          runs.push(run);
          console.log(`  load ${i}/${loads}, files ${kind === "plain" ? "as they are" : kind}: ` +
                      `${run.bytes} bytes, program waiting at ${ms(run.wait)}, font at ` +
                      `${ms(run.font)}, title finished at ${ms(run.painted)}`);
        }
        console.log(`  files ${kind === "plain" ? "as they are" : kind}: ${fileList(runs[0].files).join(", ")}`);
        console.log(`  after the title, for offline use: ${runs[0].copyBytes} bytes` +
                    (runs[0].copy.size ? `: ${fileList(runs[0].copy).join(", ")}` : ""));
        const painted = runs.map((r) => r.painted);
        figures[kind] = { bytes: Math.max(...runs.map((r) => r.bytes)), median: median(painted),
                          worst: Math.max(...painted) };
      }
      let line = `${name}: transfer ${kb(figures.plain.bytes)} as the files are (target < 150 kB), ` +
                 `${kb(figures.compressed.bytes)} compressed; title screen finished ` +
                 `${ms(figures.plain.median)} median, ${ms(figures.plain.worst)} worst of ${loads} ` +
                 `(target < 100 ms), compressed ${ms(figures.compressed.median)} median`;
      line += await pasteFigures(browser, servers.plain);
      if (name === "chromium") {
        for (const [kind, server] of Object.entries(servers)) {
          const slow = [];
          const shown = [];
          for (let i = 1; i <= slowLoads; ++i) {
            const run = await coldLoad(browser, server, { throttle: true });
            slow.push(run.painted);
            shown.push(run.loading);
            console.log(`  throttled load ${i}/${slowLoads} (150 ms, 1.6 Mbit/s), files ` +
                        `${kind === "plain" ? "as they are" : kind}: loading sign at ` +
                        `${ms(run.loading)} (${run.loadingBy}), program waiting at ` +
                        `${ms(run.wait)}, font at ${ms(run.font)}, title finished at ` +
                        `${ms(run.painted)}`);
          }
          line += `; on 150 ms / 1.6 Mbit/s, files ${kind === "plain" ? "as they are" : kind}: ` +
                  `title ${ms(median(slow))} median of ${slowLoads} (target < 900 ms), loading ` +
                  `sign ${ms(median(shown))} (target < 300 ms)`;
        }
        line += `; ${await idleFigures(browser, servers.plain)}`;
        const { audit } = await import("../tests/browser/lighthouse.mjs");
        for (const [formFactor, r] of Object.entries(await audit(servers.plain.url))) {
          const scores = Object.entries(r.scores).map(([id, score]) => `${id} ${score}`);
          console.log(`  Lighthouse ${r.version}, ${formFactor}: ${scores.join(", ")}`);
          for (const [id, failed] of Object.entries(r.failed)) {
            if (failed.length) console.log(`    ${id} short of 1: ${failed.join(", ")}`);
          }
          line += `; Lighthouse ${formFactor} ${scores.join(" ")}`;
        }
      }
      summary.push(line);
    } finally {
      await browser.close();
    }
  }
} finally {
  for (const server of Object.values(servers)) await server.close();
}
console.log("");
for (const line of summary) console.log(`summary: ${line}`);
