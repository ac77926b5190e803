// The browser tests' driver: the built page served on 127.0.0.1 at a port the system picks, and
// one browser engine driven through a small page interface (drivers/*.mjs), the same for every
// engine. Shared by the tests and the page benchmark; `npm test` runs the suite once per engine.
//
// Settings, from the environment:
//   STATCALC_BROWSER     the engine of this run: chromium (default), firefox or webkit
//   STATCALC_BROWSERS    the engines `npm test` runs (default: chromium firefox webkit)
//   STATCALC_PAGE_DIR    the built page (default: build-web/page at the top of the repository)
//   STATCALC_CHROMIUM    the Chromium to run (default: chromium or chromium-browser on PATH)
//   STATCALC_FIREFOX     the Firefox to run (default: firefox-esr or firefox on PATH)
//   STATCALC_WEBKIT_DRIVER, STATCALC_MINIBROWSER, STATCALC_XVFB  WebKit's driver, its browser
//                        and the X server it runs on (default: Debian's)
//
// A page (`browser.newPage({viewport, touch})`) offers: goto, evaluate(fn, arg),
// press("Control+Pause"), down/up(key), type(text), canPress(combo), pressRaw({key, code,
// location}), click(selector), setViewport({width, height}) -> the size the page got,
// screenshot(path), download(selector) -> {name, text}, ariaSnapshot(selector) (null where the
// driver has none), errors(), consoleMessages() (the errors and warnings in the console; null
// where the driver has none), close(); `engine` names the engine and `native` is the driver's
// own page, for what only one engine can do (touch is Chromium's alone).
import { existsSync, readFileSync, statSync } from "node:fs";
import { createServer } from "node:http";
import { after, before } from "node:test";
import { extname, join, normalize, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { brotliCompressSync, constants, gzipSync } from "node:zlib";

export const repositoryRoot = resolve(fileURLToPath(new URL("../..", import.meta.url)));
export const pageDir = resolve(process.env.STATCALC_PAGE_DIR || join(repositoryRoot, "build-web/page"));

const kTypes = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript; charset=utf-8",
  ".wasm": "application/wasm",
  ".ttf": "font/ttf",
  ".woff2": "font/woff2",
  ".txt": "text/plain; charset=utf-8",
  ".json": "application/json",
  ".webmanifest": "application/manifest+json",
  ".png": "image/png",
  ".svg": "image/svg+xml",
};

export const engines = ["chromium", "firefox", "webkit"];
export const engine = process.env.STATCALC_BROWSER || "chromium";
if (!engines.includes(engine)) {
  throw new Error(`STATCALC_BROWSER=${engine}: the engines are ${engines.join(", ")}`);
}

// A static server of the page's folder, as any static host would serve it. Under
// /lacking/NAME/ it serves the same page with the file NAME missing (404). `inject`, for the
// page benchmark, is a script put first into the page's head. `untyped` lists the name endings
// served with no Content-Type at all, as some small servers serve them. With `precompressed`
// it sends a file's brotli or gzip copy (FILE.br, FILE.gz) where the browser accepts that
// encoding, as servers that use the copies do. `holdBack(path)` keeps the responses for that
// path waiting until the function it returns is called.
export async function servePage({ inject, untyped = [], precompressed = false } = {}) {
  if (!existsSync(join(pageDir, "statcalc.html"))) {
    throw new Error(`no built page in ${pageDir}: build it first (see the README), or set STATCALC_PAGE_DIR`);
  }
  const requests = [];
  const transfers = [];
  const held = new Map();  // path -> promise of its release
  const server = createServer(async (request, response) => {
    const requested = new URL(request.url, "http://x").pathname;
    const order = requests.push(requested);
    if (held.has(requested)) await held.get(requested);
    // What the response puts on the wire, headers included; `order` is the request's place
    // among all the server was asked.
    const before = request.socket.bytesWritten;
    let encoding = "";
    response.on("finish", () => {
      transfers.push({ path: requested, bytes: request.socket.bytesWritten - before, encoding,
                       order });
    });
    let path = normalize(decodeURIComponent(requested));
    const lacking = path.match(/^\/lacking\/([^/]+)(\/.*)$/);
    if (lacking) path = lacking[2];
    const file = join(pageDir, path);
    if ((lacking && lacking[1] === path.slice(1)) || !file.startsWith(pageDir) ||
        !existsSync(file) || !statSync(file).isFile()) {
      response.writeHead(404).end();
      return;
    }
    // Dated as static servers date their files, so that a browser may keep them a while and ask
    // again whether they changed.
    const modified = new Date(Math.floor(statSync(file).mtimeMs / 1000) * 1000);
    const since = Date.parse(request.headers["if-modified-since"] ?? "");
    if (!inject && since >= modified.getTime()) {
      response.writeHead(304, { "Last-Modified": modified.toUTCString() }).end();
      return;
    }
    let body = readFileSync(file);
    if (inject && path === "/statcalc.html") {
      body = Buffer.from(body.toString("utf8").replace("<head>", `<head>\n<script>${inject}</script>`));
    }
    const headers = { "Last-Modified": modified.toUTCString() };
    if (!untyped.includes(extname(file))) {
      headers["Content-Type"] = kTypes[extname(file)] || "application/octet-stream";
    }
    if (precompressed) {
      headers.Vary = "Accept-Encoding";
      const accepted = (request.headers["accept-encoding"] ?? "").split(",").map((e) => e.trim().split(";")[0]);
      encoding = ["br", "gzip"].find((e) => accepted.includes(e) &&
                                            existsSync(`${file}.${e === "br" ? "br" : "gz"}`)) ?? "";
      if (encoding) {
        headers["Content-Encoding"] = encoding;
        if (inject && path === "/statcalc.html") {
          // The page with the script put into it, compressed as its copy was.
          body = encoding === "br" ? brotliCompressSync(body, { params: { [constants.BROTLI_PARAM_QUALITY]: 11 } })
                                   : gzipSync(body, { level: 9 });
        } else {
          body = readFileSync(`${file}.${encoding === "br" ? "br" : "gz"}`);
        }
      }
    }
    response.writeHead(200, headers);
    response.end(body);
  });
  await new Promise((done) => server.listen(0, "127.0.0.1", done));
  const { port } = server.address();
  const origin = `http://127.0.0.1:${port}`;
  return {
    url: `${origin}/statcalc.html`,
    urlLacking: (name) => `${origin}/lacking/${name}/statcalc.html`,
    // The paths requested since the last call.
    takeRequests: () => requests.splice(0),
    holdBack: (path) => {
      let release;
      held.set(path, new Promise((done) => { release = done; }));
      return () => {
        held.delete(path);
        release();
      };
    },
    // The responses finished since the last call: { path, bytes, encoding, order } (encoding:
    // "br", "gzip" or "" for the file itself; order: the request's place among all).
    takeTransfers: () => transfers.splice(0),
    close: () => new Promise((done) => {
      server.closeAllConnections();
      server.close(done);
    }),
  };
}

