// The browser test: Debian's Chromium, headless, plays the built page's demo
// from a server on 127.0.0.1 with keys, and at every point where the game is
// at rest the canvas must equal, pixel for pixel, the headless device's shot
// of the same state; after a key the Web Audio graph must sound.
// usage: node web/test.mjs [path/to/morivel]   (after web/build)
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import zlib from "node:zlib";
import { fileURLToPath } from "node:url";
import { launch as launchChromium, rendererMb } from "./chromium.mjs";
import { serve } from "./serve.mjs";
import { bombZip, cp949, makeZip } from "./tests/zipfixture.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.resolve(here, "..");
const site = path.join(root, "build-web", "site");
const binary = path.resolve(process.argv[2] || path.join(root, "build", "morivel"));

// Where the test stops to look: the keys that lead there from the last stop.
const STOPS = [
  { name: "title", keys: [] },
  { name: "first text", keys: ["Enter"] },
  { name: "second text", keys: [" "] },
  { name: "third text", keys: [" "] },
];
const VK = { Enter: "RETURN", " ": "SPACE", Escape: "ESCAPE", ArrowUp: "UP", ArrowDown: "DOWN" };
const PHASES = 48; // frames recorded at each stop, to cover its animations
const SETTLE_MS = 1500; // how long a stop's state must hold before the canvas is compared
const failures = [];
const check = (ok, what) => {
  console.log(`${ok ? "ok" : "FAIL"} - ${what}`);
  if (!ok) failures.push(what);
};
// The state a frame depends on: all but the clock and the music's name
// (the music ends by the sound played, which runs ahead of the frames).
const key = (s) => {
  const { time_ms, music, ...rest } = s;
  return JSON.stringify(rest);
};

// --- the reference: the headless device at every stop, PHASES frames each ---
function reference(tmp) {
  const lines = [];
  STOPS.forEach((stop, i) => {
    for (const k of stop.keys) lines.push(`key ${VK[k]}`);
    lines.push("tick 120"); // past every slide and fade
    for (let p = 0; p < PHASES; p++) lines.push("state", `shot ${path.join(tmp, `${i}-${p}.png`)}`, "tick 1");
  });
  fs.writeFileSync(path.join(tmp, "script.txt"), lines.join("\n") + "\n");
  const out = execFileSync(binary, ["--headless", "--script", path.join(tmp, "script.txt"), "--data",
                                    path.join(root, "stories", "demo")], { encoding: "utf8" });
  const states = out.trim().split("\n").map((l) => JSON.parse(l));
  return STOPS.map((_, i) => {
    const byState = new Map();
    for (let p = 0; p < PHASES; p++) {
      const k = key(states[i * PHASES + p]);
      if (!byState.has(k)) byState.set(k, fs.readFileSync(path.join(tmp, `${i}-${p}.png`)).toString("base64"));
    }
    return byState;
  });
}

const sleep = (ms) => new Promise((ok) => setTimeout(ok, ms));

// How many files the demo has.
function demoFileCount() {
  const count = (dir) => fs.readdirSync(dir).reduce((n, name) => {
    const p = path.join(dir, name);
    return n + (fs.statSync(p).isDirectory() ? count(p) : 1);
  }, 0);
  return count(path.join(root, "stories", "demo"));
}

// The demo with every name in capitals, inside a Korean-named folder, and
// its first picture under a Korean name that its sprite file names.
// Every file under a folder, by its path relative to it.
function folderFiles(dir) {
  const entries = [];
  const walk = (rel) => {
    for (const name of fs.readdirSync(path.join(dir, rel))) {
      const r = rel ? rel + "/" + name : name;
      if (fs.statSync(path.join(dir, r)).isDirectory()) walk(r);
      else entries.push({ rel: r, data: fs.readFileSync(path.join(dir, r)) });
    }
  };
  walk("");
  return entries;
}

function koreanZip({ dropKoreanPicture = false } = {}) {
  const entries = folderFiles(path.join(root, "stories", "demo"));
  const out = [];
  for (const e of entries) {
    let data = e.data;
    if (e.rel === "SprInfo/road.st") {
      if (!data.includes(".\\Bmp\\road.bmp")) throw new Error("the demo's first sprite file changed");
      data = Buffer.from(data.toString("latin1").replace(".\\Bmp\\road.bmp",
                                                         cp949(".\\Bmp\\장면.bmp").toString("latin1")), "latin1");
    }
    const name = e.rel === "Bmp/road.bmp" ? Buffer.concat([cp949("BMP/장면.bmp")]) : Buffer.from(e.rel.toUpperCase());
    if (!(dropKoreanPicture && e.rel === "Bmp/road.bmp")) out.push({ name: Buffer.concat([cp949("이야기/"), name]), data });
  }
  // Names that point outside the story folder, which must not be written.
  out.push({ name: Buffer.from("이야기/../../morivel/glyphs.bin"), data: Buffer.from("not glyphs") });
  out.push({ name: Buffer.from("/outside.st"), data: Buffer.from("x") });
  return makeZip(out);
}

// Compares the page's last read canvas (window.shot) with a PNG in the page
// itself: both decoded by the browser.
async function installCompare(p) {
  await p.evaluate(() => {
    window.compareWith = async (b64) => {
      const blob = await (await fetch("data:image/png;base64," + b64)).blob();
      const bmp = await createImageBitmap(blob);
      const off = new OffscreenCanvas(640, 480).getContext("2d");
      off.drawImage(bmp, 0, 0);
      const want = off.getImageData(0, 0, 640, 480).data;
      const got = window.shot;
      let n = 0, first = -1;
      for (let i = 0; i < want.length; i += 4)
        if (want[i] !== got[i] || want[i + 1] !== got[i + 1] || want[i + 2] !== got[i + 2]) {
          n++;
          if (first < 0) first = i / 4;
        }
      return { n, first: first < 0 ? null : [first % 640, Math.floor(first / 640)] };
    };
  });
}

