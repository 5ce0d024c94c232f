// Figures for the browser build: the download (each file as it is and as a
// server that compresses would send it, and what the title waits for) and
// the main thread's time per frame in headless Chromium, at rest on the
// title and while a text scene plays with its music. With --soak MINUTES it
// plays on for that long (a key every few seconds, round and round the demo)
// and prints the renderer's memory and the sound queued ahead every 30 s.
// Prints the figures; asserts nothing.
// usage: node web/bench.mjs [--soak MINUTES]   (after web/build)
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import zlib from "node:zlib";
import { fileURLToPath } from "node:url";
import { launch, rendererMb } from "./chromium.mjs";
import { serve } from "./serve.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const site = path.resolve(here, "..", "build-web", "site");
const kb = (n) => (n / 1024).toFixed(0).padStart(6) + " KiB";

let total = 0, totalGz = 0;
console.log("download:");
for (const f of fs.readdirSync(site).sort()) {
  const data = fs.readFileSync(path.join(site, f));
  const gz = /\.(gz|zip)$/.test(f) ? data.length : zlib.gzipSync(data, { level: 9 }).length;
  total += data.length;
  totalGz += gz;
  console.log(`  ${f.padEnd(24)} ${kb(data.length)}  gzip ${kb(gz)}`);
}
console.log(`  ${"total".padEnd(24)} ${kb(total)}  gzip ${kb(totalGz)}`);
// The title shows once the page, the engine and the glyph file are in.
const first = ["index.html", "fflate.js", "storyfiles.js", "savefiles.js", "storage.js", "morivel.js", "morivel.wasm",
               "page.js", "glyphs.bin.gz", "demo.zip"].reduce((n, f) => n + fs.statSync(path.join(site, f)).size, 0);
console.log(`  ${"before the title".padEnd(24)} ${kb(first)}  (${(first * 8 / 10e6).toFixed(1)} s at 10 Mbit/s)`);
const soakAt = process.argv.indexOf("--soak");
const soakMinutes = soakAt > 0 ? Number(process.argv[soakAt + 1]) : 0;

const tmp = fs.mkdtempSync(path.join(os.tmpdir(), "morivel-bench-"));
const server = await serve(site);
const profile = path.join(tmp, "p");
const browser = await launch(profile);
try {
  const page = await browser.newPage();
  const t0 = Date.now();
  await page.goto(`http://127.0.0.1:${server.address().port}/?play=demo`);
  await page.waitForFunction(() => window.morivel && morivel.playing, { timeout: 60000 });
  console.log(`start-up to the first game: ${Date.now() - t0} ms (local server)`);
  const sleep = (ms) => new Promise((ok) => setTimeout(ok, ms));
  // Main-thread busy time (all tasks: the game, drawing, audio hand-over)
  // per frame tick of the game (41 ms), and how many frames changed and
  // were drawn on the canvas in the same span.
  async function measure(name, ms) {
    const a = await page.metrics(), fa = await page.evaluate(() => morivel.frames);
    const t0 = Date.now();
    await sleep(ms);
    const b = await page.metrics(), fb = await page.evaluate(() => morivel.frames);
    const span = Date.now() - t0, ticks = span / 41;
    const busy = (b.TaskDuration - a.TaskDuration) * 1000, script = (b.ScriptDuration - a.ScriptDuration) * 1000;
    console.log(`${name}: main thread ${(busy / ticks).toFixed(2)} ms per 41 ms tick (script ` +
                `${(script / ticks).toFixed(2)}), ${((100 * busy) / span).toFixed(1)}% of one core; ` +
                `${fb - fa} of ${Math.round(ticks)} frames changed and were drawn`);
  }
  await sleep(3000);
  await measure("title at rest, no audio", 5000);
  await page.keyboard.press("Enter"); // starts the audio as well
  await sleep(300);
  await measure("first scene with music and audio", 4000);
  await page.keyboard.press(" ");
  await measure("next text", 4000);
  // A soundfont that comes 5 s late: the music is brought up to where it
  // has got to in one go, on the main thread; its longest task says what
  // that costs (a task over 50 ms is a long one).
  {
    const late = await browser.newPage();
    await late.setRequestInterception(true);
    late.on("request", (r) => (r.url().endsWith("/TimGM6mb.sf2") ? setTimeout(() => r.continue(), 5000) : r.continue()));
    await late.evaluateOnNewDocument(() => {
      window.longTasks = [];
      new PerformanceObserver((l) => l.getEntries().forEach((e) => longTasks.push([e.startTime, e.duration])))
        .observe({ type: "longtask", buffered: true });
    });
    await late.goto(`http://127.0.0.1:${server.address().port}/?play=demo`);
    await late.waitForFunction(() => window.morivel && morivel.playing, { timeout: 60000 });
    await late.waitForFunction(() => { const st = morivel.state(); return st.uKeyStatus === "KS_MENU" && !st.bMenuAnimateOn; });
    await late.keyboard.press("Enter");
    await late.waitForFunction(() => morivel.musicPeak() > 0, { timeout: 20000 }).catch(() => {});
    await sleep(500);
    const r = await late.evaluate(() => ({ asked: morivel.soundFontAskedAt, tasks: longTasks }));
    const after = r.tasks.filter(([t]) => t > r.asked + 4900).map(([, d]) => d);
    console.log(`soundfont 5 s late: longest main-thread task once it came ${after.length ? Math.max(...after).toFixed(0) : "<50"} ms ` +
                `(music peak ${await late.evaluate(() => morivel.musicPeak())})`);
    await late.close();
  }
  if (soakMinutes > 0) {
    console.log(`soak: ${soakMinutes} minutes of play with sound`);
    const keys = [" ", " ", " ", "Enter"]; // through texts and choices; Enter starts again from the title
    const t0 = Date.now();
    for (let n = 0, next = 0; Date.now() - t0 < soakMinutes * 60000; n++) {
      await page.keyboard.press(keys[n % keys.length]);
      await sleep(3000);
      if (Date.now() - t0 >= next) {
        const q = await page.evaluate(() => morivel.audioQueued());
        console.log(`  ${String(Math.round((Date.now() - t0) / 1000)).padStart(5)} s  renderer ${rendererMb(profile)} MB` +
                    `  queued ${(1000 * q).toFixed(0)} ms  playing ${await page.evaluate(() => morivel.playing)}`);
        next += 30000;
      }
    }
  }
} finally {
  await browser.close();
  server.close();
  fs.rmSync(tmp, { recursive: true, force: true });
}
