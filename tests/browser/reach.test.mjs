// The page for everyone who does not sit at a desktop keyboard with a mouse: keyboard-only and
// screen-reader users, copying and pasting, phones, the beep muted, no JavaScript, offline.
// Like the rest of the suite it runs in each engine; what only Chromium's driver can do (touch
// emulation, switching scripts off, emulating reduced motion, asking whether the page can be
// installed) says so in the test's name and is skipped elsewhere.
import assert from "node:assert/strict";
import { after, test } from "node:test";

import { engine, fileSession, screenRows, servePage, waitForScreen } from "./harness.mjs";

const session = fileSession();

const chromiumOnly = (what) => engine !== "chromium" && `${engine}: ${what} is Chromium's alone`;

const { newPage, openPage } = session;

async function toCountPrompt(page) {
  await page.press("x");
  return waitForScreen(page, (rows) => rows[0] === "how many numbers?");
}

const activeId = (page) => page.evaluate(() => document.activeElement?.id ?? "");
const bells = (page) => page.evaluate(() => window.statcalcPage.bells);
const cursorColumn = (page) =>
  page.evaluate(() => Number(document.getElementById("cursor").dataset.column));
const settled = (page) => waitForScreen(page, () => true);

// A mouse click at a point of the window, which only the engines' own drivers can do.
async function clickAt(page, x, y) {
  if (page.engine === "webkit") {
    return page.native.actions().move({ x, y, origin: "viewport" }).click().perform();
  }
  return page.native.mouse.click(x, y);
}

// Which keydowns the page left to the browser, from the moment this is called.
function watchDefaults(page) {
  return page.evaluate(() => {
    window.leftToBrowser = [];
    addEventListener("keydown", (event) => {
      if (!event.defaultPrevented) window.leftToBrowser.push(event.key);
    });
  });
}

test("the screen shows the focus, a click beside it gives it the focus, Esc then Tab leaves it",
     async (t) => {
  const page = await openPage(t);
  const outline = () => page.evaluate(() => getComputedStyle(document.getElementById("screen"))
      .outlineStyle);
  assert.equal(await activeId(page), "screen");
  // An engine shows the focus only in a window that has it.
  const windowFocused = await page.evaluate(() => document.hasFocus());
  if (windowFocused) {
    assert.equal(await outline(), "solid");
  } else {
    t.diagnostic(`${page.engine}: the window has no focus of the system's; the ring is not checked`);
  }

  // Keys with the focus nowhere reach nothing; a click on the margin above the screen gives
  // the screen the focus again.
  await page.evaluate(() => document.activeElement.blur());
  assert.equal(await outline(), "none");
  await page.press("x");
  assert.equal((await settled(page))[0], "");
  const box = await page.evaluate(() => {
    const fit = document.getElementById("screen-fit").getBoundingClientRect();
    const screen = document.getElementById("screen").getBoundingClientRect();
    return { x: fit.left + fit.width / 2, y: (fit.top + screen.top) / 2, gap: screen.top - fit.top };
  });
  assert.ok(box.gap > 10, `a margin of ${box.gap} px above the screen`);
  await clickAt(page, box.x, box.y);
  assert.equal(await activeId(page), "screen");
  await toCountPrompt(page);

  // Tab alone is the program's: blanks to the next multiple of 8.
  await page.type("12");
  await page.press("Tab");
  await settled(page);
  assert.equal(await cursorColumn(page), 27);
  // Esc, a key, then Tab: still the program's.
  await page.press("Escape");
  await page.type("3");
  await page.press("Tab");
  await settled(page);
  assert.equal(await cursorColumn(page), 27);
  // Esc then Tab: Esc erases the entry as always, and the Tab moves the focus on to the first
  // of the page's buttons; Shift+Tab comes back.
  await page.press("Escape");
  await page.press("Tab");
  assert.equal(await activeId(page), "printer-toggle");
  assert.equal((await settled(page))[0], "how many numbers?");
  assert.equal(await cursorColumn(page), 19);
  await page.press("Shift+Tab");
  assert.equal(await activeId(page), "screen");
  await page.type("4");
  await settled(page);
  assert.equal((await screenRows(page))[0], "how many numbers? 4");
});

