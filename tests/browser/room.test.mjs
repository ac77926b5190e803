// Room for the text: the browser's zoom, phones upright and sideways, keys a finger can hit, a
// hint that never covers the screen, and nothing that moves once drawn. A page zoomed to z in a
// window of W x H pixels is laid out as a page in a window of W/z x H/z CSS pixels, each drawn z
// pixels wide: the zoomed cases are such windows, in every engine.
import assert from "node:assert/strict";
import { test } from "node:test";

import { engine, fileSession } from "./harness.mjs";

const session = fileSession();

const kAdvance = 1233 / 2048;  // of the console font, in em
const chromiumOnly = (what) => engine !== "chromium" && `${engine}: ${what} is Chromium's alone`;

async function openPage(t, options) {
  const page = await session.openPage(t, options);
  await page.evaluate(() => document.fonts.ready);
  return page;
}

// The screen's font size and box, the hint's box and text, the keys' boxes (those shown).
function layout(page) {
  return page.evaluate(() => {
    const box = (element) => element.getBoundingClientRect().toJSON();
    const screen = document.getElementById("screen");
    const hint = document.getElementById("hint");
    return {
      window: { width: innerWidth, height: innerHeight },
      font: parseFloat(getComputedStyle(screen).fontSize),
      screen: box(screen),
      folded: document.getElementById("printer").classList.contains("collapsed"),
      hint: { ...box(hint), text: hint.innerText.trim(), shown: hint.checkVisibility() },
      keys: [...document.querySelectorAll("#touch-keys button")]
          .filter((key) => key.checkVisibility()).map(box),
    };
  });
}

const overlaps = (a, b) =>
  a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;

async function sized(t, page, width, height) {
  const got = await page.evaluate(() => ({ width: innerWidth, height: innerHeight }));
  if (got.width === width && got.height === height) return true;
  t.diagnostic(`${page.engine}: no ${width} x ${height} window (it got ${got.width} x ` +
               `${got.height}); not checked there`);
  return false;
}

test("zoomed in, the text grows wherever the window leaves room; the printer panel folds first",
     async (t) => {
  // 1280 x 800 at 100%, 150%, 200% and 400%. (A page opened at 150% in 1920 x 1080 is a page
  // in 1280 x 720, as at 100%: zooming during the visit is the next test.)
  const cases = [[1280, 800, 1], [1280, 800, 1.5], [1280, 800, 2], [1280, 800, 4]];
  const drawn = {};
  for (const [width, height, zoom] of cases) {
    const w = Math.round(width / zoom);
    const h = Math.round(height / zoom);
    const page = await openPage(t, { viewport: { width: w, height: h } });
    if (!(await sized(t, page, w, h))) {
      await page.close();
      continue;
    }
    const now = await layout(page);
    drawn[`${width}x${height}@${zoom}`] = now.font * zoom;
    // Where the zoom leaves the panel no room beside the screen, it is folded.
    if (zoom > 1) assert.ok(now.folded, `${width} x ${height} at ${zoom * 100}%: panel open`);
    // Folded, eighty columns as wide as the window allows, or the whole height; in an engine
    // that draws each character a whole number of pixels wide, the largest such size.
    const widest = Math.min(w / 49.2, h / 30.2);
    const whole = Math.floor(widest * kAdvance) / kAdvance;
    assert.ok(!now.folded || now.font >= Math.min(0.97 * widest, whole - 0.01),
              `${width} x ${height} at ${zoom * 100}%: ${now.font} px of ${widest} px`);
    await page.close();
  }
  t.diagnostic(`the text in pixels on the screen: ${JSON.stringify(drawn)}`);
  const ratio = (a, b) => drawn[a] / drawn[b];
  if (drawn["1280x800@2"] && drawn["1280x800@1"]) {
    // 80 columns in 640 CSS pixels allow 1.46 times the text beside the open panel at 100%.
    assert.ok(ratio("1280x800@2", "1280x800@1") >= 1.4, JSON.stringify(drawn));
    assert.ok(ratio("1280x800@1.5", "1280x800@1") >= 1.3, JSON.stringify(drawn));
  }
  if (drawn["1280x800@4"]) assert.ok(drawn["1280x800@4"] >= drawn["1280x800@2"] * 0.95);
});