// Waits for a frame whose state the reference has at this stop, held for
// a while (a state can be reached before the picture has finished fading
// in), then compares the canvas with the reference's shot of that state.
// The state and the canvas are read in one go, between two ticks. Returns
// the loudest sound heard meanwhile and whether music was named.
async function compareAtRest(p, name, ref) {
  let match = null, seen = null, settled = 0, lastTime = Date.now(), peak = 0, sawMusic = false;
  const until = Date.now() + 15000;
  while (!(match && settled > SETTLE_MS) && Date.now() < until) {
    await sleep(40);
    peak = Math.max(peak, await p.evaluate(() => morivel.peak()));
    seen = await p.evaluate(() => {
      const c = document.getElementById("screen").getContext("2d");
      window.shot = c.getImageData(0, 0, 640, 480).data;
      return morivel.state();
    });
    sawMusic = sawMusic || !!seen.music;
    const last = Date.now();
    if (ref.has(key(seen))) {
      if (match) settled += last - lastTime;
      match = ref.get(key(seen));
    } else {
      match = null;
      settled = 0;
    }
    lastTime = last;
  }
  if (!match) {
    check(false, `${name}: reached a state of the reference (last seen ${JSON.stringify(seen)})`);
    return { peak, sawMusic };
  }
  const d = await p.evaluate((b64) => window.compareWith(b64), match);
  if (d.n && process.env.MORIVEL_WEB_KEEP)
    fs.writeFileSync(path.join(process.env.MORIVEL_WEB_KEEP, `${name}-want.png`), Buffer.from(match, "base64"));
  check(d.n === 0, `${name}: the canvas equals the headless shot (${d.n} pixels differ` +
                   (d.first ? `, first at ${d.first}` : "") + ")");
  return { peak, sawMusic };
}

// Waits until the title's menu takes keys.
const menuReady = (p) => p.waitForFunction(() => {
  const st = morivel.state();
  return st && st.uKeyStatus === "KS_MENU" && !st.bMenuAnimateOn;
}, { timeout: 15000 });

// The loudest sound the page plays within ms.
async function peakWithin(p, ms) {
  let peak = 0;
  for (const until = Date.now() + ms; Date.now() < until && peak < 0.01;) {
    await sleep(50);
    peak = Math.max(peak, await p.evaluate(() => morivel.peak()));
  }
  return peak;
}

// A zip handed to the page as if chosen; resolves once the status line
// names it, with the line and how long it took.
async function offerZip(p, zip, label) {
  return p.evaluate(async (b64, label) => {
    const bytes = Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
    const line = document.getElementById("status");
    const t0 = performance.now();
    morivel.playZip(bytes, label);
    while (!line.textContent.startsWith(label + ":") && performance.now() - t0 < 10000)
      await new Promise((ok) => setTimeout(ok, 5));
    return { text: line.textContent, ms: Math.round(performance.now() - t0), playing: morivel.playing };
  }, zip.toString("base64"), label);
}

