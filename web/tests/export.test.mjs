// morivel --export-web in headless Chromium: the template story exported
// without music and with it, each site served from 127.0.0.1. The page
// opens straight on the story, titled after it, with no chooser; without
// music it fetches less than 1 MB before its first frame (every byte the
// page fetched is summed and printed) and never the synthesizer or the
// soundfont; with music the soundfont comes only when the music first
// plays. A key plays the story.
// usage: node web/tests/export.test.mjs [path/to/morivel]   (after web/build)
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { launch } from "../chromium.mjs";
import { serve } from "../serve.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.resolve(here, "..", "..");
const bundle = path.join(root, "build-web", "site");
const binary = path.resolve(process.argv[2] || path.join(root, "build", "morivel"));
const LIMIT = 1000 * 1000; // bytes before the first frame, for a small story without music

const failures = [];
const check = (ok, what) => {
  console.log(`${ok ? "ok" : "FAIL"} - ${what}`);
  if (!ok) failures.push(what);
};

// The template story in dir; without music, every entry's music line NULL.
function template(dir, { music }) {
  execFileSync(binary, ["--new", dir], { stdio: "ignore" });
  if (music) return;
  for (const f of ["Sin/s1.st", "Sin/s2.st"]) {
    const p = path.join(dir, f);
    fs.writeFileSync(p, fs.readFileSync(p, "latin1").replaceAll(".\\Music\\theme.mid,", "NULL,"), "latin1");
  }
}

// Opens the exported site; resolves once the title's menu takes keys, with
// every response the page had by its first frame and by then.
async function open(browser, url) {
  const page = await browser.newPage();
  const fetched = []; // { url, bytes, at } in the order they ended
  const errors = [];
  page.on("pageerror", (e) => errors.push(e.message));
  page.on("requestfinished", async (req) => {
    if (!/^https?:/.test(req.url())) return; // a data: URL inside a script is no download
    const res = req.response();
    let bytes = 0;
    try {
      bytes = (await res.buffer()).length;
    } catch {} // a body the browser no longer holds is counted by its header below
    if (!bytes) bytes = Number(res.headers()["content-length"] || 0);
    fetched.push({ url: new URL(req.url()).pathname, bytes, at: Date.now() });
  });
  await page.setViewport({ width: 1400, height: 1120 });
  await page.goto(url);
  await page.waitForFunction(() => window.morivel && (morivel.frames > 0 || morivel.error), { timeout: 60000 });
  const firstFrame = Date.now();
  await page.waitForFunction(() => {
    const st = morivel.state();
    return st && st.uKeyStatus === "KS_MENU" && !st.bMenuAnimateOn;
  }, { timeout: 15000 });
  return { page, fetched, errors, firstFrame };
}

const sum = (list) => list.reduce((n, f) => n + f.bytes, 0);
const names = (list) => list.map((f) => f.url);

async function main() {
  const tmp = fs.mkdtempSync(path.join(os.tmpdir(), "morivel-export-"));
  const browser = await launch(path.join(tmp, "profile"));
  try {
    for (const music of [false, true]) {
      const name = music ? "with-music" : "no-music";
      const story = path.join(tmp, name), out = path.join(tmp, name + "-site");
      template(story, { music });
      const said = execFileSync(binary, ["--export-web", story, out, "--web-bundle", bundle], { encoding: "utf8" });
      console.log("# " + said.trim().split("\n").slice(-2).join("; "));
      check(fs.existsSync(path.join(out, "TimGM6mb.sf2")) === music &&
              fs.existsSync(path.join(out, "libfluidsynth.js")) === music,
            `${name}: the synthesizer and the soundfont are in the site only with music`);
      const server = await serve(out);
      const { page, fetched, errors, firstFrame } = await open(browser, `http://127.0.0.1:${server.address().port}/`);
      const title = await page.evaluate(() => ({
        title: document.title,
        button: document.getElementById("demo").textContent,
        choosers: [...document.querySelectorAll("#bar label")].filter((l) => getComputedStyle(l).display !== "none").length,
        playing: morivel.playing,
      }));
      check(title.title === name && title.button === name, `${name}: the page is titled after the story (${JSON.stringify(title)})`);
      check(title.choosers === 0 && title.playing, `${name}: it opens straight on the story, with no chooser`);
      const before = fetched.filter((f) => f.at <= firstFrame);
      console.log(`# ${name}: ${sum(before)} bytes in ${before.length} files before the first frame ` +
                  `(${names(before).join(" ")})`);
      if (!music) {
        check(sum(before) < LIMIT, `${name}: under ${LIMIT} bytes before the first frame (${sum(before)})`);
        check(!names(fetched).some((u) => /fluidsynth|\.sf2$/.test(u)), `${name}: no synthesizer, no soundfont fetched`);
        check(!names(fetched).some((u) => /espeak/.test(u)), `${name}: the speech synthesiser waits for self-voicing`);
      } else {
        check(names(before).includes("/libfluidsynth.js"), `${name}: the synthesizer comes beside the engine`);
        check(!names(fetched).includes("/TimGM6mb.sf2"), `${name}: the title does not fetch the soundfont`);
      }
      // Enter starts the story: its first entry is on screen (with music,
      // the soundfont is fetched then).
      await page.keyboard.press("Enter");
      await page.waitForFunction(() => morivel.state().uCntGameStatus === "GS_PLAYING", { timeout: 15000 })
        .catch(() => {});
      check((await page.evaluate(() => morivel.state().uCntGameStatus)) === "GS_PLAYING", `${name}: Enter plays the story`);
      if (music) {
        await page.waitForFunction(() => performance.getEntriesByType("resource").some((r) => /TimGM6mb\.sf2$/.test(r.name)),
                                   { timeout: 15000 }).catch(() => {});
        check(await page.evaluate(() => performance.getEntriesByType("resource").some((r) => /TimGM6mb\.sf2$/.test(r.name))),
              `${name}: the soundfont is fetched when the music first plays`);
      }
      // The player's folders are kept by the page's scripts, which the site must hold.
      check(fs.existsSync(path.join(out, "storage.js")) && fs.existsSync(path.join(out, "savefiles.js")) &&
              fs.existsSync(path.join(out, "espeak-ng.js")),
            `${name}: the site holds the page's storage, saves and speech scripts`);
      check(errors.length === 0, `${name}: no error on the page (${errors.join("; ")})`);
      await page.close();
      server.close();
    }
  } finally {
    await browser.close();
    fs.rmSync(tmp, { recursive: true, force: true });
  }
  if (failures.length) {
    console.log(`${failures.length} failed`);
    process.exit(1);
  }
  console.log("export: every check passed");
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
