// The routing page in Debian's Chromium, headless, driven by playwright-core
// (pinned in browser/package-lock.json), against the real program in tmux
// and the simulated controller. routing_page.sh starts them and tells this
// script where they are:
//   PAGE_URL      the program's page
//   TMUX_SERVER, TMUX_PANE   the program's pane (keys are sent to it)
//   SIM_PID, SIM_LOG         the simulated controller and its log
//   VIDEOHUB_PORT the program's Videohub server, whose client takes a lock
//   SHOTS         where the screenshots go
//   STEPS         a folder for the hand-over to the shell: this script
//                 writes phase-a.done, the shell answers phase-b.go once the
//                 program runs again without --web-takes
//   CHROMIUM      the browser
"use strict";

const { chromium } = require("playwright-core");
const { execFileSync } = require("child_process");
const fs = require("fs");
const net = require("net");
const path = require("path");

const env = (name) => {
  const value = process.env[name];
  if (!value) throw new Error("missing " + name);
  return value;
};
const url = env("PAGE_URL");
const shots = env("SHOTS");
const steps = env("STEPS");
const simPid = Number(env("SIM_PID"));

function fail(message) {
  throw new Error(message);
}
function check(condition, message) {
  if (!condition) fail(message);
}
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Polls condition (async) until it is true; fails after limitMs.
async function waitFor(what, condition, limitMs = 10000) {
  const start = Date.now();
  for (;;) {
    if (await condition()) return Date.now() - start;
    if (Date.now() - start > limitMs) fail("gave up after " + limitMs + " ms waiting for " + what);
    await sleep(20);
  }
}

// ---- The terminal, through tmux ----------------------------------------------
const tmux = (...args) => execFileSync("tmux", ["-L", env("TMUX_SERVER"), "-f", "/dev/null", ...args], { encoding: "utf8" });
const keys = (...names) => tmux("send-keys", "-t", env("TMUX_PANE"), ...names);
const typed = (text) => tmux("send-keys", "-t", env("TMUX_PANE"), "-l", "--", text);
const screen = () => tmux("capture-pane", "-p", "-t", env("TMUX_PANE"));
const onScreen = (text) => screen().includes(text);
// The crosspoint map's mark of input (1-60) on output (1-16), as e2e_map_cell reads it.
function mapCell(input, output) {
  const column = 13 + input + (input >= 10 ? Math.floor((input - 10) / 10) + 1 : 0);
  const row = (screen().split("\n")[5 + output] || "").padEnd(80);
  return row[column - 1];
}
const simLogged = (text) => fs.readFileSync(env("SIM_LOG"), "utf8").includes(text);

// ---- The frame as the simulator names and routes it ---------------------------
const pad3 = (n) => String(n).padStart(3, "0");
const expectedOutputLabel = { 1: "PGM", 2: "PVW", 3: "TX 1", 4: "TX 2", 5: "MON 1", 13: "VTR 1 IN" };
const expectedRoute = { 1: [1, "CAM 1"], 2: [2, "CAM 2"], 3: [1, "CAM 1"], 4: [25, "SRV 1"], 5: [1, "CAM 1"] };

async function rows(page) {
  return page.$$eval(".row", (list) =>
    list.map((r) => ({
      output: r.children[0].textContent,
      label: r.children[1].textContent,
      input: r.children[3].textContent,
      inputLabel: r.children[4].textContent,
      marks: r.children[5].textContent,
      takeable: r.classList.contains("takeable"),
    })));
}
const row = async (page, output) => (await rows(page))[output - 1];
const visible = (page, selector) => page.$eval(selector, (e) => !e.hidden && e.getClientRects().length > 0).catch(() => false);

