// The page in a real browser: what the web host shows and what it takes from the keyboard. The
// program's own logic is covered on the simulated host; these tests check the host. The suite
// runs in each engine (STATCALC_BROWSER); where an engine's driver cannot do what a test does,
// the test says so and takes the page's own way, or skips that step by name.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, test } from "node:test";
import { pathToFileURL } from "node:url";

import { launchBrowser, pageDir, pageState, repositoryRoot, screenRows, servePage,
         waitForScreen } from "./harness.mjs";

// The title screen's texts, from the one place the tests keep them.
function titleTexts() {
  const header = readFileSync(join(repositoryRoot, "tests/title_text.h"), "utf8");
  const literals = (text) => [...text.matchAll(/"((?:[^"\\]|\\.)*)"/g)].map((m) => m[1]);
  const lines = header.slice(header.indexOf("kInstructionLines"), header.indexOf("};"));
  const pressAnyKey = header.slice(header.indexOf("kPressAnyKey"));
  return { instructions: literals(lines), pressAnyKey: literals(pressAnyKey)[0] };
}

const stars = "*".repeat(80);
const framed = (text) => "***" + text.padEnd(74) + "***";

let server;
let browser;

before(async () => {
  server = await servePage();
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await server?.close();
});

// A fresh page with the program at its title screen.
async function openPage(options) {
  const page = await browser.newPage(options);
  await page.goto(server.url);
  await waitForScreen(page, (rows) => rows[19].includes("Press any key"));
  return page;
}

// From the title screen to the count prompt.
async function toCountPrompt(page) {
  await page.press("x");
  return waitForScreen(page, (rows) => rows[0] === "how many numbers?");
}

// A key combination the engine's driver can press, else the page's button that sends it.
async function pressOrClick(t, page, combo, button) {
  if (page.canPress(combo)) return page.press(combo);
  t.diagnostic(`${page.engine}: its driver cannot press ${combo}; ` +
               `the page's ${button} button instead`);
  return page.click(button);
}

const textOf = (page, selector) =>
  page.evaluate((s) => document.querySelector(s).textContent, selector);
const isVisible = (page, selector) =>
  page.evaluate((s) => document.querySelector(s).checkVisibility(), selector);

const bells = (page) => page.evaluate(() => window.statcalcPage.bells);
const cursorAt = (page) => page.evaluate(() => {
  const cursor = document.getElementById("cursor");
  return { row: Number(cursor.dataset.row), column: Number(cursor.dataset.column),
           shape: cursor.hidden ? "hidden" : cursor.className };
});

test("the title screen is text in the page, row by row", async (t) => {
  const page = await openPage();
  const { instructions, pressAnyKey } = titleTexts();
  assert.equal(instructions.length, 8);
  const expected = ["", stars, null, stars, ...instructions.map(framed),
                    ...Array(7).fill(framed("")), framed(pressAnyKey), stars, stars, stars, "", ""];
  const rows = await screenRows(page);
  assert.equal(rows.length, 25);
  expected.forEach((row, i) => {
    if (row !== null) assert.equal(rows[i], row, `row ${i + 1}`);
  });
  assert.match(rows[2], /^\*+WELCOME TO STATISTICS\*+$/);
  assert.equal(rows[2].length, 80);
  // Readable and selectable as text, in the page's own font.
  const selected = await page.evaluate(() => {
    const range = document.createRange();
    range.selectNodeContents(document.querySelectorAll("#screen .row")[2]);
    getSelection().removeAllRanges();
    getSelection().addRange(range);
    return getSelection().toString();
  });
  assert.equal(selected, rows[2]);
  assert.ok(await page.evaluate(() => document.fonts.check('16px "Console"', "\u2554\u263A")));
  assert.equal(await page.evaluate(() => {
    const style = getComputedStyle(document.getElementById("screen"));
    return `${style.color} on ${style.backgroundColor}`;
  }), "rgb(170, 170, 170) on rgb(0, 0, 0)");
  // What a screen reader is given: a named application, so that its browse keys reach the
  // program, holding the screen's text.
  const tree = await page.ariaSnapshot("#screen");
  if (tree === null) {
    t.diagnostic(`${page.engine}: its driver gives no accessibility tree; not checked here`);
  } else {
    assert.match(tree, /^- application "Screen, 25 rows of 80 columns": .*WELCOME TO STATISTICS/);
  }
  assert.deepEqual(await page.errors(), []);
  await page.close();
});

