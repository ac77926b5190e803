// What a screen reader is given: the screen's new lines as words (a frame is no text), the end of
// the program said like any other line, names without decoration, and a page that axe-core (the
// accessibility rules engine, run inside the page) finds nothing wrong with in any state.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { createRequire } from "node:module";
import { test } from "node:test";

import { engine, fileSession, pasteOnScreen, waitForScreen } from "./harness.mjs";

const axeSource = readFileSync(createRequire(import.meta.url).resolve("axe-core/axe.min.js"),
                               "utf8");

const session = fileSession();

const { openPage } = session;

// Each time the live region was given text: its lines.
const heard = (page) => page.evaluate(() => [...document.getElementById("spoken").children]
    .map((said) => [...said.children].map((line) => line.textContent)));

test("the title is read as its words, and the end is said", async (t) => {
  const page = await openPage(t);
  const title = (await heard(page)).at(-1);
  t.diagnostic(`title read as: ${JSON.stringify(title)} (${title.join(" ").length} characters)`);
  assert.ok(title.includes("WELCOME TO STATISTICS"), title.join("\n"));
  assert.ok(title.some((line) => line.startsWith("Press any key")), title.join("\n"));
  for (const line of title) {
    assert.doesNotMatch(line, /([^\p{L}\p{N}\s])\1\1|[\u2500-\u259f]/u, "a frame read out");
    assert.equal(line, line.trim());
  }
  await page.press("x");
  await waitForScreen(page, (rows) => rows[0] === "how many numbers?");
  await page.type("0");
  await page.press("Enter");
  await waitForScreen(page, () => true);
  const end = (await heard(page)).at(-1);
  t.diagnostic(`the end read as: ${JSON.stringify(end)}`);
  assert.deepEqual(end, ["The program has ended."]);
});

test("the Printer button's name is its word, without the fold sign", async (t) => {
  const page = await openPage(t);
  const tree = await page.ariaSnapshot("#printer-toggle");
  if (tree === null) {
    t.diagnostic(`${page.engine}: its driver gives no accessibility tree; the sign is checked ` +
                 "to be hidden from it instead");
  } else {
    assert.match(tree, /^- button "Printer"/);
  }
  // The sign is drawn only inside an element hidden from assistive technology.
  assert.deepEqual(await page.evaluate(() => {
    const toggle = document.getElementById("printer-toggle");
    const drawn = [];
    for (const element of [toggle, ...toggle.querySelectorAll("*")]) {
      if (element.closest("[aria-hidden=true]")) continue;
      for (const where of ["::before", "::after"]) {
        const content = getComputedStyle(element, where).content;
        if (content !== "none" && content !== "normal") drawn.push(`${element.id}${where}`);
      }
    }
    return drawn;
  }), []);
});

// The page in each of its states, for the rules engine.
const kStates = [
  ["the title screen", async () => {}],
  ["an entry, the focus on the screen", async (page) => {
    await page.press("x");
    await waitForScreen(page, (rows) => rows[0] === "how many numbers?");
  }],
  ["the printer panel folded, the focus on its buttons", async (page) => {
    await page.click("#printer-toggle");
  }],
  ["a long paste under way", async (page) => {
    await page.press("x");
    await waitForScreen(page, (rows) => rows[0] === "how many numbers?");
    await pasteOnScreen(page, "a\n".repeat(100000));
    await page.evaluate(() => new Promise((done) => {
      const look = () => (document.getElementById("pasting").hidden ? setTimeout(look, 5) : done());
      look();
    }));
  }],
  ["the program ended", async (page) => {
    await page.press("x");
    await waitForScreen(page, (rows) => rows[0] === "how many numbers?");
    await page.type("0");
    await page.press("Enter");
    await waitForScreen(page, () => true);
  }],
];

async function axe(page) {
  await page.evaluate((source) => {
    if (!window.axe) (0, eval)(source);
  }, axeSource);
  let timer;
  const late = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error("axe-core gave no answer within 20 s")), 20000);
  });
  try {
    return await Promise.race([late, page.evaluate(async () => {
      const result = await window.axe.run(document, { resultTypes: ["violations"] });
      return result.violations.map((v) =>
        `${v.id}: ${v.nodes.map((n) => n.target.join(" ")).join(", ")}`);
    })]);
  } finally {
    clearTimeout(timer);
  }
}

test("axe-core finds no violation in any state of the page", async (t) => {
  for (const [name, reach] of kStates) {
    const page = await openPage(t);
    await reach(page);
    assert.deepEqual(await axe(page), [], name);
    await page.click("#screen");
    await page.press("Escape");  // a paste still under way ends
    await page.close();
  }
});

test("axe-core finds no violation on a phone (Chromium: touch emulation), upright and sideways",
     { skip: engine !== "chromium" && `${engine}: touch emulation is Chromium's alone` },
     async (t) => {
  for (const viewport of [{ width: 390, height: 844 }, { width: 844, height: 390 }]) {
    const page = await openPage(t, { viewport, touch: true });
    assert.deepEqual(await axe(page), [], `${viewport.width} x ${viewport.height}`);
    await page.close();
  }
});

test("Lighthouse's accessibility, best practices and SEO audits all pass (Chromium: Lighthouse " +
     "drives Chromium alone)", { skip: engine !== "chromium" && `${engine}: Lighthouse drives ` +
                                       "Chromium alone" }, async (t) => {
  const { audit } = await import("./lighthouse.mjs");
  const results = await audit(session.server.url);
  for (const [formFactor, { version, scores, failed }] of Object.entries(results)) {
    t.diagnostic(`Lighthouse ${version}, ${formFactor}: ${JSON.stringify(scores)}`);
    for (const category of ["accessibility", "best-practices", "seo"]) {
      // Eighty columns across a phone held upright leave each character less than 12 pixels:
      // the one audit the phone's screen fails is that of text at least 12 pixels high (which
      // Lighthouse 13 no longer counts). Held sideways the text is larger (room.test.mjs).
      const allowed = formFactor === "mobile" && category === "best-practices" ? /^font-size / : null;
      assert.deepEqual(failed[category].filter((a) => !allowed?.test(a)), [],
                       `${formFactor} ${category}`);
      if (!allowed) assert.equal(scores[category], 1, `${formFactor} ${category}`);
    }
  }
});