async function main() {
  const browser = await chromium.launch({
    executablePath: env("CHROMIUM"),
    headless: true,
    args: ["--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
      "--disable-component-update", "--disable-sync"],
  });
  const context = await browser.newContext({ viewport: { width: 1920, height: 1080 } });
  const page = await context.newPage();
  const problems = [];
  page.on("pageerror", (e) => problems.push("script error: " + e.message));
  page.on("console", (m) => {
    if (m.type() === "error" && !/Failed to load resource|EventSource|ERR_CONNECTION_REFUSED/.test(m.text()))
      problems.push("console: " + m.text());
  });
  await page.addInitScript(() => {
    window.cspViolations = [];
    document.addEventListener("securitypolicyviolation", (e) => window.cspViolations.push(e.violatedDirective));
  });
  await page.goto(url);

  // ---- Every output, as the frame has it ----
  await waitFor("256 outputs with the frame's labels", async () => {
    const r = await rows(page);
    return r.length === 256 && r[0].label === "PGM" && r[255].label === "OUT 256";
  }, 30000);
  let all = await rows(page);
  all.forEach((r, k) => check(r.output === String(k + 1), "row " + (k + 1) + " is output " + r.output));
  for (const [output, label] of Object.entries(expectedOutputLabel))
    check(all[output - 1].label === label, "output " + output + " is labelled " + JSON.stringify(all[output - 1].label));
  for (const [output, [input, label]] of Object.entries(expectedRoute)) {
    const r = all[output - 1];
    check(r.input === String(input) && r.inputLabel === label,
      "output " + output + " shows " + r.input + " " + r.inputLabel + ", not " + input + " " + label);
  }
  for (let o = 65; o <= 256; ++o) {
    const r = all[o - 1];
    check(r.label === "OUT " + pad3(o) && r.input === String(o) && r.inputLabel === "IN " + pad3(o),
      "output " + o + " shows " + JSON.stringify(r));
  }
  check(await visible(page, "#mode") && (await page.textContent("#mode")) === "TAKES ON", "the page does not say takes are on");
  check(!(await visible(page, "#link-down")), "LINK DOWN shows while the link is up");
  check(!(await visible(page, "#offline")), "the page says it is not connected");
  check(all.every((r) => r.takeable), "with --web-takes every output offers a take");
  // Groups of 16 side by side at this width.
  const columns = await page.$$eval(".group", (g) => new Set(g.map((e) => e.getBoundingClientRect().left)).size);
  check(columns >= 4, "1920 wide shows " + columns + " columns of groups");
  await page.screenshot({ path: path.join(shots, "desktop.png") });

  // The filter narrows by label as typed.
  await page.fill("#filter", "cam 2");
  const shown = await page.$$eval(".row", (list) => list.filter((r) => r.getClientRects().length > 0).map((r) => r.children[0].textContent));
  check(shown.includes("2") && !shown.includes("1") && !shown.includes("100"), "the filter \"cam 2\" shows outputs " + shown.join(" "));
  await page.fill("#filter", "tx");
  const tx = await page.$$eval(".row", (list) => list.filter((r) => r.getClientRects().length > 0).map((r) => r.children[1].textContent));
  check(tx.includes("TX 1") && tx.includes("TX 2") && !tx.includes("PGM"), "the filter \"tx\" shows " + tx.join(","));
  await page.fill("#filter", "");

  // ---- A phone: one list ----
  await page.setViewportSize({ width: 390, height: 844 });
  await sleep(200);
  const phoneColumns = await page.$$eval(".row", (r) => new Set(r.slice(0, 40).map((e) => Math.round(e.getBoundingClientRect().left))).size);
  check(phoneColumns === 1, "390 wide shows the outputs in " + phoneColumns + " columns, not one list");
  const overflow = await page.evaluate(() => document.documentElement.scrollWidth - window.innerWidth);
  check(overflow <= 0, "the phone page is " + overflow + " px wider than the screen");
  await page.screenshot({ path: path.join(shots, "phone.png") });
  await page.setViewportSize({ width: 1920, height: 1080 });

  // ---- A take on the terminal's own map reaches the page ----
  keys("4");
  await waitFor("the crosspoint map", async () => onScreen("DYNAMIC CROSSPOINT DISPLAY SCREEN"));
  keys("Right", "Right", "Right", "Right", "T");
  await waitFor("the map's X on input 5 of output 1", async () => mapCell(5, 1) === "X");
  const mapToPage = await waitFor("output 1 on CAM 5 in the page, within 1 s of the map", async () => {
    const r = await row(page, 1);
    return r.input === "5" && r.inputLabel === "CAM 5";
  }, 1000);
  console.log("map take shown by the page " + mapToPage + " ms after the terminal's map");
  keys("Escape");
  await waitFor("the main menu", async () => onScreen("MAIN SYSTEM CONTROL MENU"));

  // ---- A label with markup is text ----
  keys("1");
  await waitFor("the label editor", async () => onScreen(" EDIT INPUT ALPHA LABELS "));
  typed("<b>B</b>");
  await waitFor("the typed label", async () => onScreen("<b>B</b>"));
  keys("F7");
  await waitFor("output 3's source (input 1) labelled <b>B</b>", async () => (await row(page, 3)).inputLabel === "<b>B</b>", 15000);
  check((await page.$$("main b, #sources b")).length === 0, "a label's markup became an element");
  await waitFor("the send to end", async () => !onScreen("PLEASE WAIT"), 15000);
  keys("Escape");
  await waitFor("the main menu", async () => onScreen("MAIN SYSTEM CONTROL MENU"));

  // ---- Inhibited sources are shown when choosing ----
  await page.click('.row[data-output="3"]');
  await waitFor("the source chooser", () => visible(page, "#chooser"));
  await waitFor("BLACK, BARS and TONE inhibited on TX 1", async () =>
    (await page.$$eval("#sources li.inhibited", (l) => l.map((e) => e.dataset.input))).join() === "45,46,47");
  await page.click('#sources li[data-input="46"]');
  check(await page.isDisabled("#take"), "an inhibited source can be taken");
  await page.click("#cancel");

  // ---- A take from the page: output 5, source 10 ----
  await page.click('.row[data-output="5"]');
  await waitFor("the source chooser", () => visible(page, "#chooser"));
  await page.fill("#source-search", "10");
  const found = await page.$$eval("#sources li", (l) => l.map((e) => e.dataset.input));
  check(found.includes("10") && !found.includes("9"), "searching 10 finds " + found.join(","));
  await page.click('#sources li[data-input="10"]');
  check((await page.textContent("#chooser-choice")).includes("CAM 10"), "the choice does not name CAM 10");
  await page.screenshot({ path: path.join(shots, "desktop-take.png") });
  await page.click("#take");
  await waitFor("the frame's report of output 5 <- input 10", async () => {
    const r = await row(page, 5);
    return r.input === "10" && r.inputLabel === "CAM 10" && r.marks === "";
  });
  check(simLogged("take: output 5 <- input 10"), "the take did not reach the line");
  await waitFor("the chooser to say the route", async () => (await page.textContent("#chooser-answer")).startsWith("Routed: 10"));
  await page.setViewportSize({ width: 390, height: 844 });
  await page.click("#cancel");
  await page.click('.row[data-output="2"]');
  await page.fill("#source-search", "cam");
  await sleep(100);
  await page.screenshot({ path: path.join(shots, "phone-take.png") });
  await page.click("#cancel");
  await page.setViewportSize({ width: 1920, height: 1080 });

  // ---- Another client's lock: the mark with its holder, and the take refused ----
  const videohub = net.connect(Number(env("VIDEOHUB_PORT")), "127.0.0.1");
  await new Promise((resolve, reject) => videohub.once("connect", resolve).once("error", reject));
  videohub.write("VIDEO OUTPUT LOCKS:\n7 O\n\n");
  await waitFor("output 8's lock mark", async () => (await row(page, 8)).marks === "LOCKED 127.0.0.1 (Videohub)");
  await page.screenshot({ path: path.join(shots, "desktop-locked.png"), clip: { x: 0, y: 0, width: 960, height: 540 } });
  videohub.write("VIDEO OUTPUT LOCKS:\n7 U\n\n");
  await waitFor("output 8's lock mark to go", async () => (await row(page, 8)).marks === "");
  videohub.end();

  // A refusal is shown with its reason.
  const refused = await page.evaluate(async () => {
    const r = await fetch("/api/take", { method: "POST", headers: { "Content-Type": "application/json" }, body: '{"output":4,"input":47}' });
    return [r.status, (await r.json()).error];
  });
  check(refused[0] === 409 && /inhibited/.test(refused[1]), "an inhibited take from the page: " + refused.join(" "));

  // ---- The frozen frame: LINK DOWN, within a second of the terminal ----
  process.kill(simPid, "SIGUSR1");
  let terminalAt = 0, pageAt = 0;
  await waitFor("LINK DOWN on the terminal and on the page", async () => {
    const now = Date.now();
    if (!terminalAt && onScreen("CONNECTED (NO ")) terminalAt = now;
    if (!pageAt && (await visible(page, "#link-down"))) pageAt = now;
    return terminalAt && pageAt;
  }, 30000).catch((e) => {
    fail(e.message + " (terminal " + (terminalAt ? "NO" : "not NO") + ", page " + (pageAt ? "LINK DOWN" : "no banner") + ")\n" + screen());
  });
  console.log("LINK DOWN on the page " + (pageAt - terminalAt) + " ms after the terminal");
  check(pageAt - terminalAt <= 1000, "the page showed LINK DOWN " + (pageAt - terminalAt) + " ms after the terminal");
  check((await page.textContent("#link-down")) === "LINK DOWN", "the banner does not say LINK DOWN");
  await page.screenshot({ path: path.join(shots, "desktop-link-down.png") });
  const down = await page.evaluate(async () => {
    const r = await fetch("/api/take", { method: "POST", headers: { "Content-Type": "application/json" }, body: '{"output":6,"input":11}' });
    return r.status;
  });
  check(down === 503, "a take while the link is down answers " + down);
  process.kill(simPid, "SIGUSR2");
  await waitFor("the LINK DOWN banner to go", async () => !(await visible(page, "#link-down")), 30000);

  // ---- A take the frame does not answer: PENDING, then NOT CONFIRMED ----
  process.kill(simPid, "SIGSTOP");
  try {
    const status = await page.evaluate(async () =>
      (await fetch("/api/take", { method: "POST", headers: { "Content-Type": "application/json" }, body: '{"output":6,"input":11}' })).status);
    check(status === 202, "the take to output 6 answered " + status);
    await waitFor("PENDING on output 6", async () => (await row(page, 6)).marks.includes("PENDING"), 1500);
    await waitFor("NOT CONFIRMED on output 6", async () => (await row(page, 6)).marks.includes("NOT CONFIRMED"), 5000);
    await page.screenshot({ path: path.join(shots, "desktop-unconfirmed.png") });
  } finally {
    process.kill(simPid, "SIGCONT");
  }
  await waitFor("output 6 on CAM 11 once the frame answers again", async () => {
    const r = await row(page, 6);
    return r.input === "11" && r.marks === "";
  }, 30000);

  // ---- The program goes away: grey, and back by itself ----
  keys("X");
  await waitFor("not connected to tmrterm", () => visible(page, "#offline"), 15000);
  check((await page.textContent("#offline")) === "not connected to tmrterm", "the grey banner's text");
  await page.screenshot({ path: path.join(shots, "desktop-offline.png") });
  fs.writeFileSync(path.join(steps, "phase-a.done"), "");
  await waitFor("the program started again", async () => fs.existsSync(path.join(steps, "phase-b.go")), 60000);

  // ---- Without --web-takes: read-only ----
  await waitFor("the page to reconnect by itself", async () => !(await visible(page, "#offline")), 30000);
  await waitFor("READ-ONLY", async () => (await page.textContent("#mode")) === "READ-ONLY");
  all = await rows(page);
  check(all.length === 256 && all.every((r) => !r.takeable), "a read-only page offers takes");
  await page.click('.row[data-output="5"]');
  await sleep(200);
  check(!(await visible(page, "#chooser")), "a read-only page opened the source chooser");
  check((await page.$$("button#take:not([disabled])")).length === 0, "a read-only page has a take button");
  const off = await page.evaluate(async () =>
    (await fetch("/api/take", { method: "POST", headers: { "Content-Type": "application/json" }, body: '{"output":5,"input":9}' })).status);
  check(off === 403, "a take with takes off answered " + off);
  await page.setViewportSize({ width: 390, height: 844 });
  await page.screenshot({ path: path.join(shots, "phone-read-only.png") });

  const violations = await page.evaluate(() => window.cspViolations);
  check(violations.length === 0, "the page broke its own Content-Security-Policy: " + violations.join(", "));
  check(problems.length === 0, problems.join("\n"));
  await browser.close();
  console.log("ok");
}

main().catch((e) => {
  console.error(e.message || e);
  process.exit(1);
});
