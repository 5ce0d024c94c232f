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
import puppeteer from "puppeteer-core";
import { serve } from "./serve.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.resolve(here, "..");
const site = path.join(root, "build-web", "site");
const binary = path.resolve(process.argv[2] || path.join(root, "build", "morivel"));
const CHROMIUM = "/usr/bin/chromium";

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

// --- a story zip as a Korean system writes it: names in code page 949
// without the UTF-8 flag, stored, here inside a top folder ---
const CRC = Array.from({ length: 256 }, (_, n) => {
  for (let k = 0; k < 8; k++) n = n & 1 ? 0xedb88320 ^ (n >>> 1) : n >>> 1;
  return n >>> 0;
});
const crc32 = (b) => (b.reduce((c, x) => CRC[(c ^ x) & 255] ^ (c >>> 8), 0xffffffff) ^ 0xffffffff) >>> 0;
const cp949 = (s) => execFileSync("iconv", ["-f", "UTF-8", "-t", "CP949"], { input: s });
function storedZip(entries) {
  const parts = [], central = [];
  let at = 0;
  for (const { name, data } of entries) {
    const crc = crc32(data);
    const head = Buffer.alloc(30);
    head.writeUInt32LE(0x04034b50, 0);
    head.writeUInt16LE(10, 4);
    head.writeUInt32LE(crc, 14);
    head.writeUInt32LE(data.length, 18);
    head.writeUInt32LE(data.length, 22);
    head.writeUInt16LE(name.length, 26);
    const dir = Buffer.alloc(46);
    dir.writeUInt32LE(0x02014b50, 0);
    dir.writeUInt16LE(20, 4);
    dir.writeUInt16LE(10, 6);
    dir.writeUInt32LE(crc, 16);
    dir.writeUInt32LE(data.length, 20);
    dir.writeUInt32LE(data.length, 24);
    dir.writeUInt16LE(name.length, 28);
    dir.writeUInt32LE(at, 42);
    parts.push(head, name, data);
    central.push(dir, name);
    at += 30 + name.length + data.length;
  }
  const cd = Buffer.concat(central);
  const end = Buffer.alloc(22);
  end.writeUInt32LE(0x06054b50, 0);
  end.writeUInt16LE(entries.length, 8);
  end.writeUInt16LE(entries.length, 10);
  end.writeUInt32LE(cd.length, 12);
  end.writeUInt32LE(at, 16);
  return Buffer.concat([...parts, cd, end]);
}
// The demo with every name in capitals, inside a Korean-named folder, and
// its first picture under a Korean name that its sprite file names.
function koreanZip({ dropKoreanPicture = false } = {}) {
  const demo = path.join(root, "stories", "demo");
  const entries = [];
  const walk = (rel) => {
    for (const name of fs.readdirSync(path.join(demo, rel))) {
      const r = rel ? rel + "/" + name : name;
      if (fs.statSync(path.join(demo, r)).isDirectory()) walk(r);
      else entries.push({ rel: r, data: fs.readFileSync(path.join(demo, r)) });
    }
  };
  walk("");
  const out = [];
  for (const e of entries) {
    let data = e.data;
    if (e.rel === "SprInfo/s1.st") {
      if (!data.includes(".\\Bmp\\scene1.bmp")) throw new Error("the demo's first sprite file changed");
      data = Buffer.from(data.toString("latin1").replace(".\\Bmp\\scene1.bmp",
                                                         cp949(".\\Bmp\\장면.bmp").toString("latin1")), "latin1");
    }
    const name = e.rel === "Bmp/scene1.bmp" ? Buffer.concat([cp949("BMP/장면.bmp")]) : Buffer.from(e.rel.toUpperCase());
    if (!(dropKoreanPicture && e.rel === "Bmp/scene1.bmp")) out.push({ name: Buffer.concat([cp949("이야기/"), name]), data });
  }
  // Names that point outside the story folder, which must not be written.
  out.push({ name: Buffer.from("이야기/../../morivel/glyphs.bin"), data: Buffer.from("not glyphs") });
  out.push({ name: Buffer.from("/outside.st"), data: Buffer.from("x") });
  return storedZip(out);
}

