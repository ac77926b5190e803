// WebKit: WebKitGTK's MiniBrowser in automation mode, on an Xvfb display of its own, driven by
// selenium-webdriver through WebKitWebDriver (Debian's webkit2gtk-driver). Each page is a
// WebDriver session of its own, a new MiniBrowser. Keys go through the WebDriver key table,
// which has no PrintScreen, Scroll Lock or Num Lock.
import { spawn } from "node:child_process";
import { writeFileSync } from "node:fs";
import { createServer } from "node:net";

import { Builder, By } from "selenium-webdriver";

import { catchDownload, collectErrors, findProgram, KeyUnavailable, sleep, splitCombo } from
  "./common.mjs";
import { webdriverKey, webdriverRawKey } from "./webdriver_keys.mjs";

const kMiniBrowser = ["/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser",
                      "/usr/lib/aarch64-linux-gnu/webkit2gtk-4.1/MiniBrowser",
                      "/usr/libexec/webkit2gtk-4.1/MiniBrowser"];

// An X server for the browser's windows, on the first free display; big enough for the largest
// window a test asks for, with the browser's tool bar above it.
async function startXvfb() {
  const xvfb = spawn(findProgram("STATCALC_XVFB", ["Xvfb"], "xvfb"),
                     ["-displayfd", "3", "-nolisten", "tcp", "-screen", "0", "2560x1600x24"],
                     { stdio: ["ignore", "ignore", "pipe", "pipe"] });
  let errors = "";
  xvfb.stderr.on("data", (data) => { errors += data; });
  const display = await new Promise((resolve, reject) => {
    let text = "";
    xvfb.stdio[3].on("data", (data) => {
      text += data;
      if (text.includes("\n")) resolve(`:${text.trim()}`);
    });
    xvfb.on("exit", (status) => reject(new Error(`Xvfb ended with ${status}: ${errors}`)));
  });
  return { display, stop: () => xvfb.kill() };
}

function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.on("error", reject);
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

async function startDriver(display) {
  const port = await freePort();
  const env = { ...process.env, DISPLAY: display, NO_AT_BRIDGE: "1" };
  const driver = spawn(findProgram("STATCALC_WEBKIT_DRIVER", ["WebKitWebDriver"],
                                   "webkit2gtk-driver"),
                       // One session at a time: a page that a failed test left open gives way.
                       [`--port=${port}`, "--host=127.0.0.1", "--replace-on-new-session"],
                       { env, stdio: ["ignore", "ignore", "pipe"] });
  let log = "";
  driver.stderr.on("data", (data) => { log = (log + data).slice(-4000); });
  const url = `http://127.0.0.1:${port}`;
  for (let attempt = 0; ; ++attempt) {
    try {
      if ((await fetch(`${url}/status`)).ok) break;
    } catch {
      // not listening yet
    }
    if (attempt === 100 || driver.exitCode !== null) {
      driver.kill();
      throw new Error(`WebKitWebDriver did not start: ${log}`);
    }
    await sleep(50);
  }
  return { url, log: () => log, stop: () => driver.kill() };
}

class WebKitPage {
  constructor(session, onClose) {
    this.engine = "webkit";
    this.native = session;
    this.onClose = onClose;
  }

  async goto(url) {
    await this.native.get(url);
    await collectErrors(this);
  }

  evaluate(fn, arg) {
    const script = `return (${fn}).apply(null, arguments);`;
    return arg === undefined ? this.native.executeScript(script)
                             : this.native.executeScript(script, arg);
  }

  canPress(combo) {
    const { modifiers, key } = splitCombo(combo);
    return [...modifiers, key].every((name) => webdriverKey(name) !== null);
  }

  key(name) {
    const value = webdriverKey(name);
    if (value === null) throw new KeyUnavailable(this.engine, name);
    return value;
  }

  press(combo) {
    const { modifiers, key } = splitCombo(combo);
    const values = [...modifiers, key].map((name) => this.key(name));
    let actions = this.native.actions();
    for (const modifier of values.slice(0, -1)) actions = actions.keyDown(modifier);
    actions = actions.keyDown(values.at(-1)).keyUp(values.at(-1));
    for (const modifier of values.slice(0, -1).reverse()) actions = actions.keyUp(modifier);
    return actions.perform();
  }

  down(key) { return this.native.actions().keyDown(this.key(key)).perform(); }
  up(key) { return this.native.actions().keyUp(this.key(key)).perform(); }
  type(text) { return this.native.actions().sendKeys(text).perform(); }