test("a calculation shows its three results", async () => {
  const page = await openPage();
  await toCountPrompt(page);
  // The count on the numeric keypad with Num Lock on, the numbers on the main keys.
  await page.pressRaw({ key: "3", code: "Numpad3", location: 3 });
  await page.press("NumpadEnter");
  for (const number of ["1", "2", "4"]) {
    await waitForScreen(page, (rows) => rows.some((row) => row === "number:"));
    await page.type(number);
    await page.press("Enter");
  }
  const rows = await waitForScreen(page, (rows) => rows.includes("run again(y/n)?"));
  assert.deepEqual(rows.slice(0, 9), [
    "how many numbers? 3", "number: 1", "number: 2", "number: 4", "",
    "mean =  2.333333", "variation =  1.555556", "standard deviatoin =  1.247219",
    "run again(y/n)?",
  ]);
  await page.close();
});

test("a refused entry and Overflow, and a character without a code refused with a beep",
     async () => {
  const page = await openPage();
  await toCountPrompt(page);
  await page.type("abc");
  await page.press("Enter");
  await waitForScreen(page, (rows) => rows[2] === "Redo from start" && rows[3] === "how many numbers?");
  await page.type("99999");
  await page.press("Enter");
  let rows = await waitForScreen(page, (rows) => rows[5] === "Overflow");
  assert.deepEqual(rows.slice(3, 8),
                   ["how many numbers? 99999", "", "Overflow", "Redo from start", "how many numbers?"]);

  const before = await bells(page);
  await page.pressRaw({ key: "€", code: "KeyE" });
  await page.type("2");
  rows = await waitForScreen(page, (rows) => rows[7] === "how many numbers? 2");
  assert.equal(await bells(page), before + 1);
  await page.close();
});

test("typed text is entered as its character whatever its code, from a key or as text",
     async () => {
  const page = await openPage();
  // A heart is the code of Ctrl+C: at the title it is any key, in an entry a character.
  await page.pressRaw({ key: "\u2665", code: "Digit3" });
  await waitForScreen(page, (rows) => rows[0] === "how many numbers?");
  // A section sign (Ctrl+U's code), a note (Enter's), a pilcrow (Ctrl+T's) from their keys.
  for (const key of ["\u00a7", "\u266a", "\u00b6"]) await page.pressRaw({ key, code: "Backquote" });
  // More as text, as the phone keyboard's field hands it over in an input event: a heart, a
  // left arrow (Esc's code), an inverse bullet (Backspace's).
  await page.evaluate(() => {
    const field = document.getElementById("typing");
    field.value = "\u2665\u2190\u25d8";
    field.dispatchEvent(new Event("input"));
  });
  const typed = "\u00a7\u266a\u00b6\u2665\u2190\u25d8";
  const rows = await waitForScreen(page, (rows) => rows[0] === "how many numbers? " + typed);
  assert.equal(rows[24], "", "no key labels");
  assert.equal(await pageState(page), "waiting");
  // Ctrl+U, the key, erases the entry.
  await page.press("Control+u");
  await waitForScreen(page, (rows) => rows[0] === "how many numbers?");
  await page.close();
});

test("editor keys: insert, Home, Ctrl+Left, Esc", async () => {
  const page = await openPage();
  await toCountPrompt(page);
  // The field starts in column 19, after "how many numbers? ".
  await page.type("12 34");
  await waitForScreen(page, (rows) => rows[0] === "how many numbers? 12 34");
  assert.deepEqual(await cursorAt(page), { row: 1, column: 24, shape: "underline" });
  assert.deepEqual(await page.evaluate(() => document.getElementById("cursor").getAnimations()
      .map((blink) => `${blink.animationName} ${blink.playState}`)), ["blink running"]);
  await page.press("Control+ArrowLeft");
  await waitForScreen(page, () => true);
  assert.deepEqual(await cursorAt(page), { row: 1, column: 22, shape: "underline" });
  await page.press("Home");
  await page.press("Insert");
  await waitForScreen(page, () => true);
  assert.deepEqual(await cursorAt(page), { row: 1, column: 19, shape: "half" });
  await page.type("9");
  await waitForScreen(page, (rows) => rows[0] === "how many numbers? 912 34");
  assert.deepEqual(await cursorAt(page), { row: 1, column: 20, shape: "half" });
  await page.press("Escape");
  await waitForScreen(page, (rows) => rows[0] === "how many numbers?");
  assert.deepEqual(await cursorAt(page), { row: 1, column: 19, shape: "underline" });
  await page.type("1");
  await page.press("Enter");
  await waitForScreen(page, (rows) => rows[1] === "number:");
  await page.close();
});