test("the zoom keys and copying with a selection are the browser's; Ctrl+C without one is the " +
     "program's", async (t) => {
  const page = await openPage(t);
  await toCountPrompt(page);
  await watchDefaults(page);
  const before = await bells(page);
  for (const combo of ["Control+=", "Control+-", "Control+0"]) await page.press(combo);
  await settled(page);
  assert.deepEqual(await page.evaluate(() => window.leftToBrowser), ["=", "-", "0"]);
  assert.equal(await bells(page), before);  // Ctrl+- would beep in an entry

  // What is copied: the selection on the screen, each line without the blanks that end the row.
  await page.type("12");
  await settled(page);
  await page.evaluate(() => {
    const copies = [];
    addEventListener("copy", (event) => copies.push(event.clipboardData.getData("text/plain")));
    const rows = document.querySelectorAll("#screen .row");
    const range = document.createRange();
    range.setStart(rows[0].firstChild, 5);
    range.setEnd(rows[0].firstChild, 40);
    getSelection().removeAllRanges();
    getSelection().addRange(range);
    window.copies = copies;
  });
  await page.press("Control+c");
  await page.press("Control+Shift+C");
  await settled(page);
  assert.deepEqual(await page.evaluate(() => window.copies), ["any numbers? 12", "any numbers? 12"]);
  assert.equal((await screenRows(page))[0], "how many numbers? 12");

  // Without a selection Ctrl+C is the program's break, as before.
  await page.evaluate(() => getSelection().removeAllRanges());
  await page.press("Control+c");
  const rows = await waitForScreen(page, (rows) => rows[1] === "Hit any key to return to system");
  assert.equal(rows[0], "how many numbers? 12*Break*");
});

test("a selection of several rows is copied as lines without their trailing blanks", async (t) => {
  const page = await openPage(t);
  await page.evaluate(() => {
    addEventListener("copy", (event) => {
      window.copied = event.clipboardData.getData("text/plain");
    });
    const rows = document.querySelectorAll("#screen .row");
    const range = document.createRange();
    // From inside row 5 to the very start of row 9: rows 5 to 8, and nothing of row 9.
    range.setStart(rows[4].firstChild, 60);
    range.setEnd(rows[8], 0);
    getSelection().removeAllRanges();
    getSelection().addRange(range);
  });
  await page.press("Control+c");
  const text = await page.evaluate(() => window.copied);
  const rows = await screenRows(page);
  assert.deepEqual(text.split("\n"), [rows[4].slice(60), rows[5], rows[6], rows[7]]);
  assert.ok(text.split("\n").every((line) => line === line.trimEnd()));
});

test("pasted text is typed as keys: line ends as Enter, characters without a code and control " +
     "characters refused with a beep", async (t) => {
  const page = await openPage(t);
  await toCountPrompt(page);
  const before = await bells(page);
  // The text goes to the clipboard from a field of the page; Ctrl+Shift+V on the screen pastes.
  await page.evaluate(() => {
    const field = document.createElement("textarea");
    field.id = "clip";
    field.value = "2\r\n5\u20AC\n7\u0003\n";
    document.body.appendChild(field);
    field.focus();
    field.select();
  });
  await page.press("Control+c");
  await page.evaluate(() => {
    document.getElementById("clip").remove();
    document.getElementById("screen").focus();
  });
  await page.press("Control+Shift+V");
  const rows = await waitForScreen(page, (rows) => rows.includes("run again(y/n)?"));
  assert.deepEqual(rows.slice(0, 8), ["how many numbers? 2", "number: 5", "number: 7", "",
                                      "mean =  6", "variation =  1", "standard deviatoin =  1",
                                      "run again(y/n)?"]);
  assert.equal(await bells(page), before + 2);
  assert.equal(await activeId(page), "screen");
});

