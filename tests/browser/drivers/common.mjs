// What the three drivers share: finding a program, splitting a key combination, the page's
// download caught inside the page, and the error for a key an engine cannot send.
import { existsSync } from "node:fs";
import { delimiter, join } from "node:path";

// The program named by the environment variable, else the first of `names` on PATH.
export function findProgram(variable, names, debianPackage) {
  if (process.env[variable]) return process.env[variable];
  for (const name of names) {
    if (name.startsWith("/")) {
      if (existsSync(name)) return name;
      continue;
    }
    for (const dir of (process.env.PATH || "").split(delimiter)) {
      const candidate = join(dir, name);
      if (dir && existsSync(candidate)) return candidate;
    }
  }
  throw new Error(`no ${names[0]} found; install it (Debian: ${debianPackage}, or ` +
                  `tools/install-deps web) or name it with ${variable}`);
}

// "Control+Shift+x" as its modifiers and its key; "+" and "Control++" name the plus key.
export function splitCombo(combo) {
  const [, modifiers, key] = combo.match(/^((?:[A-Za-z]+\+)*)(.+)$/s);
  return { modifiers: modifiers.split("+").filter(Boolean), key };
}

// A key that the engine's automation protocol has no way to press.
export class KeyUnavailable extends Error {
  constructor(engine, key) {
    super(`${engine} cannot be sent the key ${key} by its driver`);
    this.key = key;
  }
}

export const sleep = (ms) => new Promise((done) => setTimeout(done, ms));

// For engines whose driver has no download events: the page's download link is caught as it is
// clicked, and its file read back inside the page. Returns a function that clicks `selector`
// and gives { name, text } of the file the page offered.
export async function catchDownload(page, selector) {
  await page.evaluate(() => {
    window.statcalcTestDownload = new Promise((resolve) => {
      document.addEventListener("click", function caught(event) {
        const link = event.target;
        if (!(link instanceof HTMLAnchorElement) || !link.hasAttribute("download")) return;
        event.preventDefault();
        document.removeEventListener("click", caught, true);
        fetch(link.href).then((r) => r.text())
            .then((text) => resolve({ name: link.download, text }));
      }, true);
    });
  });
  await page.click(selector);
  return page.evaluate(() => window.statcalcTestDownload);
}

// For engines whose driver reports no uncaught errors: the page collects them from the moment
// this is called (after the load).
export function collectErrors(page) {
  return page.evaluate(() => {
    window.statcalcTestErrors = [];
    window.addEventListener("error", (e) => window.statcalcTestErrors.push(String(e.message)));
    window.addEventListener("unhandledrejection",
                            (e) => window.statcalcTestErrors.push(String(e.reason)));
  });
}