test("keys the browser would act on itself stay with the page", async () => {
  const page = await openPage();
  await toCountPrompt(page);
  // A mark on the window, which a reload or a navigation would take away.
  await page.evaluate(() => { window.statcalcTestMark = true; });
  // Tab puts in blanks instead of moving the focus; F5 and Ctrl+R reload nothing (F5 is
  // ignored, Ctrl+R switches insert mode); Backspace deletes instead of going back.
  await page.press("Tab");
  await waitForScreen(page, () => true);
  assert.deepEqual(await cursorAt(page), { row: 1, column: 27, shape: "underline" });
  await page.press("F5");
  await page.press("Control+r");
  await waitForScreen(page, () => true);
  assert.deepEqual(await cursorAt(page), { row: 1, column: 27, shape: "half" });
  await page.press("Backspace");
  await waitForScreen(page, () => true);
  assert.deepEqual(await cursorAt(page), { row: 1, column: 26, shape: "half" });
  assert.equal(await page.evaluate(() => document.activeElement.id), "screen");
  assert.equal(await page.evaluate(() => window.statcalcTestMark), true);
  assert.equal(await page.evaluate(() => window.statcalcPage.runs), 1);
  await page.close();
});

test("Shift alone ends the one-second pause early", async () => {
  const page = await openPage();
  const outOfRange = (rows) => rows.includes("Number out of range");
  const reprompted = (rows) => rows[0] === "how many numbers?" && !outOfRange(rows);

  // Without a key the pause lasts its 18 ticks, just under a second.
  await toCountPrompt(page);
  await page.type("11");
  let started = Date.now();
  await page.press("Enter");
  await waitForScreen(page, reprompted);
  const whole = Date.now() - started;
  assert.ok(whole >= 900, `the pause lasted ${whole} ms`);

  // Shift pressed and released during the pause ends it at once and types nothing.
  await page.type("11");
  started = Date.now();
  await page.press("Enter");
  await waitForScreen(page, outOfRange);
  await page.press("Shift");
  await waitForScreen(page, reprompted);
  const cut = Date.now() - started;
  assert.ok(cut < 600, `with Shift the pause lasted ${cut} ms`);
  assert.deepEqual(await cursorAt(page), { row: 1, column: 19, shape: "underline" });
  await page.close();
});

test("Ctrl+Pause is Ctrl+Break: *Break*, the closing prompt, then the end", async () => {
  const page = await openPage();
  await toCountPrompt(page);
  await page.type("12");
  await page.press("Control+Pause");
  let rows = await waitForScreen(page, (rows) => rows[1] === "Hit any key to return to system");
  assert.equal(rows[0], "how many numbers? 12*Break*");
  assert.equal(await pageState(page), "waiting");
  await page.press("Enter");
  rows = await waitForScreen(page, () => true);
  assert.equal(await pageState(page), "ended");
  assert.equal(rows[1], "Hit any key to return to system");
  await page.close();
});

test("the printer panel shows the copy after Ctrl+PrtSc and saves it", async (t) => {
  const page = await openPage();
  await toCountPrompt(page);
  const before = await bells(page);
  await pressOrClick(t, page, "Control+PrintScreen", "#send-prtsc");
  await page.type("2");
  await page.press("Enter");
  await waitForScreen(page, (rows) => rows[1] === "number:");
  assert.equal(await bells(page), before + 1);
  // Only the final entry reaches the printer, then everything written after it.
  assert.equal(await textOf(page, "#paper"), "2\nnumber: ");
  // The button for systems that keep PrintScreen to themselves switches the copy off again.
  await page.click("#send-prtsc");
  await page.type("5");
  await page.press("Enter");
  await waitForScreen(page, (rows) => rows[2] === "number:");
  assert.equal(await bells(page), before + 2);
  assert.equal(await textOf(page, "#paper"), "2\nnumber: ");

  assert.deepEqual(await page.download("#save"), { name: "statcalc-printer.txt",
                                                   text: "2\nnumber: " });
  await page.close();
});

test("after the end the page says so and runs the program again", async () => {
  const page = await openPage();
  await toCountPrompt(page);
  await page.type("0");
  await page.press("Enter");
  await waitForScreen(page, () => true);
  assert.equal(await pageState(page), "ended");
  assert.equal(await textOf(page, "#ended-text"), "The program has ended.");
  assert.ok(await isVisible(page, "#ended"));
  assert.equal((await screenRows(page))[0], "how many numbers? 0");
  // Keys go to the page again, not to a program.
  await page.press("Tab");

  await page.click("#again");
  await waitForScreen(page, (rows) => rows[19].includes("Press any key"));
  assert.ok(!(await isVisible(page, "#ended")));
  await toCountPrompt(page);
  assert.deepEqual(await page.errors(), []);
  await page.close();
});