async function main() {
  const tmp = fs.mkdtempSync(path.join(os.tmpdir(), "morivel-web-"));
  const refs = reference(tmp);
  const server = await serve(site);
  const url = `http://127.0.0.1:${server.address().port}/`;
  // (Chromium's own autoplay rule: sound may start only on a gesture.)
  const launch = (name) => launchChromium(path.join(tmp, name));
  const profile = path.join(tmp, "profile");
  const browser = await launch("profile");
  try {
    const page = await browser.newPage();
    const errors = [];
    page.on("pageerror", (e) => errors.push(e.message));
    page.on("console", (m) => { if (m.type() === "error" && !/favicon/.test(m.text())) errors.push(m.text()); });
    await page.setViewport({ width: 1600, height: 1120 }); // room for 2x with the page's bars and keys
    await page.goto(`${url}?play=demo`);
    await page.waitForFunction(() => window.morivel && (morivel.playing || morivel.error), { timeout: 60000 });
    check(!(await page.evaluate(() => morivel.error)), "the page starts the demo");
    await installCompare(page);
    const scale = await page.evaluate(() => document.getElementById("screen").getBoundingClientRect().width / 640);
    check(scale === 2, `the canvas is shown at a whole-number scale (${scale})`);

    let peak = 0, sawMusic = false, enterAt = null;
    for (let i = 0; i < STOPS.length; i++) {
      for (const k of STOPS[i].keys) {
        if (enterAt === null) enterAt = await page.evaluate(() => performance.now());
        await page.keyboard.press(k);
      }
      const seen = await compareAtRest(page, STOPS[i].name, refs[i]);
      peak = Math.max(peak, seen.peak);
      sawMusic = sawMusic || seen.sawMusic;
      if (i > 0) continue;
      // On the screen (the page as the browser composes it), each pixel of
      // the frame is a solid 2x2 block of its own colour: crisp, unsmoothed.
      const png = (await (await page.$("#screen")).screenshot({ encoding: "base64" }));
      const blocks = await page.evaluate(async (b64) => {
        const bmp = await createImageBitmap(await (await fetch("data:image/png;base64," + b64)).blob());
        const off = new OffscreenCanvas(bmp.width, bmp.height).getContext("2d");
        off.drawImage(bmp, 0, 0);
        const big = off.getImageData(0, 0, bmp.width, bmp.height).data;
        if (bmp.width !== 1280 || bmp.height !== 960) return `${bmp.width}x${bmp.height} on the screen`;
        let bad = 0;
        for (let y = 0; y < 480; y++)
          for (let x = 0; x < 640; x++)
            for (let k = 0; k < 4; k++) {
              const at = ((2 * y + (k >> 1)) * 1280 + 2 * x + (k & 1)) * 4, want = (y * 640 + x) * 4;
              if (big[at] !== shot[want] || big[at + 1] !== shot[want + 1] || big[at + 2] !== shot[want + 2]) bad++;
            }
        return bad;
      }, png);
      check(blocks === 0, `the frame is shown in crisp 2x2 blocks (${blocks} screen pixels differ)`);
      // The title plays no music: it is shown before the soundfont is asked for.
      const times = await page.evaluate(() => ({
        frame: morivel.firstFrameAt, asked: morivel.soundFontAskedAt,
        fetched: performance.getEntriesByType("resource").filter((r) => /TimGM6mb\.sf2$/.test(r.name))
          .map((r) => r.startTime),
      }));
      check(times.frame !== null && times.asked === null && times.fetched.length === 0,
            `the title is shown before any byte of the soundfont is fetched (${JSON.stringify(times)})`);
    }
    peak = Math.max(peak, await peakWithin(page, 2000));
    check((await page.evaluate(() => morivel.audioState())) === "running", "the audio runs after a key");
    check(peak >= 0.01, `the audio graph sounds after a key (peak ${peak.toFixed(4)})`);
    const musicPeak = await page.evaluate(() => morivel.musicPeak());
    check(sawMusic && musicPeak > 300, `the music plays, rendered from the soundfont (peak ${musicPeak})`);
    const asked = await page.evaluate(() => morivel.soundFontAskedAt);
    check(asked !== null && asked > enterAt, `the soundfont is fetched when the music first plays (${asked} ms, ` +
                                             `the first key at ${enterAt})`);

    // Thirty seconds at rest in a scene with its music: the sound queued
    // ahead stays short, and a key is heard at once (the analyser on the
    // output rises above the music within 100 ms of the key).
    const memBefore = rendererMb(profile);
    await sleep(30000);
    const queued = await page.evaluate(() => morivel.audioQueued());
    check(queued >= 0 && queued < 0.2, `after 30 s of play ${queued.toFixed(3)} s of sound are queued ahead`);
    await page.waitForFunction(() => morivel.peak() < 0.1, { timeout: 10000 }).catch(() => {});
    await page.evaluate(() => {
      window.heardAt = null;
      const poll = () => {
        if (morivel.lastKeyAt !== null && morivel.peak() > 0.2) window.heardAt = performance.now();
        else setTimeout(poll, 1);
      };
      morivel.lastKeyAt = null;
      poll();
    });
    await page.keyboard.press(" ");
    await page.waitForFunction(() => window.heardAt !== null, { timeout: 5000 }).catch(() => {});
    const latency = await page.evaluate(() => window.heardAt && window.heardAt - morivel.lastKeyAt);
    check(latency !== null && latency < 100, `a Space after 30 s of play is heard ${latency && latency.toFixed(0)} ms ` +
                                             "after the key");
    const memAfter = rendererMb(profile);
    console.log(`# the renderer: ${memBefore} MB before the 30 s, ${memAfter} MB after`);

    // Backspace quits the game and leaves the page where it is.
    const at = page.url();
    await page.keyboard.press("Backspace");
    await page.waitForFunction(() => !morivel.playing, { timeout: 10000 }).catch(() => {});
    check((await page.evaluate(() => morivel.exitCode)) === 0 && page.url() === at,
          "Backspace ends the game with status 0 and the page stays");
    // A zip as a Korean system makes it: CP949 names, other case, a top folder.
    await page.evaluate((b64) => morivel.playZip(Uint8Array.from(atob(b64), (c) => c.charCodeAt(0)), "zip"),
                        koreanZip().toString("base64"));
    await page.waitForFunction(() => morivel.playing, { timeout: 10000 });
    // (the title is not compared: the text position stays from the last
    // game until a document is read, as it does on the desktop)
    await menuReady(page);
    await page.keyboard.press("Enter");
    await compareAtRest(page, "first text from a CP949 zip", refs[1]);
    const files = await page.evaluate(() => morivel.storyFiles());
    check(files.length === demoFileCount() && !files.some((f) => /glyphs|outside/.test(f)),
          `the zip's files are all in the story folder, those naming a place outside it skipped (${files.length})`);
    await page.keyboard.press("Backspace");
    await page.waitForFunction(() => !morivel.playing, { timeout: 10000 });

    // A story folder chosen in the page's folder picker.
    await (await page.$("#folder")).uploadFile(path.join(root, "stories", "demo"));
    await page.waitForFunction(() => morivel.playing, { timeout: 10000 });
    await menuReady(page);
    // ... by the button a touch screen shows for the key.
    await page.click('#keys button[data-vk="13"]');
    await compareAtRest(page, "first text from a chosen folder, by the touch button", refs[1]);
    await page.keyboard.press("Backspace");
    await page.waitForFunction(() => !morivel.playing, { timeout: 10000 });

    // A zip dropped on the page.
    await page.evaluate(async () => {
      const zip = await (await fetch("demo.zip")).arrayBuffer();
      const dt = new DataTransfer();
      dt.items.add(new File([zip], "story.zip", { type: "application/zip" }));
      window.dispatchEvent(new DragEvent("drop", { dataTransfer: dt, bubbles: true, cancelable: true }));
    });
    await page.waitForFunction(() => morivel.playing, { timeout: 10000 });
    await menuReady(page);
    await page.keyboard.press("Enter");
    await compareAtRest(page, "first text from a dropped zip", refs[1]);

    // Zips that cannot be played, offered while a game is under way: each is
    // refused at once in a player's words, and the game plays on.
    const before = await page.evaluate(() => morivel.storyFiles().length);
    const refused = [
      { label: "junk.zip", zip: Buffer.alloc(1000, 7), say: /junk\.zip: this zip is damaged/ },
      { label: "clash.zip", zip: makeZip([{ name: "Bmp", data: "x" }, { name: "Bmp/a.bmp", data: "y" }]),
        say: /clash\.zip: this zip is damaged/ },
      { label: "bomb.zip", zip: bombZip(2048), say: /bomb\.zip: this zip is too large to be a story/ },
      { label: "liar.zip", zip: bombZip(2048, 1 << 20), say: /liar\.zip: this zip is damaged/ },
    ];
    for (const r of refused) {
      const got = await offerZip(page, r.zip, r.label);
      check(r.say.test(got.text) && got.ms < 1000 && got.playing,
            `${r.label} is refused in ${got.ms} ms and the game plays on (${got.text})`);
    }
    const mb = rendererMb(profile);
    check(mb > 0 && mb < 500, `the renderer holds ${mb} MB after the bombs`);
    check((await page.evaluate(() => morivel.storyFiles().length)) === before,
          "the story under way keeps its files");
    await page.keyboard.press("Backspace");
    await page.waitForFunction(() => !morivel.playing, { timeout: 10000 });

    // A story that names a picture it lacks: the box is drawn over the frame
    // and names the file; Enter closes it and the game stops in order.
    const broken = koreanZip({ dropKoreanPicture: true });
    await page.evaluate((b64) => morivel.playZip(Uint8Array.from(atob(b64), (c) => c.charCodeAt(0)), "broken"),
                        broken.toString("base64"));
    await page.waitForFunction(() => morivel.playing, { timeout: 10000 });
    await menuReady(page);
    const nErrors = errors.length;
    await page.keyboard.press("Enter");
    await page.waitForFunction(() => morivel.box, { timeout: 15000 }).catch(() => {});
    const box = await page.evaluate(() => {
      const c = document.getElementById("screen").getContext("2d");
      return { box: morivel.box, bar: [...c.getImageData(575, 178, 1, 1).data.slice(0, 3)] };
    });
    check(box.box && /장면\.bmp/.test(box.box.text) && box.box.caption === "에러 발생",
          `a missing picture opens the error box naming it (${JSON.stringify(box.box)})`);
    check(JSON.stringify(box.bar) === "[8,36,107]", `the box is drawn on the canvas (title bar ${box.bar})`);
    await page.keyboard.press("Enter");
    await page.waitForFunction(() => !morivel.box, { timeout: 5000 }).catch(() => {});
    await page.waitForFunction(() => !morivel.playing, { timeout: 5000 }).catch(() => {});
    const after = await page.evaluate(() => ({ box: morivel.box, playing: morivel.playing, code: morivel.exitCode }));
    check(!after.box && !after.playing && after.code === 1,
          `Enter closes the box and the game stops with status 1 as on the desktop (${JSON.stringify(after)})`);
    errors.splice(nErrors); // the story's own error, printed as on the desktop

    // With no game under way a refused zip leaves the page ready for the next.
    const junk = await offerZip(page, Buffer.alloc(1000, 7), "junk.zip");
    check(/junk\.zip: this zip is damaged/.test(junk.text) && !junk.playing, `a file that is no zip is reported (${junk.text})`);
    await page.evaluate(() => document.getElementById("demo").click());
    await page.waitForFunction(() => morivel.playing, { timeout: 10000 }).catch(() => {});
    check(await page.evaluate(() => morivel.playing), "the demo plays after it");

    check(errors.length === 0, `no errors on the page${errors.length ? ": " + errors.join(" | ") : ""}`);

    await gestures(launch, url);
    await savesKept(launch, url, tmp);
    await playerKeys(browser, url);
    await saveReloadLoad(launch, url, tmp);
    await phone(browser, url);
    await otherRateLateSoundfont(browser, url, refs);
    await cutGlyphs(browser, url);
    await selfVoicing(browser, url);
  } finally {
    await browser.close();
    server.close();
    fs.rmSync(tmp, { recursive: true, force: true });
  }
  if (failures.length) {
    console.log(`${failures.length} failed`);
    process.exit(1);
  }
  console.log("browser test passed");
}

