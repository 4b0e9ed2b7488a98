// The debug server's built-in page in Debian's Chromium, against the running program:
// node page_test.mjs BINARY ROM_DIR WORK_DIR PORT
import { chromium } from "playwright-core";
import { spawn } from "node:child_process";
import { writeFileSync } from "node:fs";

const [bin, roms, work, portText] = process.argv.slice(2);
const port = Number(portText);
const base = `http://127.0.0.1:${port}`;
const pageFile = `${work}/page.html`;
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
let failures = 0;
function check(ok, what) {
  console.log(`${ok ? "ok  " : "FAIL"} ${what}`);
  if (!ok) failures++;
}

let emu = null;
async function startEmulator() {
  emu = spawn(bin, ["--rom-path", roms, "--lang", "EN", "--keyboard", "uk", "--no-splash", "--web-port", String(port),
                    "--web-html", pageFile], { stdio: ["ignore", "ignore", "inherit"], env: process.env });
  for (let i = 0; i < 200; i++) {
    try {
      const r = await fetch(`${base}/api/ping`);
      if (r.ok) return true;
    } catch {}
    await sleep(100);
  }
  return false;
}
async function stopEmulator(signal = "SIGTERM") {
  const done = new Promise((r) => emu.once("exit", r));
  emu.kill(signal);
  await done;
}
async function api(path, body) {
  const init = body === undefined ? {} : { method: "POST", headers: { "Content-Type": "application/json" }, body };
  return fetch(`${base}${path}`, init);
}
async function waitFor(fn, ms) {
  for (let t = 0; t < ms; t += 100) {
    if (await fn()) return true;
    await sleep(100);
  }
  return false;
}