test("a program that cannot load is reported on the page", async () => {
  const page = await browser.newPage();
  await page.goto(server.urlLacking("statcalc.wasm"));
  await waitForScreen(page, () => true);
  assert.equal(await pageState(page), "ended");
  assert.equal(await textOf(page, "#ended-text"), "The program could not run in this browser.");
  await page.close();
});

test("a server that names no type for the WebAssembly costs no second download", async (t) => {
  // Streaming compilation needs application/wasm; without it the page compiles the same
  // download once it has arrived.
  const untyped = await servePage({ untyped: [".wasm"] });
  t.after(() => untyped.close());
  const page = await browser.newPage();
  await page.goto(untyped.url);
  await waitForScreen(page, (rows) => rows[19].includes("Press any key"));
  const requested = untyped.takeRequests();
  assert.equal(requested.filter((path) => path === "/statcalc.wasm").length, 1,
               requested.join(" "));
  await page.close();
});

test("opened from a file, the page says it must be served and how", async (t) => {
  const page = await browser.newPage();
  await page.goto(pathToFileURL(join(pageDir, "statcalc.html")).href);
  await waitForScreen(page, (rows) => rows[19].includes("Press any key")).catch(() => {});
  const state = await pageState(page);
  if (state === "ended") {
    const text = await textOf(page, "#ended-text");
    assert.match(text, /must be served/);
    assert.match(text, /python3 -m http\.server --bind 127\.0\.0\.1 8000/);
  } else {
    // Firefox reads a file's neighbours from the disk: the program runs.
    t.diagnostic(`${page.engine}: the page runs from a file address`);
    assert.equal(state, "waiting");
    assert.ok((await screenRows(page))[19].includes("Press any key"));
  }
  await page.close();
});

test("the screen keeps its 80 x 25 proportions as the window changes", async () => {
  const page = await openPage();
  const box = () => page.evaluate(() => {
    const { width, height } = document.getElementById("screen").getBoundingClientRect();
    return { width, height };
  });
  const sizes = [];
  for (const viewport of [{ width: 1280, height: 720 }, { width: 800, height: 900 },
                          { width: 1900, height: 1000 }, { width: 640, height: 300 }]) {
    await page.setViewport(viewport);
    await new Promise((done) => setTimeout(done, 50));
    const { width, height } = await box();
    sizes.push(width);
    assert.ok(Math.abs(width / height - 49.164 / 30.1016) < 0.01, `${width} x ${height}`);
    assert.ok(width <= viewport.width && height <= viewport.height, `${width} x ${height} in ${viewport.width} x ${viewport.height}`);
    // The rows stay one line each: 25 rows of one line height.
    const rowHeights = await page.evaluate(() =>
      [...document.querySelectorAll("#screen .row")].map((r) => r.getBoundingClientRect().height));
    assert.ok(rowHeights.every((h) => Math.abs(h - rowHeights[0]) < 0.5));
  }
  assert.ok(sizes[2] > sizes[0] && sizes[3] < sizes[0], `widths ${sizes}`);
  await page.close();
});

// Window sizes where an engine that rounds each glyph's advance to whole pixels made a row wider
// than the screen, the common desktop sizes, and a phone held upright.
const kWindows = [[800, 600], [1024, 700], [1100, 700], [1280, 800], [1366, 768], [1900, 1000],
                  [390, 844]];