// Escape as the first key gives the page no right to sound: the page says
// how sound starts, and the next key that does give it starts the sound.
// The page is read through bare DevTools calls: puppeteer's own evaluate
// counts as a gesture. (A browser of its own: one where the site has
// already played sound for a while lets it sound without a gesture.)
async function gestures(launch, url) {
  const browser = await launch("gestures");
  const p = await browser.newPage();
  const cdp = await p.createCDPSession();
  const read = async (expr) =>
    (await cdp.send("Runtime.evaluate", { expression: expr, returnByValue: true, awaitPromise: true })).result.value;
  const until = async (expr, ms) => {
    for (const end = Date.now() + ms; Date.now() < end; await sleep(50)) if (await read(expr)) return true;
    return false;
  };
  const MENU_READY = "(() => { const st = window.morivel && morivel.playing && morivel.state(); " +
                     "return !!st && st.uKeyStatus === 'KS_MENU' && !st.bMenuAnimateOn; })()";
  const SOUND = "({ state: morivel.audioState(), active: navigator.userActivation.hasBeenActive, " +
                "note: document.getElementById('sound').hidden ? null : document.getElementById('sound').textContent })";
  await p.goto(`${url}?play=demo`);
  await until(MENU_READY, 30000);
  const before = await read(SOUND);
  check(before.note === "sound starts with your first click or key" && !before.active,
        `before any key the page says how sound starts (${JSON.stringify(before)})`);
  await p.keyboard.press("Escape"); // the menu slides out, and in again
  await sleep(300);
  await p.keyboard.press("Escape");
  await until(MENU_READY, 15000);
  const afterEscape = await read(SOUND);
  check(afterEscape.state !== "running" && afterEscape.note !== null && !afterEscape.active,
        `after Escape alone the sound waits and the page says so (${JSON.stringify(afterEscape)})`);
  await p.keyboard.press("Enter");
  let peak = 0;
  for (const end = Date.now() + 3000; Date.now() < end && peak < 0.01; await sleep(50))
    peak = Math.max(peak, await read("morivel.peak()"));
  const afterEnter = await read(SOUND);
  check(afterEnter.state === "running" && afterEnter.note === null && peak >= 0.01,
        `Enter after Escape starts the sound (${JSON.stringify(afterEnter)}, peak ${peak.toFixed(4)})`);
  await browser.close();
}

// --- the player's saves and settings in the page's storage ---
const DATA = "/home/web_user/.local/share/morivel";
const CONFIG = "/home/web_user/.config/morivel";

// The files of the data folder (or another), path → content in base64.
const folderOf = (p, dir = DATA) => p.evaluate((dir) => {
  const FS = morivel.fs(), out = {};
  const walk = (rel) => {
    if (!FS.analyzePath(dir + rel).exists) return;
    for (const name of FS.readdir(dir + rel)) {
      if (name === "." || name === "..") continue;
      const at = dir + rel + "/" + name;
      if (FS.isDir(FS.stat(at).mode)) walk(rel + "/" + name);
      else out[(rel + "/" + name).slice(1)] = btoa(String.fromCharCode(...FS.readFile(at)));
    }
  };
  walk("");
  return out;
}, dir);
const sameFolder = (a, b) => JSON.stringify(Object.entries(a).sort()) === JSON.stringify(Object.entries(b).sort());
const opened = (p) => p.waitForFunction(() => window.morivel && (morivel.ready || morivel.error), { timeout: 30000 });
const startPage = async (p, url) => {
  await p.goto(url);
  await opened(p);
};
// A zip chosen in the page's "upload saves"; resolves with the status line
// once it names the file.
async function uploadSaves(p, file) {
  const label = path.basename(file);
  await p.evaluate(() => { document.getElementById("status").textContent = ""; });
  await (await p.$("#savesin")).uploadFile(file);
  await p.waitForFunction((l) => document.getElementById("status").textContent.startsWith(l + ":"),
                          { timeout: 10000 }, label).catch(() => {});
  return p.evaluate(() => document.getElementById("status").textContent);
}