test("a screen reader hears each new line once: the prompts and results, not the echo, not " +
     "the scrolled rows", async (t) => {
  const page = await openPage(t);
  const heard = () => page.evaluate(() => [...document.getElementById("spoken").children]
      .map((said) => [...said.children].map((line) => line.textContent)));
  const tree = await page.ariaSnapshot("#screen");
  if (tree === null) {
    t.diagnostic(`${page.engine}: its driver gives no accessibility tree; not checked here`);
  } else {
    assert.match(tree, /^- application "Screen, 25 rows of 80 columns"/);
  }
  if (page.engine === "chromium") {
    // The way out of the screen is its description.
    const cdp = await page.native.context().newCDPSession(page.native);
    const { nodes } = await cdp.send("Accessibility.getFullAXTree");
    await cdp.detach();
    const screen = nodes.find((node) => node.role?.value === "application");
    assert.match(screen?.description?.value ?? "", /Esc followed by Tab/);
  }
  assert.equal(await page.evaluate(() => document.getElementById("spoken").ariaLive ??
      document.getElementById("spoken").getAttribute("aria-live")), "polite");
  const title = (await heard()).at(-1);
  assert.ok(title.some((line) => line.includes("WELCOME TO STATISTICS")), title.join("\n"));

  let count = (await heard()).length;
  const next = async (predicate) => {
    await waitForScreen(page, predicate);
    const all = await heard();
    const added = all.slice(count);
    count = all.length;
    return added;
  };
  await page.press("x");
  assert.deepEqual(await next((rows) => rows[0] === "how many numbers?"), [["how many numbers?"]]);
  await page.type("3");
  assert.deepEqual(await next((rows) => rows[0] === "how many numbers? 3"), []);
  await page.press("Enter");
  assert.deepEqual(await next((rows) => rows[1] === "number:"), [["number:"]]);
  for (const number of ["1", "2"]) {
    await page.type(number);
    await page.press("Enter");
  }
  await waitForScreen(page, (rows) => rows[3] === "number:");
  count = (await heard()).length;
  await page.type("4");
  await page.press("Enter");
  assert.deepEqual(await next((rows) => rows.includes("run again(y/n)?")),
                   [["mean =  2.333333", "variation =  1.555556", "standard deviatoin =  1.247219",
                     "run again(y/n)?"]]);
  // Refused entries fill the text window and scroll it: each time only the two new lines.
  await page.type("y");
  await page.press("Enter");
  await next((rows) => rows[0] === "how many numbers?");
  for (let i = 1; i <= 10; ++i) {
    await page.type("a");
    await page.press("Enter");
    const started = Date.now();
    while ((await heard()).length === count && Date.now() - started < 5000) {
      await new Promise((done) => setTimeout(done, 10));
    }
    assert.deepEqual(await next(() => true), [["Redo from start", "how many numbers?"]],
                     `refusal ${i}`);
  }
  // The window has scrolled: its first row is no longer the first prompt.
  assert.notEqual((await screenRows(page))[0], "how many numbers? a");
});

test("the printer panel folds away, and shows while the printer copy is on", async (t) => {
  const page = await openPage(t, { viewport: { width: 1280, height: 800 } });
  const state = () => page.evaluate(() => ({
    open: document.getElementById("printer-toggle").getAttribute("aria-expanded"),
    paper: document.getElementById("paper").checkVisibility(),
    sign: document.getElementById("printer-sign").checkVisibility(),
    width: document.getElementById("screen").getBoundingClientRect().width,
  }));
  const open = await state();
  assert.equal(open.open, "true");
  assert.ok(open.paper && !open.sign);
  await page.click("#printer-toggle");
  let folded = await state();
  // The screen is fitted again as its room is seen to change.
  for (const started = Date.now(); folded.width === open.width && Date.now() - started < 2000;) {
    await new Promise((done) => setTimeout(done, 20));
    folded = await state();
  }
  assert.equal(folded.open, "false");
  assert.ok(!folded.paper);
  assert.ok(folded.width > open.width + 100, `${open.width} px, folded ${folded.width} px`);

  await page.click("#screen");
  await toCountPrompt(page);
  const prtsc = async () => {
    if (page.canPress("Control+PrintScreen")) return page.press("Control+PrintScreen");
    t.diagnostic(`${page.engine}: its driver cannot press PrintScreen; the page's button instead`);
    return page.click("#send-prtsc");
  };
  await prtsc();
  await settled(page);
  assert.ok((await state()).sign);
  await prtsc();
  await settled(page);
  assert.ok(!(await state()).sign);
});

