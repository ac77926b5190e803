import { launchBrowser, servePage, waitForScreen } from "./harness.mjs";
const server = await servePage();
const browser = await launchBrowser("chromium");
for (const [name, viewport, touch] of [["desk1280", {width:1280,height:800}, false], ["desk1366", {width:1366,height:768}, false], ["phone", {width:390,height:844}, true]]) {
  const page = await browser.newPage({ viewport, touch });
  await page.goto(server.url);
  await waitForScreen(page, (rows) => rows[19].includes("Press any key"));
  await page.screenshot(`/tmp/wu/${name}-title.png`);
  if (touch) await page.native.tap("#screen");
  await page.press("x");
  await waitForScreen(page, (rows) => rows[0] === "how many numbers?");
  await page.press("Control+PrintScreen");
  for (const k of ["3", "Enter", "1", "Enter", "2", "Enter", "4", "Enter"]) await page.press(k);
  await waitForScreen(page, (rows) => rows.includes("run again(y/n)?"));
  await page.screenshot(`/tmp/wu/${name}-results.png`);
  if (!touch) { await page.click("#printer-toggle"); await page.screenshot(`/tmp/wu/${name}-folded.png`); await page.click("#screen"); }
  else { await page.native.tap("#printer-toggle"); await page.screenshot(`/tmp/wu/${name}-open.png`); await page.native.tap("#printer-toggle"); await page.native.tap("#screen"); }
  await page.press("n"); await page.press("Enter");
  await waitForScreen(page, () => true);
  await page.screenshot(`/tmp/wu/${name}-ended.png`);
  console.log(name, await page.evaluate(() => [document.documentElement.scrollWidth, innerWidth]));
  await page.close();
}
await browser.close(); await server.close();