// The engine of this run (STATCALC_BROWSER), started with nothing that reaches out to the
// network. Returns { engine, version, newPage(options), close() }.
export async function launchBrowser(name = engine) {
  const driver = await import(`./drivers/${name}.mjs`);
  return driver.launch();
}

// The state of the page and the 25 rows of its screen, trailing blanks removed.
function screenState(page) {
  return page.evaluate(() => ({
    state: document.documentElement.dataset.state,
    rows: [...document.querySelectorAll("#screen .row")].map((row) => row.textContent.trimEnd()),
  }));
}

export async function screenRows(page) {
  return (await screenState(page)).rows;
}

// Waits until the program waits for a key with `predicate(rows)` true of the screen.
export async function waitForScreen(page, predicate, timeout = 5000) {
  const started = Date.now();
  for (;;) {
    const { state, rows } = await screenState(page);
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

// Pastes `text` on the screen as a user does: the text copied to the clipboard from a field of
// the page (the copy event hands over the text, which a field of a million characters would
// take the engine seconds to lay out), then Ctrl+Shift+V with the focus on the screen. Returns once the keys are pressed;
// the page types the text in the time it takes, but it must take the keys within seconds: a
// page that types the whole text before it answers is reported as such.
export async function pasteOnScreen(page, text) {
  await page.evaluate((text) => {
    const field = document.createElement("textarea");
    field.id = "clip";
    field.value = "x";
    document.body.appendChild(field);
    field.addEventListener("copy", (event) => {
      event.clipboardData.setData("text/plain", text);
      event.preventDefault();
    }, { once: true });
    field.focus();
    field.select();
  }, text);
  await page.press("Control+c");
  await page.evaluate(() => {
    document.getElementById("clip").remove();
    document.getElementById("screen").focus();
  });
  let timer;
  const busy = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error("the page was kept busy by the paste for 5 s")),
                       5000);
  });
  try {
    await Promise.race([page.press("Control+Shift+V"), busy]);
  } finally {
    clearTimeout(timer);
  }
}

// A test file's page server and browser, started before its first test and ended after its
// last, with `openPage(t, options)`: a page of one test's own at the title screen's key wait,
// closed when the test ends however it ends (WebKit's driver holds one page at a time).
export function fileSession() {
  const session = { server: null, browser: null };
  before(async () => {
    session.server = await servePage();
    session.browser = await launchBrowser();
  });
  after(async () => {
    await session.browser?.close();
    await session.server?.close();
  });
  session.newPage = async (t, options) => {
    const page = await session.browser.newPage(options);
    t.after(() => page.close().catch(() => {}));
    return page;
  };
  session.openPage = async (t, options) => {
    const page = await session.newPage(t, options);
    await page.goto(session.server.url);
    await waitForScreen(page, (rows) => rows[19].includes("Press any key"));
    return page;
  };
  return session;
}
