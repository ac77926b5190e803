#!/usr/bin/env node
// `npm test`: the suite once in each engine, one after the other (STATCALC_BROWSERS names
// them; default chromium firefox webkit), each run with node's test runner and its own summary,
// then the count over all engines. Arguments go to every run (`npm test -- --test-name-pattern=
// Ctrl`).
import { spawn } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

import { engines } from "./harness.mjs";

const wanted = (process.env.STATCALC_BROWSERS || engines.join(" ")).split(/[\s,]+/).filter(Boolean);
for (const name of wanted) {
  if (!engines.includes(name)) {
    console.error(`STATCALC_BROWSERS names ${name}; the engines are ${engines.join(", ")}`);
    process.exit(2);
  }
}

const results = [];
const scratch = mkdtempSync(join(tmpdir(), "statcalc-browser-tests-"));
try {
  for (const name of wanted) {
    console.log(`\n== ${name}`);
    let result = await runEngine(name, "first");
    // WebKit's driver now and then leaves a session waiting for good on a loaded machine, and
    // the file is cut off at its five minutes: that engine's run is made once more, said so,
    // and counts in place of the first. A page that hangs hangs again.
    if (name === "webkit" && result.timedOut) {
      console.log(`\n== ${name}, once more: a test file was cut off after its five minutes`);
      result = await runEngine(name, "second");
    }
    results.push(result);
  }
} finally {
  rmSync(scratch, { recursive: true, force: true });
}

async function runEngine(name, attempt) {
  const tap = join(scratch, `${name}-${attempt}.tap`);
  const started = Date.now();
  // Five minutes per test file at most (node counts a file as a test too), so that a browser
  // that hangs ends the run.
  // Each WebKit file runs an X server, a driver and a browser of its own; more than two at
  // once on a busy machine left a session waiting for good.
  const concurrency = name === "webkit" ? ["--test-concurrency=2"] : [];
  const args = ["--test", "--test-timeout=300000", ...concurrency,
                `--test-reporter=${new URL("lines_reporter.mjs", import.meta.url).pathname}`,
                "--test-reporter-destination=stdout", "--test-reporter=tap",
                `--test-reporter-destination=${tap}`, ...process.argv.slice(2)];
  const status = await new Promise((done) => {
    spawn(process.execPath, args, { stdio: "inherit",
                                    env: { ...process.env, STATCALC_BROWSER: name } })
        .on("exit", (code, signal) => done(signal ? 1 : code));
  });
  let text = "";
  try {
    text = readFileSync(tap, "utf8");
  } catch {
    // the run ended before its reporter wrote anything
  }
  const count = (label) => Number(text.match(new RegExp(`^# ${label} (\\d+)$`, "m"))?.[1] ?? 0);
  return { name, status, pass: count("pass"), fail: count("fail"), skipped: count("skipped"),
           seconds: (Date.now() - started) / 1000, timedOut: /test timed out after/.test(text) };
}

console.log("");
for (const r of results) {
  console.log(`${r.name}: ${r.pass} passed, ${r.fail} failed, ${r.skipped} skipped in ` +
              `${r.seconds.toFixed(1)} s${r.status ? ` (exit status ${r.status})` : ""}`);
}
const sum = (key) => results.reduce((total, r) => total + r[key], 0);
// A run that failed without a failed test (its browser did not start) counts as one failure.
const broken = results.filter((r) => r.status !== 0 && r.fail === 0).length;
console.log(`browsers: ${sum("pass")} passed, ${sum("fail") + broken} failed, ` +
            `${sum("skipped")} skipped`);
process.exit(results.some((r) => r.status !== 0) ? 1 : 0);
