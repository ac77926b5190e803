// One line per test as it ends, with its time, and the failure's message and stack under a
// failed one: what a person reads in a CI log. The counts come from the TAP file beside it.
import { inspect } from "node:util";

export default async function* lines(source) {
  for await (const { type, data } of source) {
    if (type === "test:pass" || type === "test:fail") {
      if (data.details?.type === "suite") continue;
      const indent = "  ".repeat(data.nesting ?? 0);
      const ms = data.details?.duration_ms?.toFixed(1) ?? "?";
      if (type === "test:fail") {
        const error = data.details?.error?.cause ?? data.details?.error;
        yield `${indent}✖ ${data.name} (${ms} ms)\n${inspect(error, { depth: 4 })
            .split("\n").map((line) => `${indent}    ${line}`).join("\n")}\n`;
      } else if (data.skip !== undefined || data.todo !== undefined) {
        yield `${indent}﹣ ${data.name} (skipped${typeof data.skip === "string" ? `: ${data.skip}` : ""})\n`;
      } else {
        yield `${indent}✔ ${data.name} (${ms} ms)\n`;
      }
    } else if (type === "test:diagnostic" || type === "test:stderr" || type === "test:stdout") {
      const text = data.message ?? "";
      if (text) yield `ℹ ${text}${text.endsWith("\n") ? "" : "\n"}`;
    }
  }
}