test("column 80 is inside the screen, and the cursor on its cell, at every window size",
     async (t) => {
  for (const [width, height] of kWindows) {
    const page = await openPage({ viewport: { width, height } });
    const got = await page.evaluate(() => ({ width: innerWidth, height: innerHeight }));
    if (got.width !== width || got.height !== height) {
      t.diagnostic(`${page.engine}: no ${width} x ${height} window (it got ${got.width} x ` +
                   `${got.height}); that size is not checked here`);
      await page.close();
      continue;
    }
    await page.evaluate(() => document.fonts.ready);
    await toCountPrompt(page);
    // The frame's row of 80 stars is the title's; the count prompt's cursor stands in column 19.
    await page.evaluate(() => {
      document.querySelectorAll("#screen .row")[5].textContent = "*".repeat(80);
    });
    const m = await page.evaluate(() => {
      const screen = document.getElementById("screen");
      const style = getComputedStyle(screen);
      const box = screen.getBoundingClientRect();
      const inner = { left: box.left + parseFloat(style.paddingLeft),
                      right: box.right - parseFloat(style.paddingRight) };
      const span = (row, from, to) => {
        const range = document.createRange();
        const text = document.querySelectorAll("#screen .row")[row].firstChild;
        range.setStart(text, from);
        range.setEnd(text, to);
        return range.getBoundingClientRect();
      };
      const stars = span(5, 0, 80);
      return { inner, stars: { left: stars.left, right: stars.right },
               prompt: span(0, 0, 18).right,
               cursor: document.getElementById("cursor").getBoundingClientRect().left,
               cell: span(0, 0, 18).width / 18 };
    });
    const where = `${width} x ${height}: ${JSON.stringify(m)}`;
    assert.ok(m.stars.right <= m.inner.right + 1, `column 80 cut off at ${where}`);
    assert.ok(Math.abs(m.stars.left - m.inner.left) < 0.5, `column 1 moved at ${where}`);
    assert.ok(Math.abs(m.cursor - m.prompt) < Math.max(1, m.cell / 4),
              `cursor off its cell at ${where}`);
    await page.close();
  }
});

test("the page's files are each fetched once", async (t) => {
  server.takeRequests();
  const page = await openPage();
  await page.evaluate(() => document.fonts.ready);
  // Counted once the copy for offline use is made, which a browser answers from its cache.
  const started = Date.now();
  while ((await page.evaluate(() => document.documentElement.dataset.offline)) !== "ready") {
    assert.ok(Date.now() - started < 5000, "no copy for offline use");
    await new Promise((done) => setTimeout(done, 20));
  }
  const counts = {};
  for (const path of server.takeRequests()) counts[path] = (counts[path] ?? 0) + 1;
  await page.evaluate(() => fetch("statcalc-icon-192.png", { cache: "force-cache" }));
  if (server.takeRequests().length) {
    // A driven browser that keeps nothing in its cache (WebKit's) downloads the page again for
    // that copy: once more at most.
    t.diagnostic(`${page.engine}: the driven browser keeps nothing in its cache; the copy for ` +
                 `offline use downloads the page again: ${JSON.stringify(counts)}`);
    for (const [path, count] of Object.entries(counts)) {
      assert.ok(count <= 2, `${path} fetched ${count} times`);
    }
    await page.close();
    return;
  }
  // The service worker, and the manifest and icons kept for offline use, after the title: once
  // at most.
  const offline = ["/statcalc-worker.js", "/statcalc.webmanifest", "/statcalc-icon-192.png",
                   "/statcalc-icon-512.png"];
  for (const path of offline) {
    assert.ok((counts[path] ?? 0) <= 1, `${path} fetched ${counts[path]} times`);
    delete counts[path];
  }
  assert.deepEqual(counts, { "/statcalc.html": 1, "/statcalc.js": 1, "/statcalc.wasm": 1,
                             "/DejaVuSansMono-cp437.woff2": 1 });
  await page.close();
});

test("the Full screen button shows the screen in full screen, and keys still reach the program",
     async (t) => {
  const page = await openPage();
  await toCountPrompt(page);
  await page.click("#full-screen");
  const state = () => page.evaluate(() => ({
    full: document.fullscreenElement?.id ?? null, focus: document.activeElement.id,
    lock: Boolean(navigator.keyboard?.lock),
  }));
  // The button's handler gives the focus back to the screen once full screen has been entered
  // (or refused) and the keyboard locked.
  let now = await state();
  for (let i = 0; i < 100 && (now.full === null || now.focus !== "screen"); ++i) {
    await new Promise((done) => setTimeout(done, 20));
    now = await state();
  }
  if (now.full === null) {
    t.diagnostic(`${page.engine}: full screen was refused to the automated browser; not checked`);
  } else {
    assert.equal(now.full, "screen-box");
  }
  if (!now.lock) {
    t.diagnostic(`${page.engine}: no keyboard lock (navigator.keyboard.lock is Chromium's); ` +
                 "the browser keeps its own shortcuts in full screen");
  }
  // The keys still go to the program.
  assert.equal(now.focus, "screen");
  await page.type("7");
  await waitForScreen(page, (rows) => rows[0] === "how many numbers? 7");
  await page.evaluate(() => document.fullscreenElement && document.exitFullscreen());
  await page.close();
});
