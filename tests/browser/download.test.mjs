// What the page's start costs a visitor: the page says that it is loading until the program is
// there, and it runs the same from the compressed copies of its files as a server that uses
// them sends them. (The bytes and the times on a slow link are figures, bench/web_page.mjs.)
import assert from "node:assert/strict";
import { after, before, test } from "node:test";

import { launchBrowser, servePage, waitForScreen } from "./harness.mjs";

let browser;

before(async () => {
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
});

// A server of its own for each test, closed with the page when the test ends however it ends
// (WebKit's driver holds one page at a time).
async function serveAndOpen(t, options) {
  const server = await servePage(options);
  const page = await browser.newPage();
  t.after(async () => {
    await page.close().catch(() => {});
    await server.close();
  });
  return { server, page };
}

const loadingSign = (page) => page.evaluate(() => {
  const sign = document.getElementById("loading");
  return { shown: sign !== null && getComputedStyle(sign).display !== "none",
           text: sign?.textContent ?? "", state: document.documentElement.dataset.state };
});

test("until the program has arrived the page says that it is loading", async (t) => {
  const { server, page } = await serveAndOpen(t);
  const release = server.holdBack("/statcalc.wasm");
  t.after(release);
  await page.goto(server.url);
  // The page is there, its script run, and the program still on its way.
  let sign = await loadingSign(page);
  for (let i = 0; i < 100 && !sign.shown; ++i) {
    await new Promise((done) => setTimeout(done, 20));
    sign = await loadingSign(page);
  }
  assert.ok(sign.shown, `no loading sign while the program is on its way (state ${sign.state})`);
  assert.match(sign.text, /Loading/);
  assert.notEqual(sign.state, "waiting");
  release();
  await waitForScreen(page, (rows) => rows[19].includes("Press any key"));
  assert.equal((await loadingSign(page)).shown, false, "the loading sign stays over the title");
});

test("served from the compressed copies of its files the page runs as from the files", async (t) => {
  const { server, page } = await serveAndOpen(t, { precompressed: true });
  server.takeTransfers();
  await page.goto(server.url);
  await waitForScreen(page, (rows) => rows[19].includes("Press any key"));
  await page.evaluate(() => document.fonts.ready);
  await page.press("x");
  await waitForScreen(page, (rows) => rows[0] === "how many numbers?");
  const sent = Object.fromEntries(server.takeTransfers().map((r) => [r.path, r.encoding]));
  t.diagnostic(`${page.engine}: ${Object.entries(sent).map(([p, e]) => `${p} ${e || "as it is"}`).join(", ")}`);
  for (const path of ["/statcalc.html", "/statcalc.js", "/statcalc.wasm"]) {
    assert.match(sent[path] ?? "", /^(br|gzip)$/, `${path} was not sent compressed`);
  }
  assert.equal(sent["/DejaVuSansMono-cp437.woff2"], "", "the font, compressed already, as it is");
});
