// The browser tests' driver: the built page served on 127.0.0.1 at a port the system picks, and
// headless Chromium driven by playwright-core. Shared by the tests and the page benchmark.
//
// Settings, from the environment:
//   STATCALC_PAGE_DIR  the built page (default: build-web/page at the top of the repository)
//   STATCALC_CHROMIUM  the Chromium to run (default: chromium or chromium-browser on PATH)
import { existsSync, mkdtempSync, readFileSync, rmSync, statSync } from "node:fs";
import { createServer } from "node:http";
import { tmpdir } from "node:os";
import { delimiter, extname, join, normalize, resolve } from "node:path";
import { fileURLToPath } from "node:url";

import { chromium } from "playwright-core";

export const repositoryRoot = resolve(fileURLToPath(new URL("../..", import.meta.url)));
export const pageDir = resolve(process.env.STATCALC_PAGE_DIR || join(repositoryRoot, "build-web/page"));

const kTypes = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript; charset=utf-8",
  ".wasm": "application/wasm",
  ".ttf": "font/ttf",
  ".txt": "text/plain; charset=utf-8",
};

// A static server of the page's folder, as any static host would serve it.
export async function servePage() {
  if (!existsSync(join(pageDir, "statcalc.html"))) {
    throw new Error(`no built page in ${pageDir}: build it first (see the README), or set STATCALC_PAGE_DIR`);
  }
  const server = createServer((request, response) => {
    const path = normalize(decodeURIComponent(new URL(request.url, "http://x").pathname));
    const file = join(pageDir, path);
    if (!file.startsWith(pageDir) || !existsSync(file) || !statSync(file).isFile()) {
      response.writeHead(404).end();
      return;
    }
    response.writeHead(200, { "Content-Type": kTypes[extname(file)] || "application/octet-stream" });
    response.end(readFileSync(file));
  });
  await new Promise((done) => server.listen(0, "127.0.0.1", done));
  const { port } = server.address();
  return {
    url: `http://127.0.0.1:${port}/statcalc.html`,
    close: () => new Promise((done) => server.close(done)),
  };
}

function findChromium() {
  if (process.env.STATCALC_CHROMIUM) return process.env.STATCALC_CHROMIUM;
  for (const dir of (process.env.PATH || "").split(delimiter)) {
    for (const name of ["chromium", "chromium-browser"]) {
      const candidate = join(dir, name);
      if (dir && existsSync(candidate)) return candidate;
    }
  }
  throw new Error("no chromium on PATH; install it (Debian: chromium) or set STATCALC_CHROMIUM");
}

// Headless Chromium with a new empty profile and nothing that reaches out to the network.
// playwright passes --no-sandbox itself.
export async function launchBrowser() {
  const profile = mkdtempSync(join(tmpdir(), "statcalc-chromium-"));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: findChromium(),
    headless: true,
    viewport: { width: 1280, height: 720 },
    args: ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
           "--disable-background-networking", "--disable-component-update", "--disable-sync"],
  });
  return {
    context,
    close: async () => {
      await context.close();
      rmSync(profile, { recursive: true, force: true });
    },
  };
}

// The 25 rows of the screen, trailing blanks removed.
export function screenRows(page) {
  return page.evaluate(() =>
    [...document.querySelectorAll("#screen .row")].map((row) => row.textContent.trimEnd()));
}

// Waits until the program waits for a key with `predicate(rows)` true of the screen.
export async function waitForScreen(page, predicate, timeout = 5000) {
  const started = Date.now();
  for (;;) {
    const state = await page.evaluate(() => document.documentElement.dataset.state);
    const rows = await screenRows(page);
    if ((state === "waiting" || state === "ended") && predicate(rows)) return rows;
    if (Date.now() - started > timeout) {
      throw new Error(`the screen never matched (state ${state}):\n${rows.join("\n")}`);
    }
    await new Promise((done) => setTimeout(done, 10));
  }
}

export function pageState(page) {
  return page.evaluate(() => document.documentElement.dataset.state);
}