// Keys typed before BASIC's prompt are lost: a probe line typed until BASIC stores it shows the
// machine ready. A start whose machine never gets there (a stalled display) is tried once more.
async function atPrompt() {
  for (let t = 0; t < 6; t++) {
    await api("/api/keytype", JSON.stringify({ text: "1 REM\n" }));
    if (await waitFor(async () => (await (await api("/api/basic_export")).text()).includes("1 REM"), 10000)) return true;
  }
  return false;
}
let started = false;
for (let t = 0; t < 2 && !started; t++) {
  if (t > 0) {
    console.log("the machine did not reach the BASIC prompt: starting it once more");
    await stopEmulator("SIGKILL");
  }
  if (!(await startEmulator())) {
    console.log("FAIL the emulator's server did not answer");
    process.exit(1);
  }
  started = await atPrompt();
}
if (!started) {
  console.log("FAIL the machine did not reach the BASIC prompt");
  await stopEmulator("SIGKILL");
  process.exit(1);
}
const browser = await chromium.launch({
  executablePath: "/usr/bin/chromium",
  headless: true,
  args: ["--no-sandbox", "--disable-background-networking", "--disable-component-update", "--no-first-run",
         "--disable-sync", "--disable-default-apps"],
});
try {
  const page = await browser.newPage();
  const errors = [];
  page.on("console", (m) => { if (m.type() === "error") errors.push(m.text()); });
  page.on("pageerror", (e) => errors.push(String(e)));
  const posts = [];
  page.on("request", (r) => { if (r.method() === "POST") posts.push([new URL(r.url()).pathname, r.postData()]); });

  await page.goto(`${base}/`);
  await page.waitForSelector("#vkbd button[data-key='a']");
  check(await page.isVisible("#vkbd"), "the virtual keyboard shows");
  check(!(await page.isVisible("#overlay")), "the overlay is hidden while connected");

  // SHIFT once, then a and b: A then b, typed after a line start so that BASIC lists them.
  await api("/api/keytype", JSON.stringify({ text: "10 REM " }));
  await page.click("#vkbd button[data-key='SHIFT'] >> nth=0");
  await page.click("#vkbd button[data-key='a']");
  await page.click("#vkbd button[data-key='b']");
  await waitFor(async () => posts.length >= 2, 3000);
  const texts = posts.filter((p) => p[0] === "/api/keytype").map((p) => JSON.parse(p[1]).text);
  check(texts.join(",") === "A,b", `SHIFT, a, b post A then b (${texts.join(",")})`);
  await api("/api/keytype", JSON.stringify({ text: "\n" }));
  const listed = await waitFor(async () => (await (await api("/api/basic_export")).text()).includes("10 REM Ab"), 60000);
  check(listed, "the machine received A then b (10 REM Ab listed)");

  // f5 posts the CPC key code 162; the CLR key is labelled CLR.
  posts.length = 0;
  await page.click("#pad button[data-vk='162']");
  await waitFor(async () => posts.length >= 1, 3000);
  check(posts.length === 1 && posts[0][0] === "/api/keypress" && posts[0][1] === '{"vk":162}', `f5 posts {"vk":162} (${posts[0]})`);
  check((await page.textContent("#pad button[data-vk='156']")) === "CLR", "the key posting 0x9C is CLR");

  // The mapping panel: one row per keys entry. Keymap edits (one a pass: each waits until it
  // shows) add the cursor keys and keypad 0 (f0) to the characters' rows.
  let doc = null;
  for (const [kc, vk, name] of [["0x40000050", 152, "LEFT"], ["0x40000052", 153, "UP"], ["0x4000004f", 154, "RIGHT"],
                                ["0x40000051", 155, "DOWN"], ["0x40000062", 157, "NUMPAD0"]]) {
    await api("/api/keymap", JSON.stringify({ kc, vk }));
    await waitFor(async () => {
      doc = await (await api("/api/keymap")).json();
      return doc.keys.some((k) => k.vk === name);
    }, 5000);
  }
  await page.click("#maptitle");
  await page.waitForSelector("#maptable");
  const rows = await page.locator("#maptable tbody tr").count();
  check(rows === doc.keys.length && rows > 0, `mapping rows ${rows} = keys ${doc.keys.length}`);
  // CPC keys show what is printed on them, not their names.
  const normal = (await page.locator("#maptable tbody td:nth-child(2)").allTextContents())
    .map((t) => t.replace(/^\u25B6/, "").trim());
  for (const label of ["!", ";", ".", "\u2190", "\u2191", "\u2192", "\u2193", "f0", "a", "A", "1"])
    check(normal.includes(label), `the mapping panel shows ${label}`);
  const raw = normal.filter((t) => /^(EXCLAMATION_MARK|SEMI_COLON|FULL_STOP|LEFT|UP|RIGHT|DOWN|NUMPAD\d)$/.test(t));
  check(raw.length === 0, `no raw key names in the mapping panel (${raw.join(",")})`);
  check(errors.length === 0, `no console errors (${errors.join(" | ")})`);

  // The emulator stops: the overlay shows; it starts again: the overlay goes.
  await stopEmulator();
  check(await waitFor(() => page.isVisible("#overlay"), 4000), "stopping the server shows the overlay");
  writeFileSync(pageFile, "<!DOCTYPE html><html><body><p id=v>one</p></body></html>");
  check(await startEmulator(), "the emulator starts again");
  check(await waitFor(async () => !(await page.isVisible("#overlay")), 4000), "restarting hides the overlay");

  // A page file is served, read anew for every request.
  await page.goto(`${base}/`);
  check((await page.textContent("#v")) === "one", "the page file is served");
  writeFileSync(pageFile, "<!DOCTYPE html><html><body><p id=v>two</p></body></html>");
  await page.goto(`${base}/`);
  check((await page.textContent("#v")) === "two", "an edit of the page file shows on the next load");
} catch (e) {
  console.log(`FAIL ${e}`);
  failures++;
} finally {
  await browser.close();
  if (emu && emu.exitCode === null) await stopEmulator();
}
console.log(failures ? `${failures} failed` : "page test passed");
process.exit(failures ? 1 : 0);