// Files the engine writes into its folders (a temporary renamed into place,
// a file written whole, one removed) outlast a reload; "download saves"
// gives a zip the desktop's unzip puts in place; "upload saves" of it in a
// fresh profile puts the same files there, and zips that are hostile or too
// large are refused and write nothing; a storage that fails is said and the
// game plays on.
async function savesKept(launch, url, tmp) {
  const first = await launch("saves-a");
  const p = await first.newPage();
  await startPage(p, `${url}?play=demo`);
  await p.waitForFunction(() => morivel.playing, { timeout: 10000 });
  const took = await p.evaluate(async (DATA, CONFIG) => {
    const FS = morivel.fs();
    const story = DATA + "/stories/0123456789abcdef";
    FS.mkdirTree(story);
    FS.writeFile(story + "/slot1.sav", "removed before the reload");
    FS.writeFile(story + "/.slot0.sav.tmp", "morivel save 1\nscene=scene1.st\n");
    FS.rename(story + "/.slot0.sav.tmp", story + "/slot0.sav");
    FS.writeFile(story + "/slot0.bmp", Uint8Array.from({ length: 5000 }, (_, i) => i * 31));
    FS.writeFile(CONFIG + "/settings.ini", "[sound]\nmute=1\n");
    FS.unlink(story + "/slot1.sav");
    const t0 = performance.now();
    await morivel.storageIdle();
    return performance.now() - t0;
  }, DATA, CONFIG);
  console.log(`# the page's storage holds the files ${took.toFixed(1)} ms after they are written`);
  const written = await folderOf(p);
  await p.reload();
  await opened(p);
  const kept = await folderOf(p), settings = await folderOf(p, CONFIG);
  check(sameFolder(kept, written) && Object.keys(kept).length === 2 &&
        settings["settings.ini"] === btoa("[sound]\nmute=1\n"),
        `the data and settings folders outlast a reload, the file removed stays removed (${Object.keys(kept)}, ` +
        `${Object.keys(settings)})`);

  // Download: one zip named after the story, in the desktop's layout.
  const downloads = path.join(tmp, "downloads");
  const cdp = await p.createCDPSession();
  await cdp.send("Browser.setDownloadBehavior", { behavior: "allow", downloadPath: downloads });
  await p.click("#savesout");
  const zip = path.join(downloads, "Demo-saves.zip");
  for (const end = Date.now() + 10000; !fs.existsSync(zip) && Date.now() < end;) await sleep(50);
  const desktop = path.join(tmp, "desktop-home", ".local", "share", "morivel");
  fs.mkdirSync(desktop, { recursive: true });
  let unzipped = {};
  if (fs.existsSync(zip)) {
    execFileSync("unzip", ["-q", zip, "-d", desktop]);
    const walk = (rel) => {
      for (const name of fs.readdirSync(path.join(desktop, rel))) {
        const r = rel ? rel + "/" + name : name;
        if (fs.statSync(path.join(desktop, r)).isDirectory()) walk(r);
        else unzipped[r] = fs.readFileSync(path.join(desktop, r)).toString("base64");
      }
    };
    walk("");
  }
  check(sameFolder(unzipped, written), `"download saves" gives Demo-saves.zip, which unzips into ` +
                                       `~/.local/share/morivel/ as the same files (${Object.keys(unzipped)})`);
  await first.close();

  // Upload into a fresh profile, which keeps them too.
  const second = await launch("saves-b");
  const q = await second.newPage();
  await startPage(q, url);
  const said = await uploadSaves(q, zip);
  const placed = await folderOf(q);
  check(/^Demo-saves\.zip: 2 saved files put in place/.test(said) && sameFolder(placed, written),
        `"upload saves" in a fresh profile puts the same files in place (${said})`);
  await q.reload();
  await opened(q);
  check(sameFolder(await folderOf(q), written), "the uploaded saves outlast a reload");

  // Hostile and oversized zips: refused in the player's words, nothing written.
  const hostile = [
    { file: "climb.zip", zip: makeZip([{ name: "stories/0123456789abcdef/slot2.sav", data: "x" },
                                       { name: "../x.sav", data: "x" }]),
      say: /climb\.zip: this zip holds files that are not saves/ },
    { file: "absolute.zip", zip: makeZip([{ name: "/home/web_user/stories/0123456789abcdef/slot2.sav", data: "x" }]),
      say: /absolute\.zip: this zip holds files that are not saves/ },
    { file: "huge.zip", zip: bombZip(2048), say: /huge\.zip: this zip is too large to be saves/ },
  ];
  for (const h of hostile) {
    fs.writeFileSync(path.join(tmp, h.file), h.zip);
    const line = await uploadSaves(q, path.join(tmp, h.file));
    const after = await folderOf(q);
    check(h.say.test(line) && sameFolder(after, written), `${h.file} is refused and writes nothing (${line})`);
  }
  const outside = Object.keys(await folderOf(q, "/home/web_user"))
    .filter((f) => !f.startsWith(".local/share/morivel/"));
  check(outside.length === 0, `nothing is written outside the data folder (${outside})`);

  // A storage that is full, or closed to the page: said on the page, and
  // the game plays on.
  // (A context of its own: the quota given holds only for storage not yet opened.)
  const full = await (await second.createBrowserContext()).newPage();
  await startPage(full, `${url}?play=demo`);
  await (await full.createCDPSession()).send("Storage.overrideQuotaForOrigin",
                                              { origin: url.replace(/\/$/, ""), quotaSize: 1000 });
  await full.evaluate(async (DATA) => {
    morivel.fs().writeFile(DATA + "/big.bmp", new Uint8Array(100000));
    await morivel.storageIdle();
  }, DATA);
  await failedStorage(full, /storage for this page is full/, "a full storage");
  const closed = await second.newPage();
  await closed.evaluateOnNewDocument(() => {
    IDBFactory.prototype.open = () => { throw new DOMException("denied", "SecurityError"); };
  });
  await startPage(closed, `${url}?play=demo`);
  await failedStorage(closed, /closed to the page, as in a private window/, "a storage closed to the page");
  await second.close();
}

