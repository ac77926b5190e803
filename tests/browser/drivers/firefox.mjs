// Firefox (Debian's firefox-esr), headless, driven by puppeteer-core over WebDriver BiDi. Each
// page has a browser context of its own. Keys go through the WebDriver key table, which has no
// PrintScreen, Scroll Lock or Num Lock.
import puppeteer from "puppeteer-core";

import { catchDownload, findProgram, KeyUnavailable, splitCombo } from "./common.mjs";
import { webdriverKey, webdriverRawKey } from "./webdriver_keys.mjs";

// All traffic stays on 127.0.0.1: every other address goes to a proxy on a closed local port,
// with no way round it, and the browser's own services are off.
const kLocalPrefs = {
  "network.proxy.type": 1,
  "network.proxy.http": "127.0.0.1",
  "network.proxy.http_port": 9,
  "network.proxy.ssl": "127.0.0.1",
  "network.proxy.ssl_port": 9,
  "network.proxy.share_proxy_settings": true,
  "network.proxy.no_proxies_on": "",
  "network.proxy.failover_direct": false,
  "network.trr.mode": 5,
  "network.dns.disablePrefetch": true,
  "network.prefetch-next": false,
  "network.predictor.enabled": false,
  "network.captive-portal-service.enabled": false,
  "network.connectivity-service.enabled": false,
  "app.update.enabled": false,
  "browser.safebrowsing.update.enabled": false,
  "extensions.blocklist.enabled": false,
  "toolkit.telemetry.enabled": false,
  "toolkit.telemetry.server": "",
  "browser.ping-centre.telemetry": false,
  "media.gmp-gmpopenh264.enabled": false,
};

class FirefoxPage {
  constructor(context, page) {
    this.engine = "firefox";
    this.native = page;
    this.context = context;
    this.pageErrors = [];
    this.messages = [];
    page.on("pageerror", (error) => this.pageErrors.push(String(error)));
    page.on("console", (message) => {
      if (["error", "warn", "warning"].includes(message.type())) {
        this.messages.push(`${message.type()}: ${message.text()}`);
      }
    });
  }

  goto(url) { return this.native.goto(url); }
  evaluate(fn, arg) { return this.native.evaluate(fn, arg); }

  canPress(combo) {
    const { modifiers, key } = splitCombo(combo);
    return [...modifiers, key].every((name) => webdriverKey(name) !== null);
  }

  key(name) {
    const value = webdriverKey(name);
    if (value === null) throw new KeyUnavailable(this.engine, name);
    return value;
  }

  async press(combo) {
    const { modifiers, key } = splitCombo(combo);
    const values = [...modifiers, key].map((name) => this.key(name));
    const keyboard = this.native.keyboard;
    for (const modifier of values.slice(0, -1)) await keyboard.down(modifier);
    await keyboard.press(values.at(-1));
    for (const modifier of values.slice(0, -1).reverse()) await keyboard.up(modifier);
  }

  down(key) { return this.native.keyboard.down(this.key(key)); }
  up(key) { return this.native.keyboard.up(this.key(key)); }
  type(text) { return this.native.keyboard.type(text); }

  // The engine gives such a key the code it likes ("" for a character of another layout).
  pressRaw(event) { return this.native.keyboard.press(webdriverRawKey(event)); }

  click(selector) { return this.native.click(selector); }
  async setViewport(size) {
    await this.native.setViewport(size);
    return size;
  }
  screenshot(path) { return this.native.screenshot({ path }); }
  // BiDi has no download events in puppeteer: the file is read back inside the page.
  download(selector) { return catchDownload(this, selector); }
  ariaSnapshot() { return null; }
  errors() { return this.pageErrors; }
  consoleMessages() { return this.messages; }

  async close() {
    await this.native.close();
    await this.context.close();
  }
}

export async function launch() {
  const browser = await puppeteer.launch({
    browser: "firefox",
    executablePath: findProgram("STATCALC_FIREFOX", ["firefox-esr", "firefox"], "firefox-esr"),
    headless: true,
    extraPrefsFirefox: kLocalPrefs,
  });
  return {
    engine: "firefox",
    version: (await browser.version()).replace(/^firefox\//, "Firefox "),
    native: browser,
    async newPage({ viewport = { width: 1280, height: 720 }, touch = false } = {}) {
      if (touch) throw new Error("firefox: its driver has no touch emulation");
      const context = await browser.createBrowserContext();
      const page = await context.newPage();
      await page.setViewport(viewport);
      return new FirefoxPage(context, page);
    },
    close: () => browser.close(),
  };
}