test("a phone held upright: the screen takes the width, the panel starts folded, the ended " +
     "banner takes two lines at most", async (t) => {
  const page = await openPage(t, { viewport: { width: 390, height: 844 } });
  const layout = await page.evaluate(() => ({
    width: innerWidth,
    open: document.getElementById("printer-toggle").getAttribute("aria-expanded"),
    screen: document.getElementById("screen").getBoundingClientRect().toJSON(),
    toggle: document.getElementById("printer-toggle").getBoundingClientRect().toJSON(),
  }));
  if (layout.width !== 390) {
    t.diagnostic(`${page.engine}: the narrowest window it makes is ${layout.width} px wide`);
  }
  assert.equal(layout.open, "false");
  // Engines that draw a character a whole number of pixels wide get the largest such size.
  assert.ok(layout.screen.width > 0.9 * layout.width && layout.screen.right <= layout.width,
            `${JSON.stringify(layout.screen)} in ${layout.width} px`);
  // The panel's bar follows right below the screen, well inside the window.
  assert.ok(layout.toggle.top >= layout.screen.bottom && layout.toggle.bottom < 844 / 2,
            JSON.stringify(layout.toggle));

  await toCountPrompt(page);
  await page.type("0");
  await page.press("Enter");
  await waitForScreen(page, () => true);
  const banner = await page.evaluate(() => {
    const ended = document.getElementById("ended");
    const range = document.createRange();
    range.selectNodeContents(ended);
    const tops = new Set([...range.getClientRects()].map((rect) => Math.round(rect.top / 4)));
    const box = ended.getBoundingClientRect();
    return { lines: tops.size, left: box.left, right: box.right };
  });
  assert.ok(banner.lines <= 2, `${banner.lines} lines`);
  assert.ok(banner.left >= 0 && banner.right <= layout.width, JSON.stringify(banner));
});

test("the beep can be muted, for the rest of the visit", async (t) => {
  const page = await openPage(t);
  const tones = () => page.evaluate(() => window.tones);
  const hasAudio = await page.evaluate(() => {
    window.tones = 0;
    if (typeof AudioContext === "undefined") return false;
    const create = AudioContext.prototype.createOscillator;
    AudioContext.prototype.createOscillator = function () {
      window.tones += 1;
      return create.call(this);
    };
    return true;
  });
  await toCountPrompt(page);
  await page.press("ArrowUp");  // a key the entry refuses with a beep
  await settled(page);
  assert.equal(await bells(page), 1);
  if (!hasAudio) t.diagnostic(`${page.engine}: no audio here; only the bells are counted`);
  if (hasAudio) assert.equal(await tones(), 1);

  await page.click("#mute");
  assert.equal(await page.evaluate(() => document.getElementById("mute").ariaPressed ??
      document.getElementById("mute").getAttribute("aria-pressed")), "true");
  await page.click("#screen");
  await page.press("ArrowUp");
  await settled(page);
  assert.equal(await bells(page), 2);
  if (hasAudio) assert.equal(await tones(), 1);

  // A reload is the same visit.
  await page.goto(session.server.url);
  await waitForScreen(page, (rows) => rows[19].includes("Press any key"));
  assert.equal(await page.evaluate(() => document.getElementById("mute").getAttribute("aria-pressed")),
               "true");
});