test("zooming in during a visit folds the printer panel (Chromium: a new pixel ratio)",
     { skip: chromiumOnly("changing the pixel ratio of an open page") }, async (t) => {
  const page = await openPage(t, { viewport: { width: 1920, height: 1080 } });
  const before = await layout(page);
  assert.ok(!before.folded);
  // What 150% does to a 1920 x 1080 window.
  const cdp = await page.native.context().newCDPSession(page.native);
  await cdp.send("Emulation.setDeviceMetricsOverride",
                 { width: 1280, height: 720, deviceScaleFactor: 1.5, mobile: false });
  let now = await layout(page);
  for (const started = Date.now(); !now.folded && Date.now() - started < 2000;) {
    await new Promise((done) => setTimeout(done, 20));
    now = await layout(page);
  }
  await new Promise((done) => setTimeout(done, 100));
  now = await layout(page);
  assert.ok(now.folded, "the panel stayed open");
  assert.ok(now.font * 1.5 > before.font, `${before.font} px, zoomed ${now.font * 1.5} px`);
  await cdp.detach();
});

test("the hint is never over the screen, and says Click with a mouse", async (t) => {
  for (const [width, height] of [[1280, 800], [640, 400], [1024, 700], [800, 600], [1900, 1000]]) {
    const page = await openPage(t, { viewport: { width, height } });
    if (!(await sized(t, page, width, height))) {
      await page.close();
      continue;
    }
    await page.evaluate(() => document.activeElement.blur());
    const now = await layout(page);
    assert.equal(now.hint.text, "Click the screen to type");
    assert.ok(!now.hint.shown || !overlaps(now.hint, now.screen),
              `${width} x ${height}: ${JSON.stringify(now.hint)} over ${JSON.stringify(now.screen)}`);
    await page.close();
  }
});

test("a phone (Chromium: touch emulation): sideways the screen takes the width and the keys " +
     "stand beside it; every key is 44 pixels high; the hint says Tap",
     { skip: chromiumOnly("touch emulation") }, async (t) => {
  for (const [width, height] of [[844, 390], [390, 844], [667, 375], [375, 667]]) {
    const page = await openPage(t, { viewport: { width, height }, touch: true });
    await page.evaluate(() => document.activeElement.blur());
    const now = await layout(page);
    const where = `${width} x ${height}`;
    assert.equal(now.keys.length, 15, where);
    for (const key of now.keys) {
      assert.ok(key.height >= 44 && key.width >= 44, `${where}: a key of ${key.width} x ${key.height}`);
      assert.ok(!overlaps(key, now.screen), `${where}: a key over the screen`);
      assert.ok(key.right <= width && key.bottom <= height, `${where}: a key out of the window`);
    }
    if (width > height) {
      if (width === 844) assert.ok(now.font >= 12, `${where}: text of ${now.font} px`);
      assert.ok(now.keys.every((key) => key.left >= now.screen.right), `${where}: keys below`);
    } else {
      assert.ok(now.screen.width >= 0.97 * width, `${where}: ${JSON.stringify(now.screen)}`);
    }
    assert.equal(now.hint.text, "Tap the screen to type");
    assert.ok(!now.hint.shown || !overlaps(now.hint, now.screen), where);
    await page.close();
  }
});

test("nothing moves once drawn (Chromium: its layout-shift entries), on a desktop and a phone",
     { skip: chromiumOnly("reporting layout shifts") }, async (t) => {
  for (const options of [{ viewport: { width: 1280, height: 800 } },
                         { viewport: { width: 390, height: 844 }, touch: true },
                         { viewport: { width: 844, height: 390 }, touch: true },
                         { viewport: { width: 800, height: 600 } }]) {
    const page = await openPage(t, options);
    // The first visit's offline copy and the font swap are done too.
    await page.evaluate(() => new Promise((done) => {
      const started = performance.now();
      const check = () => (document.documentElement.dataset.offline === "ready" ||
                           performance.now() - started > 3000 ? done() : setTimeout(check, 20));
      check();
    }));
    const shifts = await page.evaluate(() => new Promise((done) => {
      new PerformanceObserver((list) => done(list.getEntries()
          .filter((entry) => !entry.hadRecentInput)
          .map((entry) => ({ value: entry.value,
                             moved: entry.sources.map((s) => s.node?.id || s.node?.nodeName) }))))
          .observe({ type: "layout-shift", buffered: true });
      setTimeout(() => done([]), 200);
    }));
    assert.deepEqual(shifts, [], JSON.stringify(options));
    await page.close();
  }
});
