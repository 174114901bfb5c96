// The replay of the default flight in a real browser: tavri-sim flies the mission, serves the
// record, and headless Chromium opens the page. What the page shows is checked against what
// the host wrote in the record's own files (the event log and the telemetry), not against the
// view's data.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { spawn, spawnSync } from "node:child_process";
import { mkdtempSync, mkdirSync, readFileSync, rmSync, statSync } from "node:fs";
import { request } from "node:http";
import { tmpdir } from "node:os";
import { join } from "node:path";

const sim = process.env.TAVRI_SIM;
const artifacts = process.env.TAVRI_ARTIFACTS;
const { chromium } = await import(process.env.TAVRI_PLAYWRIGHT);

const work = mkdtempSync(join(tmpdir(), "tavri-view-"));
const record = join(work, "record");
let server;
let url;
let browser;

// Chromium as root in a container: no sandbox, WebGL drawn in software, nothing fetched from
// the network on its own account.
const chromiumArgs = [
  "--no-sandbox", "--disable-gpu", "--use-angle=swiftshader", "--enable-unsafe-swiftshader",
  "--disable-background-networking", "--disable-component-update", "--disable-sync", "--no-first-run", "--disable-quic",
];

function startServer(args) {
  const child = spawn(sim, ["view", ...args], { cwd: work, stdio: ["ignore", "pipe", "pipe"] });
  let out = "";
  let err = "";
  child.stderr.on("data", (d) => (err += d));
  const address = new Promise((resolve, reject) => {
    child.stdout.on("data", (d) => {
      out += d;
      const m = out.match(/http:\/\/\S+\//);
      if (m) resolve(m[0]);
    });
    child.on("exit", (code) => reject(new Error(`tavri-sim view exited with ${code}: ${err}`)));
  });
  return { child, address, stderr: () => err };
}

// A raw request, so that Host and Origin can be anything a hostile page could send.
function get(path, headers = {}, method = "GET") {
  const u = new URL(url);
  return new Promise((resolve, reject) => {
    const req = request({ host: u.hostname, port: u.port, path, method, headers }, (res) => {
      let body = "";
      res.on("data", (d) => (body += d));
      res.on("end", () => resolve({ status: res.statusCode, body }));
    });
    req.on("error", reject);
    req.end();
  });
}

before(async () => {
  mkdirSync(artifacts, { recursive: true });
  const fly = spawnSync(sim, ["fly", "--out", record], { cwd: work, encoding: "utf8" });
  assert.equal(fly.status, 0, fly.stderr);
  server = startServer([]); // the newest record of the working folder
  url = await server.address;
  browser = await chromium.launch({ executablePath: process.env.TAVRI_CHROMIUM, headless: true, args: chromiumArgs });
});

after(async () => {
  if (browser) await browser.close();
  if (server && server.child.exitCode === null) server.child.kill("SIGKILL");
  rmSync(work, { recursive: true, force: true });
});

test("the server refuses requests without the token, from other sites, and outside its folders", async () => {
  const u = new URL(url);
  const token = u.pathname.split("/")[1];
  const own = `${u.hostname}:${u.port}`;
  const cases = [
    { what: "the page with its token", path: `/${token}/`, status: 200 },
    { what: "the record's view data", path: `/${token}/record/01-transfer-view.json`, status: 200 },
    { what: "no token", path: "/", status: 403 },
    { what: "no token, a file of the page", path: "/view.js", status: 403 },
    { what: "a wrong token", path: `/${"0".repeat(token.length)}/`, status: 403 },
    { what: "the token as a prefix of a longer name", path: `/${token}x/`, status: 403 },
    { what: "another site's page", path: `/${token}/`, headers: { Origin: "http://attacker.example" }, status: 403 },
    { what: "another host name (rebinding)", path: `/${token}/`, headers: { Host: `attacker.example:${u.port}` }, status: 403 },
    { what: "the page's own origin", path: `/${token}/`, headers: { Origin: `http://${own}` }, status: 200 },
    { what: "a climb out of the record", path: `/${token}/record/%2e%2e/%2e%2e/etc/passwd`, status: 404 },
    { what: "a climb out of the page", path: `/${token}/../../etc/passwd`, status: 404 },
    { what: "a file that is not there", path: `/${token}/record/nothing.json`, status: 404 },
    { what: "a write", path: `/${token}/record/summary.txt`, method: "PUT", status: 405 },
  ];
  for (const c of cases) {
    const r = await get(c.path, c.headers, c.method);
    assert.equal(r.status, c.status, `${c.what}: ${c.path} gave ${r.status} ${r.body.slice(0, 120)}`);
  }
});

test("the replay draws the flight, lists its moments and puts the spacecraft where the host landed it", async () => {
  const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
  const errors = [];
  page.on("pageerror", (e) => errors.push(e.message));
  const opening = Date.now();
  await page.goto(url);
  await page.waitForFunction(() => window.tavriView && (window.tavriView.ready || window.tavriView.error), null, {
    timeout: 120000,
  });
  // Said, not judged: the machines that run the tests draw WebGL in software.
  console.log(`the replay drew the flight ${Math.round(await page.evaluate(() => window.tavriView.drawnAfter))} ms ` +
    `and had Earth's imagery ${Date.now() - opening} ms after the page was asked for`);
  assert.equal(await page.evaluate(() => window.tavriView.error), null);
  await page.screenshot({ path: join(artifacts, "view-replay-earth.png") });

  // A view that drew something: Earth's imagery and the paths are many colours, not a blank.
  const drawn = await page.evaluate(() => {
    const canvas = window.tavriView.viewer.scene.canvas;
    const copy = document.createElement("canvas");
    copy.width = canvas.width;
    copy.height = canvas.height;
    const ctx = copy.getContext("2d");
    ctx.drawImage(canvas, 0, 0);
    const px = ctx.getImageData(0, 0, copy.width, copy.height).data;
    let lit = 0;
    const colours = new Set();
    for (let i = 0; i < px.length; i += 16) {
      if (px[i] + px[i + 1] + px[i + 2] > 90) lit++;
      colours.add((px[i] >> 4) * 256 + (px[i + 1] >> 4) * 16 + (px[i + 2] >> 4));
    }
    return { lit: lit / (px.length / 16), colours: colours.size };
  });
  assert.ok(drawn.lit > 0.03 && drawn.colours > 50, `a blank view: ${JSON.stringify(drawn)}`);

  // The moments, against the event log's own lines.
  const log = readFileSync(join(record, "01-transfer.log"), "utf8");
  const moments = await page.evaluate(() => window.tavriView.moments());
  const labels = moments.map((m) => m.label);
  for (const expected of ["lift-off", "Launcher staging", "Stage4 free", "Dravon free", "Yoyo1, Yoyo2 free", "TAVRI free", "TAVRI lit", "TAVRI impact"])
    assert.ok(labels.includes(expected), `no moment "${expected}" in ${labels.join(" | ")}`);
  const landed = log.match(/^\s*([\d.]+)\s+landed\s+TAVRI on Moon.*latitude (-?[\d.]+), longitude (-?[\d.]+)/m);
  assert.ok(landed, "the log has no landing");
  const arrival = moments.find((m) => m.kind === "arrival");
  assert.ok(Math.abs(arrival.t - Number(landed[1])) < 0.02, `arrival at ${arrival.t}, the log says ${landed[1]}`);

  // On the pad at the start, where the telemetry has it on Earth.
  const telemetry = readFileSync(join(record, "01-transfer.csv"), "utf8").split("\n");
  const head = telemetry[0].split(",");
  const pad = telemetry.find((l) => l.startsWith("0,Pad,")).split(",");
  const padAt = await page.evaluate(() => { window.tavriView.seek(0); return window.tavriView.vesselOver("Pad", "Earth"); });
  assert.ok(Math.abs(padAt.latitude - Number(pad[head.indexOf("latitude")])) < 1e-4, JSON.stringify(padAt));
  assert.ok(Math.abs(padAt.longitude - Number(pad[head.indexOf("longitude")])) < 1e-4, JSON.stringify(padAt));
  assert.ok(Math.abs(padAt.height) < 5, JSON.stringify(padAt));

  // The HUD panel follows the focus: the fourth stage's rows during its coast.
  const hud = await page.evaluate(() => { window.tavriView.seek(1000); return window.tavriView.hud(); });
  assert.match(hud.vessel, /^Stage4/);
  assert.match(hud.rows, /Remaining dV = [\d.]+ m\/s/);

  // At the arrival the spacecraft is on the Moon at the place the host logged.
  await page.click('#moments button[data-kind="arrival"]');
  const onMoon = await page.evaluate((t) => {
    window.tavriView.seek(t + 1);
    return window.tavriView.vesselOver("TAVRI", "Moon");
  }, arrival.t);
  assert.ok(Math.abs(onMoon.latitude - Number(landed[2])) < 0.01, `latitude ${onMoon.latitude}, logged ${landed[2]}`);
  assert.ok(Math.abs(onMoon.longitude - Number(landed[3])) < 0.01, `longitude ${onMoon.longitude}, logged ${landed[3]}`);
  assert.ok(Math.abs(onMoon.height) < 50, `height ${onMoon.height} m above the Moon's surface`);
  await page.waitForTimeout(1500);
  await page.screenshot({ path: join(artifacts, "view-replay-moon.png") });
  assert.deepEqual(errors, []);
  await page.close();

  // The flight's data stays small enough to open at once.
  assert.ok(statSync(join(record, "01-transfer-view.json")).size < 3e6);
});

test("Ctrl-C stops the server cleanly", async () => {
  const exited = new Promise((resolve) => server.child.on("exit", (code, signal) => resolve({ code, signal })));
  server.child.kill("SIGINT");
  const { code } = await exited;
  assert.equal(code, 0);
  assert.match(server.stderr(), /stopped/);
});