test("a phone (Chromium: touch emulation): a tap raises the keyboard, whose text, Enter and " +
     "deletions reach the program, and the row of keys sends real key presses",
     { skip: chromiumOnly("touch emulation") }, async (t) => {
  const page = await openPage(t, { viewport: { width: 390, height: 844 }, touch: true });
  const native = page.native;
  const cdp = await native.context().newCDPSession(native);
  // What a phone keyboard sends: a keydown it cannot name, then the text as input.
  const phoneTypes = async (text) => {
    await cdp.send("Input.dispatchKeyEvent", { type: "rawKeyDown", key: "Unidentified",
                                               windowsVirtualKeyCode: 229 });
    await native.keyboard.insertText(text);
    await cdp.send("Input.dispatchKeyEvent", { type: "keyUp", key: "Unidentified",
                                               windowsVirtualKeyCode: 229 });
  };
  const field = (change) => page.evaluate(change);
  const row = async (n) => (await settled(page))[n - 1];

  await native.tap("#screen");
  assert.equal(await activeId(page), "typing");
  assert.ok(await page.evaluate(() => document.getElementById("touch-keys").checkVisibility()));
  await phoneTypes("x");
  await waitForScreen(page, (rows) => rows[0] === "how many numbers?");
  await phoneTypes("12");
  assert.equal(await row(1), "how many numbers? 12");
  // The keyboard corrects the word: the field's text changes, the program gets Backspaces and
  // the new text.
  await field(() => {
    const typing = document.getElementById("typing");
    typing.value = "3";
    typing.dispatchEvent(new InputEvent("input", { inputType: "insertReplacementText" }));
  });
  assert.equal(await row(1), "how many numbers? 3");
  // A deletion with nothing left in the field is a Backspace of its own.
  await page.click('#touch-keys [data-key="End"]');
  await field(() => document.getElementById("typing").dispatchEvent(
      new InputEvent("beforeinput", { inputType: "deleteContentBackward", cancelable: true })));
  assert.equal(await row(1), "how many numbers?");
  await phoneTypes("2");
  await field(() => document.getElementById("typing").dispatchEvent(
      new InputEvent("beforeinput", { inputType: "insertLineBreak", cancelable: true })));
  assert.equal(await row(2), "number:");

  // The row of keys: Left, Ins, then text is inserted; Esc erases.
  await phoneTypes("45");
  await native.tap('#touch-keys [data-key="ArrowLeft"]');
  await native.tap('#touch-keys [data-key="Insert"]');
  await phoneTypes("9");
  assert.equal(await row(2), "number: 495");
  assert.equal(await activeId(page), "typing");  // the keys keep the keyboard up
  await native.tap('#touch-keys [data-key="Escape"]');
  assert.equal(await row(2), "number:");
  // One-shot Shift with Tab is Shift+Tab, which the entry refuses with a beep.
  const before = await bells(page);
  await native.tap('#touch-keys [data-modifier="Shift"]');
  assert.equal(await page.evaluate(() =>
      document.querySelector('#touch-keys [data-modifier="Shift"]').getAttribute("aria-pressed")),
               "true");
  await native.tap('#touch-keys [data-key="Tab"]');
  assert.equal(await row(2), "number:");
  assert.equal(await bells(page), before + 1);
  // One-shot Ctrl with the keyboard's c is Ctrl+C: the break.
  await phoneTypes("7");
  await native.tap('#touch-keys [data-modifier="Control"]');
  await phoneTypes("c");
  const rows = await waitForScreen(page, (rows) => rows[2] === "Hit any key to return to system");
  assert.equal(rows[1], "number: 7*Break*");
  assert.deepEqual(await page.evaluate(() => [...document.querySelectorAll(
      "#touch-keys [data-modifier]")].map((b) => b.getAttribute("aria-pressed"))),
                   ["false", "false", "false"]);
  await cdp.detach();
});

test("without JavaScript the page says what it needs (Chromium: scripts switched off)",
     { skip: chromiumOnly("switching scripts off") }, async (t) => {
  const page = await newPage(t);
  const cdp = await page.native.context().newCDPSession(page.native);
  await cdp.send("Emulation.setScriptExecutionDisabled", { value: true });
  await page.goto(session.server.url);
  const text = await page.native.locator("#noscript").textContent();
  assert.match(text, /needs\s+JavaScript/);
  assert.ok(await page.native.locator("#noscript").isVisible());
  await cdp.detach();
});

test("with reduced motion the cursor does not blink (Chromium: media emulation)",
     { skip: chromiumOnly("emulating reduced motion") }, async (t) => {
  const page = await openPage(t);
  await page.native.emulateMedia({ reducedMotion: "reduce" });
  await toCountPrompt(page);
  assert.deepEqual(await page.evaluate(() =>
      document.getElementById("cursor").getAnimations().length), 0);
  assert.equal(await page.evaluate(() => document.getElementById("cursor").hidden), false);
});

