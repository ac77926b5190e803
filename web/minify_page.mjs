// The page's files as they are served: a page (.html) with its scripts minified by terser and
// its style sheet without comments and indentation, the markup as it stands; a script (.js)
// minified. The sources keep their comments for the reader, the download does without them.
//
// usage: node minify_page.mjs SOURCE OUT   (terser on NODE_PATH: Debian's node-terser)
import { readFileSync, writeFileSync } from "node:fs";
import { createRequire } from "node:module";

const require = createRequire(import.meta.url);
const { minify } = require("terser");

const [source, target] = process.argv.slice(2);
if (!source || !target) {
  console.error("usage: node minify_page.mjs SOURCE OUT");
  process.exit(2);
}

function styleSheet(text) {
  return text.replace(/\/\*[\s\S]*?\*\//g, "").split("\n").map((line) => line.trim())
      .filter(Boolean).join("\n");
}

async function script(text) {
  // Names at the top level stay as they are (terser's default): the page's scripts share them.
  const { code } = await minify(text, { ecma: 2020, compress: true, mangle: true,
                                        format: { comments: false } });
  return code;
}

async function page(text) {
  let out = "";
  let done = 0;
  for (const block of text.matchAll(/<(script|style)>([\s\S]*?)<\/\1>/g)) {
    const [whole, tag, body] = block;
    out += text.slice(done, block.index);
    out += `<${tag}>${tag === "script" ? await script(body) : styleSheet(body)}</${tag}>`;
    done = block.index + whole.length;
  }
  return out + text.slice(done);
}

const text = readFileSync(source, "utf8");
const out = source.endsWith(".js") ? await script(text) : await page(text);
writeFileSync(target, out);
console.log(`${target}: ${Buffer.byteLength(out)} bytes, from ${Buffer.byteLength(text)}`);