  // The engine gives such a key the code it likes ("Unidentified" for a character of another
  // layout).
  pressRaw(event) {
    const value = webdriverRawKey(event);
    return this.native.actions().keyDown(value).keyUp(value).perform();
  }

  async click(selector) { await (await this.native.findElement(By.css(selector))).click(); }

  // The window is the page plus the browser's tool bar: sized once, then corrected by what the
  // page measures. The tool bar keeps the window at least 447 pixels wide; returns the size the
  // page got.
  async setViewport({ width, height }) {
    const window = this.native.manage().window();
    // The page sees a new size a moment after the window has it: wait until it holds still.
    const settled = async (outer) => {
      let last = null;
      for (let attempt = 0; attempt < 40; ++attempt) {
        const now = await this.evaluate(() => ({ width: innerWidth, height: innerHeight,
                                                 outer: [outerWidth, outerHeight] }));
        const same = last && now.width === last.width && now.height === last.height;
        if (same && now.outer[0] === outer.width && now.outer[1] === outer.height) {
          return { width: now.width, height: now.height };
        }
        last = now;
        await sleep(25);
      }
      return { width: last.width, height: last.height };
    };
    await window.setRect({ width, height });
    const first = await settled(await window.getRect());
    if (first.width === width && first.height === height) return first;
    const outer = await window.getRect();
    await window.setRect({ width: outer.width + width - first.width,
                           height: outer.height + height - first.height });
    return settled(await window.getRect());
  }

  async screenshot(path) {
    writeFileSync(path, Buffer.from(await this.native.takeScreenshot(), "base64"));
  }

  // The driver has no download events: the file is read back inside the page.
  download(selector) { return catchDownload(this, selector); }
  ariaSnapshot() { return null; }
  // The driver reports no uncaught errors: those after the load, as the page collects them.
  errors() { return this.evaluate(() => window.statcalcTestErrors ?? []); }
  // Nor does it give the console's messages.
  consoleMessages() { return null; }

  async close() {
    this.onClose(this);
    await this.native.quit();
  }
}

// The X server and the driver are this process's children, which nothing else would end when a
// test run stops it (a timeout, Ctrl+C): they end with it.
const children = new Set();
function endChildren() {
  for (const child of children) child.stop();
}
process.on("exit", endChildren);
for (const signal of ["SIGINT", "SIGTERM", "SIGHUP"]) {
  process.on(signal, () => {
    endChildren();
    process.exit(128 + { SIGHUP: 1, SIGINT: 2, SIGTERM: 15 }[signal]);
  });
}

export async function launch() {
  const miniBrowser = findProgram("STATCALC_MINIBROWSER", kMiniBrowser, "webkit2gtk-driver");
  const xvfb = await startXvfb();
  children.add(xvfb);
  let driver;
  try {
    driver = await startDriver(xvfb.display);
  } catch (error) {
    xvfb.stop();
    throw error;
  }
  children.add(driver);
  // Every other address goes to a proxy on a closed local port.
  const capabilities = {
    browserName: "MiniBrowser",
    "webkitgtk:browserOptions": {
      binary: miniBrowser,
      args: ["--automation", "--proxy=http://127.0.0.1:9", "--ignore-host=127.0.0.1",
             "--enable-dns-prefetching=false"],
    },
  };
  const open = new Set();
  let version = "WebKitGTK";
  const newSession = async () => {
    try {
      return await new Builder().usingServer(driver.url).withCapabilities(capabilities).build();
    } catch (error) {
      throw new Error(`no MiniBrowser session: ${error.message}\n${driver.log()}`);
    }
  };
  const first = await newSession();
  version = `WebKitGTK ${(await first.getCapabilities()).get("browserVersion")}`;
  await first.quit();
  return {
    engine: "webkit",
    version,
    async newPage({ viewport = { width: 1280, height: 720 }, touch = false } = {}) {
      if (touch) throw new Error("webkit: its driver has no touch emulation");
      const page = new WebKitPage(await newSession(), (closed) => open.delete(closed));
      open.add(page);
      await page.setViewport(viewport);
      return page;
    },
    async close() {
      for (const page of [...open]) await page.close().catch(() => {});
      driver.stop();
      xvfb.stop();
      children.delete(driver);
      children.delete(xvfb);
    },
  };
}
