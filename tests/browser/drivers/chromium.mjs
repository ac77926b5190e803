// Chromium, headless, driven by playwright-core over the DevTools protocol. Each page has a
// browser context of its own (nothing shared between tests); `touch` gives it touch input and
// a phone's viewport behaviour.
import { readFileSync } from "node:fs";

import { chromium } from "playwright-core";

import { findProgram } from "./common.mjs";

// Nothing in the browser reaches out to the network by itself; the sandbox needs a user other
// than root.
const kArgs = ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
               "--disable-background-networking", "--disable-component-update", "--disable-sync"];

class ChromiumPage {
  constructor(page) {
    this.engine = "chromium";
    this.native = page;
    this.pageErrors = [];
    this.messages = [];
    page.on("pageerror", (error) => this.pageErrors.push(String(error)));
    page.on("console", (message) => {
      if (["error", "warning"].includes(message.type())) {
        this.messages.push(`${message.type()}: ${message.text()}`);
      }
    });
  }

  // The browser's own reports in the console (a failed load, a refused fetch), which are no
  // messages of the page's scripts.
  async watchLog() {
    const cdp = await this.native.context().newCDPSession(this.native);
    cdp.on("Log.entryAdded", ({ entry }) => {
      if (["error", "warning"].includes(entry.level)) {
        this.messages.push(`${entry.level}: ${entry.text}${entry.url ? ` (${entry.url})` : ""}`);
      }
    });
    await cdp.send("Log.enable");
  }

  goto(url) { return this.native.goto(url); }
  evaluate(fn, arg) { return this.native.evaluate(fn, arg); }
  canPress() { return true; }
  press(combo) { return this.native.keyboard.press(combo); }
  down(key) { return this.native.keyboard.down(key); }
  up(key) { return this.native.keyboard.up(key); }
  type(text) { return this.native.keyboard.type(text); }

  // A key as the browser reports it where playwright's US layout has no such key: a keypad
  // digit with Num Lock on, a character of another layout.
  async pressRaw({ key, code, location = 0 }) {
    const cdp = await this.native.context().newCDPSession(this.native);
    const text = [...key].length === 1 ? key : undefined;
    await cdp.send("Input.dispatchKeyEvent", { type: text ? "keyDown" : "rawKeyDown", key, code,
                                               text, location });
    await cdp.send("Input.dispatchKeyEvent", { type: "keyUp", key, code, location });
    await cdp.detach();
  }

  click(selector) { return this.native.click(selector); }
  async setViewport(size) {
    await this.native.setViewportSize(size);
    return size;
  }
  screenshot(path) { return this.native.screenshot({ path }); }

  // The browser's own download of the file the page offers.
  async download(selector) {
    const [download] = await Promise.all([this.native.waitForEvent("download"),
                                          this.native.click(selector)]);
    const text = readFileSync(await download.path(), "utf8");
    return { name: download.suggestedFilename(), text };
  }

  // What a screen reader is given for the element, as playwright's accessibility snapshot.
  ariaSnapshot(selector) { return this.native.locator(selector).ariaSnapshot(); }

  errors() { return this.pageErrors; }
  consoleMessages() { return this.messages; }

  async close() {
    const context = this.native.context();
    await this.native.close();
    await context.close();
  }
}

export async function launch() {
  const browser = await chromium.launch({
    executablePath: findProgram("STATCALC_CHROMIUM", ["chromium", "chromium-browser"], "chromium"),
    headless: true,
    chromiumSandbox: process.getuid?.() !== 0,
    args: kArgs,
  });
  return {
    engine: "chromium",
    version: `Chromium ${browser.version()}`,
    native: browser,
    async newPage({ viewport = { width: 1280, height: 720 }, touch = false } = {}) {
      const context = await browser.newContext({ viewport, hasTouch: touch, isMobile: touch });
      const page = new ChromiumPage(await context.newPage());
      await page.watchLog();
      return page;
    },
    close: () => browser.close(),
  };
}