// The note a failed storage shows, and a game that goes on: Enter on the
// title's menu starts the story.
async function failedStorage(p, words, what) {
  await menuReady(p).catch(() => {});
  await p.keyboard.press("Enter");
  await p.waitForFunction(() => morivel.state().uKeyStatus !== "KS_MENU", { timeout: 10000 }).catch(() => {});
  const seen = await p.evaluate(() => ({ note: document.getElementById("kept").hidden ? null :
                                           document.getElementById("kept").textContent,
                                         playing: morivel.playing, keys: morivel.state().uKeyStatus }));
  check(words.test(seen.note) && seen.playing && seen.keys !== "KS_MENU",
        `${what} is said on the page and the game plays on (${JSON.stringify(seen)})`);
}

// The trace's lines for the player's actions and the game's keys, in order.
const traced = (trace) => (trace || "").trim().split("\n").filter(Boolean).map((l) => JSON.parse(l))
  .filter((l) => "player" in l || "key" in l).map((l) => ("key" in l ? `key ${l.key}` :
    `${l.player} ${JSON.stringify(Object.fromEntries(Object.entries(l).filter(([k]) => k !== "player")))}`));
// Waits for the game at rest on a piece of text.
const atText = (p) => p.waitForFunction(() => {
  const st = morivel.state();
  return st.uKeyStatus === "KS_PLAYING" && st.bTextStop === 1 && !st.bKeyLockOn;
}, { timeout: 15000 });

// The player's keys reach the engine from the keyboard, and the mouse's
// wheel and buttons too, and the browser acts on none of them (F5 does not
// reload, Tab does not move the focus, F1 opens no help, the right button
// no menu): the engine's trace records each action of the player's layer.
// (A context of its own, so that no piece is seen before: skip stops by
// itself at a piece never seen.) Ctrl held skips until it is let go: where
// the pieces ahead are seen, its release stops the skip before any Space.
async function playerKeys(browser, url) {
  const context = await browser.createBrowserContext();
  const p = await context.newPage();
  await p.goto(`${url}?play=demo&trace`);
  await menuReady(p);
  await p.keyboard.press("Enter");
  await atText(p);
  await p.evaluate(() => { window.stayed = true; document.getElementById("screen").focus(); });
  const press = async (...keys) => { for (const k of keys) await p.keyboard.press(k); };
  await press("Tab");
  await sleep(300);
  await p.keyboard.down("Control");
  await sleep(100);
  await p.keyboard.up("Control");
  await press("F5");
  for (let i = 0; i < 3; i++) {
    await press(" ");
    await sleep(200);
    await atText(p);
  }
  await press("F9");
  await atText(p);
  await p.evaluate(() => {
    for (const type of ["keydown", "keyup"]) dispatchEvent(new KeyboardEvent(type, { key: "Control", ctrlKey: true }));
  });
  await sleep(300);
  await press("F2", "Delete", "Escape", "F1", "Escape", "PageUp", "PageDown", "KeyA", "KeyA", "KeyM", "KeyM");
  const still = await p.evaluate(() => window.stayed === true && document.activeElement.id === "screen");
  // The settings' full screen is the page's.
  const fullScreen = () => p.evaluate(() => !!document.fullscreenElement);
  await press("F1", ...Array(8).fill("ArrowDown"), "ArrowRight");
  await p.waitForFunction(() => !!document.fullscreenElement, { timeout: 5000 }).catch(() => {});
  const into = await fullScreen();
  await press("ArrowRight");
  await p.waitForFunction(() => !document.fullscreenElement, { timeout: 5000 }).catch(() => {});
  const outOf = !(await fullScreen());
  await press("Escape");
  check(into && outOf, `the settings' full screen puts the page in full screen (${into}) and out of it (${outOf})`);
  // The mouse: the wheel up opens the history and down past its end closes
  // it; the right button opens and closes it, the middle one the settings.
  const box = await (await p.$("#screen")).boundingBox();
  await p.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  await p.mouse.wheel({ deltaY: -100 });
  await sleep(100);
  await p.mouse.wheel({ deltaY: 100 });
  for (const button of ["right", "right", "middle", "middle"]) {
    await sleep(100);
    await p.mouse.click(box.x + box.width / 2, box.y + box.height / 2, { button });
  }
  await sleep(100);
  await press("Backspace");
  await p.waitForFunction(() => !morivel.playing, { timeout: 10000 }).catch(() => {});
  const got = traced(await p.evaluate(() => morivel.trace()));
  const want = ["key VK_RETURN", 'skip {"on":true}', 'skip {"on":false}', 'skip {"on":true}', 'skip {"on":false}',
                'save {"slot":0}', "key VK_SPACE", "key VK_SPACE", "key VK_SPACE", 'load {"slot":0}',
                'skip {"on":true}', 'skip {"on":false}', 'saves {"open":true}', 'delete {"slot":0}',
                'saves {"open":false}', 'settings {"open":true}', 'settings {"open":false}', 'history {"open":true}',
                'history {"open":false}', 'auto {"on":true}', 'auto {"on":false}', 'mute {"on":true}',
                'mute {"on":false}', 'settings {"open":true}', 'set {"name":"전체 화면","value":"켜짐"}',
                'set {"name":"전체 화면","value":"꺼짐"}', 'settings {"open":false}', 'history {"open":true}',
                'history {"open":false}', 'history {"open":true}', 'history {"open":false}', 'settings {"open":true}',
                'settings {"open":false}', "key VK_BACK"];
  check(still && JSON.stringify(got) === JSON.stringify(want),
        `the player's keys reach the engine and not the browser (${got.join(", ")}; the page stayed and kept ` +
        `the focus: ${still})`);
  await context.close();
}

// A game's place: its state line but the clock and the wait cursor's frame.
const placeOf = (st) => {
  const { time_ms, nWaitFrame, ...rest } = st;
  return JSON.stringify(rest);
};
// Waits until the game's place is `want`; returns the place it is at.
async function reaches(p, want) {
  await p.waitForFunction((w) => {
    const { time_ms, nWaitFrame, ...rest } = morivel.state();
    return JSON.stringify(rest) === w;
  }, { timeout: 15000 }, want).catch(() => {});
  return placeOf(await p.evaluate(() => morivel.state()));
}

