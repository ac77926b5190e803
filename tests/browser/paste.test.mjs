// Pasting a long text: it is typed a slice at a time, so that the page goes on drawing and
// taking keys meanwhile, shows how far it has got, and can drop the rest.
import assert from "node:assert/strict";
import { test } from "node:test";

import { fileSession, pasteOnScreen, waitForScreen } from "./harness.mjs";

const session = fileSession();

const { openPage } = session;

// Pastes `text` on the screen. What the page did in the meantime is recorded: whether a timer
// set as the paste arrived ran while the paste was still being typed, and the progress sign's
// texts as they were seen.
async function paste(page, text) {
  await page.evaluate(() => {
    const record = { timerWhilePasting: false, progress: [] };
    window.pasteRecord = record;
    const pasting = () => "pasting" in document.documentElement.dataset;
    document.addEventListener("paste", () => {
      setTimeout(() => { record.timerWhilePasting = pasting(); }, 0);
      const look = () => {
        const sign = document.getElementById("pasting");
        if (!sign.hidden) record.progress.push(document.getElementById("paste-count").textContent);
        if (pasting()) setTimeout(look, 5);
      };
      setTimeout(look, 0);
    }, { capture: true, once: true });
  });
  await pasteOnScreen(page, text);
}

const stillPasting = (page) =>
  page.evaluate(() => "pasting" in document.documentElement.dataset);

async function pasteDone(page, timeout = 20000) {
  const started = Date.now();
  while (await stillPasting(page)) {
    if (Date.now() - started > timeout) throw new Error(`still pasting after ${timeout} ms`);
    await new Promise((done) => setTimeout(done, 20));
  }
}

// One calculation: a count of three, the numbers, and yes to another run.
const kRun = "3\n1\n2\n4\ny\n";

test("a long paste is typed in slices, with the page alive between them and its progress shown",
     async (t) => {
  const page = await openPage(t);
  await page.press("x");
  await waitForScreen(page, (rows) => rows[0] === "how many numbers?");
  // 100 kB of numbers: 8,334 calculations.
  const runs = Math.ceil(100000 / kRun.length);
  const started = Date.now();
  await paste(page, kRun.repeat(runs) + "2\n5\n4\n");
  await pasteDone(page);
  t.diagnostic(`${page.engine}: ${runs * kRun.length} characters typed in ${Date.now() - started} ms ` +
               "(bench/web_page.mjs has the figures)");
  const rows = await waitForScreen(page, (rows) => rows.includes("run again(y/n)?"));
  const record = await page.evaluate(() => window.pasteRecord);
  assert.ok(record.timerWhilePasting, "the paste was typed in one task");
  assert.ok(record.progress.length > 0, "no progress shown");
  assert.match(record.progress[0], /^[\d,]+ of 100,00\d characters$/);
  assert.ok(!(await page.evaluate(() => document.getElementById("pasting").checkVisibility())));
  // Every character arrived: the last run is the one at the end of the text.
  assert.deepEqual(rows.slice(0, 7), ["how many numbers? 2", "number: 5", "number: 4", "",
                                      "mean =  4.5", "variation =  .25",
                                      "standard deviatoin =  .5"]);
});

test("Esc and the Stop button drop the rest of a paste, and the keyboard goes on from there",
     async (t) => {
  const page = await openPage(t);
  await page.press("x");
  await waitForScreen(page, (rows) => rows[0] === "how many numbers?");
  for (const stop of ["Escape", "#paste-stop"]) {
    // Refused entries, each refusal a new count prompt: the paste may stop anywhere.
    await paste(page, "a\n".repeat(500000));
    const started = Date.now();
    while (!(await page.evaluate(() => !document.getElementById("pasting").hidden))) {
      assert.ok(Date.now() - started < 5000, "no progress shown");
      await new Promise((done) => setTimeout(done, 5));
    }
    const progress = await page.evaluate(() => {
      const bar = document.getElementById("paste-progress");
      return { value: bar.value, max: bar.max };
    });
    assert.ok(progress.value < progress.max / 2, JSON.stringify(progress));
    if (stop === "Escape") {
      await page.press("Escape");
    } else {
      await page.click(stop);
    }
    assert.ok(!(await stillPasting(page)), `${stop} did not stop the paste`);
    assert.ok(!(await page.evaluate(() => document.getElementById("pasting").checkVisibility())));
    // The program goes on from wherever the paste stopped; the next keys are the keyboard's.
    await page.press("Escape");  // whatever was typed of this entry
    await page.type("3");
    await page.press("Enter");
    await waitForScreen(page, (rows) => rows.findLast((row) => row.length > 0) === "number:");
    assert.equal(await page.evaluate(() => document.activeElement.id), "screen");
    await page.press("Control+c");
    await waitForScreen(page, (rows) => rows.includes("Hit any key to return to system"));
    await page.press("Enter");
    await page.click("#again");
    await waitForScreen(page, (rows) => rows[19].includes("Press any key"));
    await page.press("x");
    await waitForScreen(page, (rows) => rows[0] === "how many numbers?");
  }
});

test("the beeps of a slice sound as one", async (t) => {
  const page = await openPage(t);
  const hasAudio = await page.evaluate(() => typeof AudioContext !== "undefined");
  await page.press("x");
  await waitForScreen(page, (rows) => rows[0] === "how many numbers?");
  // An entry takes 255 characters; each one beyond is refused with a beep.
  await paste(page, "1".repeat(5000));
  await pasteDone(page);
  await waitForScreen(page, () => true);
  // The entry refuses each batch of typed-ahead characters with a beep of its own.
  const { bells, tones, slices } = await page.evaluate(() => window.statcalcPage);
  assert.ok(bells > 100, `${bells} bells`);
  if (!hasAudio) {
    t.diagnostic(`${page.engine}: no audio here; only the bells are counted`);
  } else {
    assert.ok(tones >= 1 && tones <= slices, `${tones} tones in ${slices} slices`);
  }
});