// Waits for the first visit's copy of the page for offline use; returns the page's mark.
async function offlineState(page) {
  const started = Date.now();
  for (;;) {
    const state = await page.evaluate(() => document.documentElement.dataset.offline ?? "");
    if (state || Date.now() - started > 10000) return state;
    await new Promise((done) => setTimeout(done, 20));
  }
}

test("from the first visit the page works offline, its manifest and icons included", async (t) => {
  // A server of its own, so that it can be taken away.
  const own = await servePage();
  t.after(() => own.close());
  const page = await newPage(t);
  await page.goto(own.url);
  await waitForScreen(page, (rows) => rows[19].includes("Press any key"));
  assert.equal(await offlineState(page), "ready");
  // Nothing was downloaded twice for it, where the browser has a cache to answer from: asked
  // again for a file it has just loaded, it does not go to the server.
  const counts = {};
  for (const path of own.takeRequests()) counts[path] = (counts[path] ?? 0) + 1;
  await page.evaluate(() => fetch("statcalc-icon-192.png", { cache: "force-cache" }));
  if (own.takeRequests().length) {
    t.diagnostic(`${page.engine}: the driven browser keeps nothing in its cache; the copy for ` +
                 `offline use downloads the page again: ${JSON.stringify(counts)}`);
  } else {
    assert.ok(Object.values(counts).every((count) => count === 1), JSON.stringify(counts));
  }
  const kept = await page.evaluate(async () =>
      (await (await caches.open("statcalc-page")).keys()).map((r) => new URL(r.url).pathname));
  for (const file of ["/statcalc.html", "/statcalc.js", "/statcalc.wasm",
                      "/DejaVuSansMono-cp437.woff2", "/statcalc.webmanifest",
                      "/statcalc-icon-192.png", "/statcalc-icon-512.png"]) {
    assert.ok(kept.includes(file), `${file} not kept: ${kept.join(" ")}`);
  }
  await own.close();
  await page.goto(own.url);
  await waitForScreen(page, (rows) => rows[19].includes("Press any key"));
  assert.ok(await page.evaluate(() => navigator.serviceWorker.controller !== null));
  assert.deepEqual(await page.evaluate(async () => {
    const failed = [];
    for (const name of ["statcalc.webmanifest", "statcalc-icon-192.png", "statcalc-icon-512.png"]) {
      const response = await fetch(name).catch(() => null);
      if (!response?.ok) failed.push(name);
    }
    return failed;
  }), []);
  await toCountPrompt(page);
});

test("no error or warning in the console on a first, a later and an offline visit",
     async (t) => {
  const own = await servePage();
  t.after(() => own.close());
  const page = await newPage(t);
  if (page.consoleMessages() === null) {
    t.diagnostic(`${page.engine}: its driver gives no console messages; the page's own errors ` +
                 "are checked instead");
  }
  for (const visit of ["first", "later", "offline"]) {
    if (visit === "offline") await own.close();
    await page.goto(own.url);
    await waitForScreen(page, (rows) => rows[19].includes("Press any key"));
    if (visit === "first") assert.equal(await offlineState(page), "ready");
    await toCountPrompt(page);
    await page.type("0");
    await page.press("Enter");
    await waitForScreen(page, () => true);
    await new Promise((done) => setTimeout(done, 100));
    assert.deepEqual(await page.errors(), [], `${visit} visit`);
    if (page.consoleMessages() !== null) {
      assert.deepEqual(page.consoleMessages(), [], `${visit} visit`);
    }
  }
});

test("the page can be installed (Chromium: its installability check)",
     { skip: chromiumOnly("the installability check") }, async (t) => {
  const page = await openPage(t);
  const cdp = await page.native.context().newCDPSession(page.native);
  t.after(() => cdp.detach().catch(() => {}));
  await page.native.waitForFunction(() => navigator.serviceWorker.controller !== null);
  // The tests' browser contexts are off the record, where nothing is installed; that is the
  // one objection allowed.
  const { installabilityErrors } = await cdp.send("Page.getInstallabilityErrors");
  assert.deepEqual(installabilityErrors.map((error) => error.errorId)
      .filter((id) => id !== "in-incognito"), []);
  const manifest = await cdp.send("Page.getAppManifest");
  assert.deepEqual(manifest.errors, []);
  assert.match(manifest.url, /statcalc\.webmanifest$/);
});