// End to end: F5 on the page, a reload, and F9 lands where F5 was; the
// saves downloaded there and uploaded into another profile load there too.
async function saveReloadLoad(launch, url, tmp) {
  const first = await launch("e2e-a");
  const p = await first.newPage();
  await p.goto(`${url}?play=demo`);
  await menuReady(p);
  await p.keyboard.press("Enter");
  await atText(p);
  for (let i = 0; i < 2; i++) {
    await p.keyboard.press(" ");
    await sleep(200);
    await atText(p);
  }
  const saved = placeOf(await p.evaluate(() => morivel.state()));
  await p.keyboard.press("F5");
  // The reload comes as soon as the quick save is written and in the storage.
  await p.waitForFunction(() => pageStorage.dataFiles().some((f) => /\/slot0\.sav$/.test(f.path)),
                          { timeout: 5000 }).catch(() => {});
  await p.evaluate(() => morivel.storageIdle());
  await p.reload();
  await menuReady(p);
  await p.keyboard.press("Enter"); // the story from its start, then the quick save
  await atText(p);
  const before = placeOf(await p.evaluate(() => morivel.state()));
  await p.keyboard.press("F9");
  const loaded = await reaches(p, saved);
  check(before !== saved && loaded === saved, `F5, a reload, then F9 lands on the place of F5 (${loaded})`);

  const downloads = path.join(tmp, "e2e-downloads");
  await (await p.createCDPSession()).send("Browser.setDownloadBehavior",
                                           { behavior: "allow", downloadPath: downloads });
  await p.click("#savesout");
  const zip = path.join(downloads, "Demo-saves.zip");
  for (const end = Date.now() + 10000; !fs.existsSync(zip) && Date.now() < end;) await sleep(50);
  await first.close();

  const second = await launch("e2e-b");
  const q = await second.newPage();
  await q.goto(`${url}?play=demo`);
  await menuReady(q);
  const said = fs.existsSync(zip) ? await uploadSaves(q, zip) : "no download";
  await q.keyboard.press("Enter");
  await atText(q);
  await q.keyboard.press("F9");
  const there = await reaches(q, saved);
  check(there === saved, `the saves downloaded there and uploaded in another profile load there (${said})`);
  await second.close();
}

// On a phone: the picture scaled down to the screen, the touch keys under
// it (over it in landscape: beside), nothing past the edges; a tap on a key
// button plays on.
async function phone(browser, url) {
  const context = await browser.createBrowserContext(); // no piece seen: skip stops by itself
  const p = await context.newPage();
  await p.emulate({ viewport: { width: 390, height: 844, isMobile: true, hasTouch: true, deviceScaleFactor: 3 },
                    userAgent: "Mozilla/5.0 (Linux; Android 14) Mobile" });
  await p.goto(`${url}?play=demo&trace`);
  await p.waitForFunction(() => window.morivel && morivel.playing, { timeout: 30000 });
  const fits = () => p.evaluate(() => {
    const inside = (r) => r.left >= 0 && r.top >= 0 && r.right <= innerWidth + 0.5 && r.bottom <= innerHeight + 0.5;
    const canvas = document.getElementById("screen").getBoundingClientRect();
    const keys = [...document.querySelectorAll("#keys button")].map((b) => b.getBoundingClientRect());
    return { w: innerWidth, h: innerHeight, canvas: [canvas.left, canvas.top, canvas.width, canvas.height].map(Math.round),
             inside: inside(canvas) && keys.every(inside), under: keys.every((k) => k.top >= canvas.bottom - 0.5),
             beside: keys.every((k) => k.left >= canvas.right - 0.5), keysShown: keys.every((k) => k.width > 0),
             scrollsSideways: document.documentElement.scrollWidth > innerWidth };
  });
  const portrait = await fits();
  check(portrait.inside && portrait.under && portrait.keysShown && !portrait.scrollsSideways &&
        portrait.canvas[2] >= 380 && Math.abs(portrait.canvas[2] * 3 - portrait.canvas[3] * 4) <= 4,
        `at 390x844 the picture and the keys under it fit the screen (${JSON.stringify(portrait)})`);
  await menuReady(p);
  await p.tap('#keys button[data-vk="13"]');
  await p.waitForFunction(() => morivel.state().uKeyStatus !== "KS_MENU", { timeout: 10000 }).catch(() => {});
  await p.waitForFunction(() => morivel.state().bTextStop === 1, { timeout: 10000 }).catch(() => {});
  const before = await p.evaluate(() => morivel.state().nTextPos);
  await p.tap('#keys button[data-vk="32"]');
  await p.waitForFunction((n) => morivel.state().nTextPos !== n, { timeout: 5000 }, before).catch(() => {});
  const moved = await p.evaluate(() => morivel.state().nTextPos);
  check(moved !== before, `a tap on the Space button goes on (text position ${before} → ${moved})`);
  await p.setViewport({ width: 844, height: 390, isMobile: true, hasTouch: true, deviceScaleFactor: 3 });
  await sleep(300);
  const landscape = await fits();
  check(landscape.inside && landscape.beside && !landscape.scrollsSideways,
        `at 844x390 the picture and the keys beside it fit the screen (${JSON.stringify(landscape)})`);
  // The player's buttons send their keys as the keyboard does (Esc closes
  // the screens they open).
  const labels = await p.$$eval("#keys .player button", (bs) => bs.map((b) => b.textContent));
  await atText(p).catch(() => {});
  const taps = ["History", "Esc", "Skip", 300, "Auto", "Auto", "Save", "Load", "Saves", "Esc", "Settings", "Esc",
                "Mute", "Mute"];
  for (const t of taps)
    if (typeof t === "number") await sleep(t); // skip stops at a piece never seen
    else await (await p.evaluateHandle((t) => [...document.querySelectorAll("#keys button")]
      .find((b) => b.textContent === t), t)).tap();
  await atText(p).catch(() => {});
  await p.tap('#keys button[data-vk="8"]');
  await p.waitForFunction(() => !morivel.playing, { timeout: 10000 }).catch(() => {});
  const got = traced(await p.evaluate(() => morivel.trace())).filter((l) => !/^key VK_(RETURN|SPACE)/.test(l));
  const want = ['history {"open":true}', 'history {"open":false}', 'skip {"on":true}', 'skip {"on":false}',
                'auto {"on":true}', 'auto {"on":false}', 'save {"slot":0}', 'load {"slot":0}', 'saves {"open":true}',
                'saves {"open":false}', 'settings {"open":true}', 'settings {"open":false}', 'mute {"on":true}',
                'mute {"on":false}', "key VK_BACK"];
  check(labels.length === 8 && JSON.stringify(got) === JSON.stringify(want),
        `a tap on each of the player's buttons (${labels}) does its action (${got.join(", ")})`);
  await context.close();
}

