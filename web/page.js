// The page around the game: loads the engine, the glyph file, the soundfont
// and FluidSynth; puts a story (the demo, a chosen or dropped folder, or a
// .zip of one) into the engine's file system and plays it; carries keys in,
// frames to the canvas and sound to Web Audio.
"use strict";
(() => {
  const canvas = document.getElementById("screen");
  const ctx2d = canvas.getContext("2d");
  const statusLine = document.getElementById("status");
  const status = (s) => { statusLine.textContent = s; };

  // What the tests and the player can look at.
  const page = (window.morivel = { frames: 0, playing: false, exitCode: null, ready: false, error: null, box: null });

  // --- screen: the largest whole-number scale that fits ---
  function fit() {
    const bar = document.getElementById("bar").offsetHeight + document.getElementById("keys").offsetHeight;
    const s = Math.max(1, Math.floor(Math.min(innerWidth / 640, (innerHeight - bar) / 480)));
    canvas.style.width = 640 * s + "px";
    canvas.style.height = 480 * s + "px";
  }
  addEventListener("resize", fit);

  // --- keys: the game's six and a few more, as virtual-key codes ---
  const KEYS = { " ": 0x20, Escape: 0x1b, Enter: 0x0d, ArrowUp: 0x26, ArrowDown: 0x28, Backspace: 0x08,
                 ArrowLeft: 0x25, ArrowRight: 0x27, Tab: 0x09 };
  const events = [];
  function keyCode(e) {
    if (e.key in KEYS) return KEYS[e.key];
    if (/^Key[A-Z]$/.test(e.code)) return e.code.charCodeAt(3);
    if (/^Digit[0-9]$/.test(e.code)) return e.code.charCodeAt(5);
    return 0;
  }
  addEventListener("keydown", (e) => {
    if (e.ctrlKey || e.altKey || e.metaKey) return;
    const vk = keyCode(e);
    if (!vk) return;
    e.preventDefault(); // Backspace must not leave the page, Space must not scroll it
    startAudio();
    if (page.playing) events.push(vk);
  });

  // Buttons for touch screens send the same keys.
  for (const b of document.querySelectorAll("#keys button"))
    b.addEventListener("pointerdown", (e) => {
      e.preventDefault();
      startAudio();
      if (page.playing) events.push(Number(b.dataset.vk));
    });

  // --- sound: an AudioWorklet fed with the mix, started on the first key ---
  const audio = { ctx: null, node: null, analyser: null, posted: 0, played: 0, starting: false };
  const LEAD_SECONDS = 0.12; // sound queued ahead: covers a late tick and a chunk
  const MIX_RATE = 44100; // the game's mixer; the worklet resamples if the browser plays at another rate
  function startAudio() {
    if (audio.ctx || audio.starting || !window.AudioContext) return;
    audio.starting = true;
    const ctx = new AudioContext({ sampleRate: MIX_RATE });
    ctx.audioWorklet.addModule("audio-worklet.js").then(() => {
      const node = new AudioWorkletNode(ctx, "morivel-out", { outputChannelCount: [2], processorOptions: { rate: MIX_RATE } });
      node.port.onmessage = (e) => { audio.played = e.data; };
      const analyser = ctx.createAnalyser();
      analyser.fftSize = 2048;
      node.connect(analyser);
      analyser.connect(ctx.destination);
      Object.assign(audio, { ctx, node, analyser, posted: 0, played: 0 });
      return ctx.resume();
    }).catch((err) => console.warn("no sound:", err)).finally(() => { audio.starting = false; });
  }
  // The loudest sample the graph has just played (for tests and a meter).
  page.peak = () => {
    if (!audio.analyser) return 0;
    const a = new Float32Array(audio.analyser.fftSize);
    audio.analyser.getFloatTimeDomainData(a);
    return a.reduce((m, v) => Math.max(m, Math.abs(v)), 0);
  };
  page.audioState = () => (audio.ctx ? audio.ctx.state : "none");
  page.audioRate = () => (audio.ctx ? audio.ctx.sampleRate : 0);
  // The loudest 16-bit sample the music synthesizer has rendered so far.
  page.musicPeak = () => (engine && engine.musicPeak) || 0;

  // --- the engine's hooks ---
  const hooks = {
    present(rgba, y0, y1) {
      ctx2d.putImageData(new ImageData(rgba, 640, 480), 0, 0, 0, y0, 640, y1 - y0);
      page.frames++;
    },
    takeEvent() { return events.length ? events.shift() : 0; },
    audioWanted(rate) {
      if (!audio.ctx || audio.ctx.state !== "running" || rate !== MIX_RATE) return -1;
      const queued = audio.posted - audio.played;
      return Math.min(Math.round(LEAD_SECONDS * rate), Math.max(0, Math.round(LEAD_SECONDS * rate) - queued));
    },
    audioPush(samples) {
      const copy = new Int16Array(samples);
      audio.node.port.postMessage(copy, [copy.buffer]);
      audio.posted += copy.length >> 1;
    },
    // The box is drawn on the canvas; its text also goes to the status line
    // and the console, where it can be copied.
    messageBox(caption, text) {
      page.box = caption === null ? null : { caption, text };
      if (page.box) {
        console.warn(`messagebox: [${caption}] ${text}`);
        status(`${caption}: ${text} — Enter closes it`);
      }
    },
    print: (s) => console.log(s),
    printErr: (s) => console.error(s),
  };

  // --- story files ---
  // Names from a zip: UTF-8 when they decode as UTF-8, else code page 949
  // (what a Korean system writes without the UTF-8 flag).
  function zipName(name) {
    if ([...name].some((c) => c.charCodeAt(0) > 0xff)) return name;
    const bytes = Uint8Array.from(name, (c) => c.charCodeAt(0));
    try {
      return new TextDecoder("utf-8", { fatal: true }).decode(bytes);
    } catch {
      return new TextDecoder("euc-kr").decode(bytes);
    }
  }
  // Drops a folder that holds everything, so the story's own files are at the top.
  function stripCommonFolder(files) {
    const tops = new Set(files.map((f) => f.path.split("/")[0]));
    if (tops.size === 1 && files.every((f) => f.path.includes("/")))
      for (const f of files) f.path = f.path.slice(f.path.indexOf("/") + 1);
    return files;
  }
  // A name inside the story folder, or null: a zip may name "../x" or "/x",
  // which must not land outside it.
  function storyPath(name) {
    const slashed = name.replace(/\\/g, "/");
    const parts = slashed.split("/").filter((p) => p && p !== ".");
    return parts.length && !parts.includes("..") && !slashed.startsWith("/") ? parts.join("/") : null;
  }
  function filesFromZip(bytes) {
    const entries = fflate.unzipSync(bytes);
    const files = [];
    for (const [name, data] of Object.entries(entries)) {
      const path = zipName(name);
      if (path.endsWith("/")) continue;
      if (storyPath(path) === null) console.warn(`skipped "${path}": outside the story folder`);
      else files.push({ path: storyPath(path), data });
    }
    return stripCommonFolder(files);
  }
  async function filesFromList(list) {
    const files = [];
    for (const f of list) {
      if (list.length === 1 && /\.zip$/i.test(f.name)) return filesFromZip(new Uint8Array(await f.arrayBuffer()));
      const path = storyPath(f.webkitRelativePath || f.relPath || f.name);
      if (path) files.push({ path, data: new Uint8Array(await f.arrayBuffer()) });
    }
    return stripCommonFolder(files);
  }
  // Files of a dropped folder, read through the entries API.
  async function entryFiles(entry, prefix, out) {
    if (entry.isFile) {
      const file = await new Promise((ok, bad) => entry.file(ok, bad));
      file.relPath = prefix + entry.name;
      out.push(file);
      return;
    }
    const reader = entry.createReader();
    for (;;) {
      const batch = await new Promise((ok, bad) => reader.readEntries(ok, bad));
      if (!batch.length) break;
      for (const e of batch) await entryFiles(e, prefix + entry.name + "/", out);
    }
  }

  let engine = null;
  let pending = null; // files waiting for the game under way to end
  function removeTree(FS, path) {
    for (const name of FS.readdir(path)) {
      if (name === "." || name === "..") continue;
      const p = path + "/" + name;
      if (FS.isDir(FS.stat(p).mode)) removeTree(FS, p);
      else FS.unlink(p);
    }
    FS.rmdir(path);
  }
  function play(files, label) {
    if (!engine) return;
    if (page.playing) { // close the game under way, then play these
      pending = { files, label };
      events.length = 0;
      events.push(-1);
      return;
    }
    const FS = engine.FS;
    FS.chdir("/"); // the last game ended inside the folder
    if (FS.analyzePath("/story").exists) removeTree(FS, "/story");
    FS.mkdir("/story");
    for (const f of files) {
      const path = "/story/" + f.path;
      FS.mkdirTree(path.slice(0, path.lastIndexOf("/")));
      FS.writeFile(path, f.data);
    }
    page.playing = true;
    page.exitCode = null;
    status(label + " — Space: next, Esc: menu, ↑↓ Enter: choose, Backspace: quit");
    canvas.focus();
    engine.ccall("web_play", "number", [], [], { async: true }).catch((err) => {
      console.error("the engine stopped:", err); // a trap: the page cannot play on
      page.error = String(err);
      return 1;
    }).then((code) => {
      page.playing = false;
      page.exitCode = code;
      if (pending) {
        const p = pending;
        pending = null;
        play(p.files, p.label);
      } else {
        status(code === 0 ? "The story has ended." : "The story stopped with an error (see the console).");
      }
    });
  }
  // Reads a story with one of the readers above and plays it; a damaged zip
  // is reported on the status line.
  async function load(read, label) {
    let files;
    try {
      files = await read();
    } catch (err) {
      status(`${label}: cannot read it (${err.message || err})`);
      console.warn(label, err);
      return;
    }
    if (!files.length) status(`${label}: no files in it`);
    else play(files, label);
  }
  page.playZip = (bytes, label) => load(() => filesFromZip(bytes), label || "story.zip");
  // Called directly: ccall would wait for the game to end while it sleeps.
  // The files of the story in play, as the engine sees them.
  page.storyFiles = () => {
    const out = [];
    const walk = (dir) => {
      for (const name of engine.FS.readdir(dir)) {
        if (name === "." || name === "..") continue;
        const p = dir + "/" + name;
        if (engine.FS.isDir(engine.FS.stat(p).mode)) walk(p);
        else out.push(p);
      }
    };
    if (engine && engine.FS.analyzePath("/story").exists) walk("/story");
    return out;
  };
  page.state = () => (engine ? JSON.parse(engine.UTF8ToString(engine._web_state())) : null);

  const playDemo = () => load(async () => filesFromZip(await fetchBytes("demo.zip")), "Demo");
  document.getElementById("demo").onclick = () => { startAudio(); playDemo(); };
  document.getElementById("folder").onchange = async (e) => {
    startAudio();
    if (e.target.files.length) load(() => filesFromList([...e.target.files]), "Folder");
  };
  document.getElementById("zip").onchange = async (e) => {
    startAudio();
    if (e.target.files.length) load(() => filesFromList([...e.target.files]), e.target.files[0].name);
  };
  addEventListener("dragover", (e) => { e.preventDefault(); document.body.classList.add("dragging"); });
  addEventListener("dragleave", () => document.body.classList.remove("dragging"));
  addEventListener("drop", async (e) => {
    e.preventDefault();
    document.body.classList.remove("dragging");
    startAudio();
    const items = [...e.dataTransfer.items].map((i) => i.webkitGetAsEntry && i.webkitGetAsEntry()).filter(Boolean);
    const list = [];
    if (items.length) for (const it of items) await entryFiles(it, "", list);
    else list.push(...e.dataTransfer.files);
    if (list.length) load(() => filesFromList(list), "Dropped story");
  });

  // --- start-up: FluidSynth, the glyph file and the soundfont, then the engine ---
  async function fetchBytes(url) {
    const r = await fetch(url);
    if (!r.ok) throw new Error(url + ": " + r.status);
    let body = r.body;
    if (url.endsWith(".gz")) body = body.pipeThrough(new DecompressionStream("gzip"));
    return new Uint8Array(await new Response(body).arrayBuffer());
  }
  async function start() {
    fit();
    const fluid = window.Module; // FluidSynth's module, set up by its script
    if (!fluid.calledRun) await new Promise((ok) => { fluid.onRuntimeInitialized = ok; });
    const [glyphs, soundfont] = await Promise.all([fetchBytes("glyphs.bin.gz"), fetchBytes("TimGM6mb.sf2")]);
    engine = await createMorivel(Object.assign({ fluid }, hooks));
    engine.FS.mkdirTree("/morivel");
    engine.FS.writeFile("/morivel/glyphs.bin", glyphs);
    engine.FS.writeFile("/morivel/TimGM6mb.sf2", soundfont);
    page.ready = true;
    status("Choose the demo, a story folder or a .zip, or drop one here.");
    const auto = new URLSearchParams(location.search).get("play");
    if (auto === "demo") playDemo();
  }
  start().catch((err) => {
    page.error = String(err);
    status("Cannot start: " + err);
    console.error(err);
  });
})();