async function main() {
  const tmp = fs.mkdtempSync(path.join(os.tmpdir(), "morivel-web-"));
  const refs = reference(tmp);
  const server = await serve(site);
  const args = ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
                "--disable-component-update", "--disable-sync", "--autoplay-policy=no-user-gesture-required"];
  if (process.getuid?.() === 0) args.push("--no-sandbox"); // Chromium's sandbox refuses to run as root
  const browser = await puppeteer.launch({ executablePath: CHROMIUM, userDataDir: path.join(tmp, "profile"), args });
  try {
    const page = await browser.newPage();
    const errors = [];
    page.on("pageerror", (e) => errors.push(e.message));
    page.on("console", (m) => { if (m.type() === "error" && !/favicon/.test(m.text())) errors.push(m.text()); });
    await page.setViewport({ width: 1300, height: 1120 }); // room for 2x with the page's bars
    await page.goto(`http://127.0.0.1:${server.address().port}/?play=demo`);
    await page.waitForFunction(() => window.morivel && (morivel.playing || morivel.error), { timeout: 60000 });
    check(!(await page.evaluate(() => morivel.error)), "the page starts the demo");

    // Compares the canvas with a PNG in the page itself: both decoded by the browser.
    await page.evaluate(() => {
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
    const scale = await page.evaluate(() => document.getElementById("screen").getBoundingClientRect().width / 640);
    check(scale === 2, `the canvas is shown at a whole-number scale (${scale})`);

    let peak = 0, sawMusic = false;
    // Waits for a frame whose state the reference has at this stop, held for
    // a while (a state can be reached before the picture has finished fading
    // in), then compares the canvas with the reference's shot of that state.
    // The state and the canvas are read in one go, between two ticks.
    async function compareAtRest(name, ref) {
      let match = null, seen = null, settled = 0, lastTime = Date.now();
      const until = Date.now() + 15000;
      while (!(match && settled > SETTLE_MS) && Date.now() < until) {
        await sleep(40);
        peak = Math.max(peak, await page.evaluate(() => morivel.peak()));
        seen = await page.evaluate(() => {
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
        return;
      }
      const d = await page.evaluate((b64) => window.compareWith(b64), match);
      if (d.n && process.env.MORIVEL_WEB_KEEP)
        fs.writeFileSync(path.join(process.env.MORIVEL_WEB_KEEP, `${name}-want.png`), Buffer.from(match, "base64"));
      check(d.n === 0, `${name}: the canvas equals the headless shot (${d.n} pixels differ` +
                       (d.first ? `, first at ${d.first}` : "") + ")");
    }
    // Waits until the title's menu takes keys.
    const menuReady = () => page.waitForFunction(() => {
      const st = morivel.state();
      return st.uKeyStatus === "KS_MENU" && !st.bMenuAnimateOn;
    }, { timeout: 15000 });
    for (let i = 0; i < STOPS.length; i++) {
      for (const k of STOPS[i].keys) await page.keyboard.press(k);
      await compareAtRest(STOPS[i].name, refs[i]);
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
    }
    for (let t = 0; t < 40 && peak < 0.01; t++) {
      await sleep(50);
      peak = Math.max(peak, await page.evaluate(() => morivel.peak()));
    }
    check((await page.evaluate(() => morivel.audioState())) === "running", "the audio runs after a key");
    check(peak >= 0.01, `the audio graph sounds after a key (peak ${peak.toFixed(4)})`);
    const musicPeak = await page.evaluate(() => morivel.musicPeak());
    check(sawMusic && musicPeak > 300, `the music plays, rendered from the soundfont (peak ${musicPeak})`);

    // Backspace quits the game and leaves the page where it is.
    const url = page.url();
    await page.keyboard.press("Backspace");
    await page.waitForFunction(() => !morivel.playing, { timeout: 10000 }).catch(() => {});
    check((await page.evaluate(() => morivel.exitCode)) === 0 && page.url() === url,
          "Backspace ends the game with status 0 and the page stays");
    // A zip as a Korean system makes it: CP949 names, other case, a top folder.
    await page.evaluate((b64) => morivel.playZip(Uint8Array.from(atob(b64), (c) => c.charCodeAt(0)), "zip"),
                        koreanZip().toString("base64"));
    await page.waitForFunction(() => morivel.playing, { timeout: 10000 });
    // (the title is not compared: the text position stays from the last
    // game until a document is read, as it does on the desktop)
    await menuReady();
    await page.keyboard.press("Enter");
    await compareAtRest("first text from a CP949 zip", refs[1]);
    const files = await page.evaluate(() => morivel.storyFiles());
    check(files.length === 36 && !files.some((f) => /glyphs|outside/.test(f)),
          `the zip's files are all in the story folder, those naming a place outside it skipped (${files.length})`);
    await page.keyboard.press("Backspace");
    await page.waitForFunction(() => !morivel.playing, { timeout: 10000 });

    // A story folder chosen in the page's folder picker.
    await (await page.$("#folder")).uploadFile(path.join(root, "stories", "demo"));
    await page.waitForFunction(() => morivel.playing, { timeout: 10000 });
    await menuReady();
    // ... by the button a touch screen shows for the key (shown here whatever
    // the browser says of its pointer).
    await page.evaluate(() => { document.getElementById("keys").style.display = "flex"; });
    await page.click('#keys button[data-vk="13"]');
    await compareAtRest("first text from a chosen folder, by the touch button", refs[1]);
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
    await menuReady();
    await page.keyboard.press("Enter");
    await compareAtRest("first text from a dropped zip", refs[1]);

    await page.keyboard.press("Backspace");
    await page.waitForFunction(() => !morivel.playing, { timeout: 10000 });

    // A story that names a picture it lacks: the box is drawn over the frame
    // and names the file; Enter closes it and the game stops in order.
    const broken = koreanZip({ dropKoreanPicture: true });
    await page.evaluate((b64) => morivel.playZip(Uint8Array.from(atob(b64), (c) => c.charCodeAt(0)), "broken"),
                        broken.toString("base64"));
    await page.waitForFunction(() => morivel.playing, { timeout: 10000 });
    await menuReady();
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

    // Something that is no zip: said on the page, and the page plays on.
    await page.evaluate(() => morivel.playZip(new Uint8Array(1000).fill(7), "junk.zip"));
    await sleep(200);
    const junk = await page.evaluate(() => ({ text: document.getElementById("status").textContent, playing: morivel.playing }));
    check(/junk\.zip: cannot read it/.test(junk.text) && !junk.playing, `a file that is no zip is reported (${junk.text})`);

    check(errors.length === 0, `no errors on the page${errors.length ? ": " + errors.join(" | ") : ""}`);

    // A damaged glyph file (cut short in transit) stops the game with the
    // file and the byte where it breaks.
    const cut = await browser.newPage();
    const said = [];
    cut.on("console", (m) => said.push(m.text()));
    await cut.setRequestInterception(true);
    cut.on("request", (r) => {
      if (!r.url().endsWith("/glyphs.bin.gz")) return r.continue();
      const whole = zlib.gunzipSync(fs.readFileSync(path.join(site, "glyphs.bin.gz")));
      r.respond({ status: 200, contentType: "application/octet-stream", body: zlib.gzipSync(whole.subarray(0, 5000)) });
    });
    await cut.goto(`http://127.0.0.1:${server.address().port}/?play=demo`);
    await cut.waitForFunction(() => window.morivel && morivel.exitCode !== null, { timeout: 30000 }).catch(() => {});
    check((await cut.evaluate(() => morivel.exitCode)) === 1 &&
          said.some((t) => /glyphs\.bin:5000: the file ends early/.test(t)),
          `a cut glyph file stops the game naming the file and the place (${said.filter((t) => /glyph/.test(t))})`);

    // A browser that plays its audio at another rate than it was asked for:
    // the worklet resamples, and the game is heard.
    const other = await browser.newPage();
    await other.evaluateOnNewDocument(() => {
      const Real = window.AudioContext;
      window.AudioContext = class extends Real {
        constructor(o) { super({ ...o, sampleRate: 48000 }); }
      };
    });
    await other.goto(`http://127.0.0.1:${server.address().port}/?play=demo`);
    await other.waitForFunction(() => window.morivel && morivel.playing, { timeout: 30000 });
    await other.waitForFunction(() => {
      const st = morivel.state();
      return st.uKeyStatus === "KS_MENU" && !st.bMenuAnimateOn;
    }, { timeout: 15000 });
    await other.keyboard.press("Enter");
    let otherPeak = 0;
    for (let t = 0; t < 60 && otherPeak < 0.01; t++) {
      await sleep(50);
      otherPeak = Math.max(otherPeak, await other.evaluate(() => morivel.peak()));
    }
    const rate = await other.evaluate(() => morivel.audioRate());
    check(rate === 48000 && otherPeak >= 0.01, `audio at ${rate} Hz sounds (peak ${otherPeak.toFixed(4)})`);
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

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