// A browser that plays its audio at another rate than it was asked for,
// with FluidSynth's module and the soundfont both coming late (the first
// music then waits for the module, and plays unheard until the soundfont
// is in): the worklet resamples, the game is heard and drawn as on the
// desktop, and the music sounds once the soundfont is in.
async function otherRateLateSoundfont(browser, url, refs) {
  const other = await browser.newPage();
  await other.evaluateOnNewDocument(() => {
    const Real = window.AudioContext;
    window.AudioContext = class extends Real {
      constructor(o) { super({ ...o, sampleRate: 48000 }); }
    };
  });
  await other.setRequestInterception(true);
  other.on("request", (r) => {
    if (r.url().endsWith("/TimGM6mb.sf2")) setTimeout(() => r.continue(), 2500);
    else if (r.url().endsWith("/libfluidsynth.js")) setTimeout(() => r.continue(), 3000);
    else r.continue();
  });
  await other.goto(`${url}?play=demo`);
  await other.waitForFunction(() => window.morivel && morivel.playing, { timeout: 30000 });
  await installCompare(other);
  await menuReady(other);
  const first = await other.evaluate(() => ({
    frame: morivel.firstFrameAt,
    fluid: performance.getEntriesByType("resource").filter((r) => /libfluidsynth\.js$/.test(r.name))
      .map((r) => Math.round(r.responseEnd)),
  }));
  check(first.frame !== null && first.fluid.every((t) => t > first.frame),
        `the title is shown before FluidSynth's module is in (${JSON.stringify(first)})`);
  await other.keyboard.press("Enter");
  const otherPeak = await peakWithin(other, 6000);
  const rate = await other.evaluate(() => morivel.audioRate());
  check(rate === 48000 && otherPeak >= 0.01, `audio at ${rate} Hz sounds (peak ${otherPeak.toFixed(4)})`);
  check((await other.evaluate(() => morivel.musicPeak())) === 0, "no music sounds before its soundfont is in");
  await compareAtRest(other, "first text, its soundfont late", refs[1]);
  await other.waitForFunction(() => morivel.musicPeak() > 300, { timeout: 10000 }).catch(() => {});
  const musicPeak = await other.evaluate(() => morivel.musicPeak());
  check(musicPeak > 300, `the music sounds once its soundfont is in (peak ${musicPeak})`);
  await other.close();
}

// A damaged glyph file (cut short in transit) stops the game with the
// file and the byte where it breaks.
async function cutGlyphs(browser, url) {
  const cut = await browser.newPage();
  const said = [];
  cut.on("console", (m) => said.push(m.text()));
  await cut.setRequestInterception(true);
  cut.on("request", (r) => {
    if (!r.url().endsWith("/glyphs.bin.gz")) return r.continue();
    const whole = zlib.gunzipSync(fs.readFileSync(path.join(site, "glyphs.bin.gz")));
    r.respond({ status: 200, contentType: "application/octet-stream", body: zlib.gzipSync(whole.subarray(0, 5000)) });
  });
  await cut.goto(`${url}?play=demo`);
  await cut.waitForFunction(() => window.morivel && morivel.exitCode !== null, { timeout: 30000 }).catch(() => {});
  check((await cut.evaluate(() => morivel.exitCode)) === 1 &&
        said.some((t) => /glyphs\.bin:5000: the file ends early/.test(t)),
        `a cut glyph file stops the game naming the file and the place (${said.filter((t) => /glyph/.test(t))})`);
  await cut.close();
}

// Self-voicing: V fetches the synthesiser (not before), and the mixer's
// output sounds while a piece is spoken, after the music has ended, where
// the game alone would be silent. The story is the reference one, whose
// first music is short and whose first pieces have no voice waves.
async function selfVoicing(browser, url) {
  const p = await browser.newPage();
  const fetched = [];
  p.on("request", (r) => { if (/espeak-ng/.test(r.url())) fetched.push(r.url()); });
  await p.goto(`${url}?play=demo`);
  await p.waitForFunction(() => window.morivel && morivel.playing, { timeout: 30000 });
  const story = folderFiles(path.join(root, "tests", "reference", "story"))
    .map((e) => ({ name: Buffer.from("story/" + e.rel), data: e.data }));
  await p.evaluate((b64) => morivel.playZip(Uint8Array.from(atob(b64), (c) => c.charCodeAt(0)), "story"),
                   makeZip(story).toString("base64"));
  await p.waitForFunction(() => morivel.playing, { timeout: 10000 });
  await menuReady(p);
  await p.keyboard.press("Enter");
  await p.waitForFunction(() => morivel.state().bTextStop === 1, { timeout: 10000 }).catch(() => {});
  // The first entry's music ends after a few seconds; then the game is silent.
  await p.waitForFunction(() => morivel.state().music === null, { timeout: 20000 }).catch(() => {});
  await sleep(1000);
  const quiet = await peakWithin(p, 500);
  check(fetched.length === 0, "the synthesiser is not fetched before self-voicing is turned on");
  await p.keyboard.press("v");
  await p.waitForFunction(() => morivel.speaking(), { timeout: 20000 }).catch(() => {});
  check(fetched.some((u) => /espeak-ng\.js$/.test(u)) && fetched.some((u) => /espeak-ng\.data$/.test(u)),
        `V fetches the synthesiser and its Korean data (${fetched.length} requests)`);
  // What V says first ends; then Space goes on to the next piece, spoken.
  await p.waitForFunction(() => !morivel.speaking(), { timeout: 20000 }).catch(() => {});
  await p.keyboard.press(" ");
  await p.waitForFunction(() => morivel.speaking(), { timeout: 5000 }).catch(() => {});
  await sleep(300); // past the key's own sound
  let peak = 0, speaking = false;
  for (const end = Date.now() + 1500; Date.now() < end; await sleep(20)) {
    const now = await p.evaluate(() => ({ speaking: morivel.speaking(), peak: morivel.peak() }));
    if (!now.speaking) continue;
    speaking = true;
    peak = Math.max(peak, now.peak);
  }
  check(speaking && quiet < 0.01 && peak >= 0.05,
        `a piece is heard while it is spoken (peak ${peak.toFixed(4)}, ${quiet.toFixed(4)} before)`);
  await p.close();
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
