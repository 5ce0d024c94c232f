// The page around the game: loads the engine and the glyph file, FluidSynth
// beside them (the title does not wait for it) and the soundfont once music
// first plays; puts a story (the demo, a chosen or dropped folder, or a .zip of
// one) into the engine's file system and plays it; carries keys in, frames
// to the canvas and sound to Web Audio; keeps the player's saves and
// settings (storage.js). Every failure ends on the status line.
"use strict";
(() => {
  const canvas = document.getElementById("screen");
  const shipped = document.body.dataset.story; // the one story of an exported page, or undefined
  const ctx2d = canvas.getContext("2d");
  const statusLine = document.getElementById("status");
  const soundNote = document.getElementById("sound");
  const status = (s) => {
    statusLine.textContent = s;
    fit(); // the bar may now take another number of lines
  };

  // What the tests and the player can look at.
  const page = (window.morivel = { frames: 0, playing: false, exitCode: null, ready: false, error: null, box: null,
                                   firstFrameAt: null, soundFontAskedAt: null, lastKeyAt: null });

  // --- screen: the largest whole-number scale that fits, crisp; on a screen
  // too small for the picture, scaled down to fit, filtered. Touch keys sit
  // beside the picture in landscape, under it in portrait (index.html). ---
  function fit() {
    const keys = document.getElementById("keys");
    const beside = keys.offsetWidth > 0 && getComputedStyle(document.getElementById("stage")).flexDirection === "row";
    const w = innerWidth - (beside ? keys.offsetWidth : 0);
    const h = innerHeight - document.getElementById("bar").offsetHeight - (beside ? 0 : keys.offsetHeight);
    const fits = Math.min(w / 640, h / 480);
    const s = fits >= 1 ? Math.floor(fits) : Math.max(0.1, fits);
    canvas.style.width = 640 * s + "px";
    canvas.style.height = 480 * s + "px";
    canvas.style.imageRendering = s >= 1 ? "pixelated" : "auto";
  }
  addEventListener("resize", fit);

  // --- keys: the game's six, the player's (history, skip, auto, saves,
  // settings, mute) and a few more, as virtual-key codes; a key let go is
  // its code plus KEY_RELEASED (held Ctrl skips) ---
  const KEYS = { " ": 0x20, Escape: 0x1b, Enter: 0x0d, ArrowUp: 0x26, ArrowDown: 0x28, Backspace: 0x08,
                 ArrowLeft: 0x25, ArrowRight: 0x27, Tab: 0x09, PageUp: 0x21, PageDown: 0x22, Delete: 0x2e,
                 Control: 0x11, F1: 0x70, F2: 0x71, F5: 0x74, F9: 0x78 };
  const VK_CONTROL = 0x11, KEY_RELEASED = 0x10000;
  const events = [];
  const held = new Set(); // keys sent down and not yet up
  function keyCode(e) {
    if (e.key in KEYS) return KEYS[e.key];
    if (/^Key[A-Z]$/.test(e.code)) return e.code.charCodeAt(3);
    if (/^Digit[0-9]$/.test(e.code)) return e.code.charCodeAt(5);
    return 0;
  }
  function sendKey(vk) {
    page.lastKeyAt = performance.now();
    if (!page.playing) return;
    held.add(vk);
    events.push(vk);
  }
  function sendKeyUp(vk) {
    if (held.delete(vk) && page.playing) events.push(vk | KEY_RELEASED);
  }
  addEventListener("keydown", (e) => {
    if (engine) engine.shiftDown = e.shiftKey; // Shift+C copies the text
    const vk = keyCode(e);
    // With Ctrl, Alt or Meta a key is the browser's (Ctrl+R reloads); Ctrl alone is the game's.
    if (!vk || (vk !== VK_CONTROL && (e.ctrlKey || e.altKey || e.metaKey))) return;
    e.preventDefault(); // Backspace must not leave the page, Space scroll it, F5 reload it, Tab move the focus
    sendKey(vk);
  });
  addEventListener("keyup", (e) => {
    const vk = keyCode(e);
    if (held.has(vk)) {
      e.preventDefault();
      sendKeyUp(vk);
    }
  });
  // A key held while the page loses the focus never sees its keyup.
  addEventListener("blur", () => held.forEach(sendKeyUp));

  // The mouse on the picture, as on the desktop: the wheel (up opens the
  // history), the right button (the history) and the middle one (the
  // settings). A wheel's event is one notch at most (browsers give a notch
  // as 50 to 120 pixels); a wheel that scrolls finely adds up to one.
  const WHEEL_UP = 0x20001, WHEEL_DOWN = 0x20002, VK_RBUTTON = 0x02, VK_MBUTTON = 0x04;
  const NOTCH = { 0: 50, 1: 3, 2: 1 }; // pixels, lines, pages (the wheel's deltaMode)
  let wheelSum = 0;
  canvas.addEventListener("wheel", (e) => {
    e.preventDefault();
    if (!page.playing) return;
    wheelSum += e.deltaY;
    if (Math.abs(wheelSum) < (NOTCH[e.deltaMode] || 50)) return;
    events.push(wheelSum < 0 ? WHEEL_UP : WHEEL_DOWN);
    wheelSum = 0;
  }, { passive: false });
  canvas.addEventListener("contextmenu", (e) => {
    e.preventDefault();
    if (page.playing) events.push(VK_RBUTTON);
  });
  canvas.addEventListener("auxclick", (e) => {
    if (e.button !== 1) return;
    e.preventDefault();
    if (page.playing) events.push(VK_MBUTTON);
  });

  // Buttons for touch screens send the same keys, held while pressed.
  for (const b of document.querySelectorAll("#keys button")) {
    const vk = Number(b.dataset.vk);
    b.addEventListener("pointerdown", (e) => {
      e.preventDefault();
      sendKey(vk);
    });
    for (const type of ["pointerup", "pointercancel", "pointerleave"]) b.addEventListener(type, () => sendKeyUp(vk));
  }

  // --- sound: an AudioWorklet fed with the mix. Browsers let it run only
  // after a gesture that counts as one (Escape, and a touch until it is
  // lifted, do not), so every gesture tries again until it runs. ---
  const audio = { ctx: null, node: null, analyser: null, posted: 0, played: 0 };
  // Sound queued ahead of the speaker: enough to cover a late wake of the
  // engine, short enough that a key's sound is heard at once.
  const LEAD_SECONDS = 0.06;
  const MIX_RATE = 44100; // the game's mixer; the worklet resamples if the browser plays at another rate
  function showSoundNote() {
    soundNote.hidden = !window.AudioContext || (audio.ctx && audio.ctx.state === "running");
  }
  function startAudio() {
    if (!window.AudioContext) return;
    if (audio.ctx) {
      if (audio.ctx.state === "suspended") audio.ctx.resume().catch(() => {});
      return;
    }
    const ctx = (audio.ctx = new AudioContext({ sampleRate: MIX_RATE }));
    ctx.onstatechange = showSoundNote;
    ctx.audioWorklet.addModule("audio-worklet.js").then(() => {
      const node = new AudioWorkletNode(ctx, "morivel-out", { outputChannelCount: [2], processorOptions: { rate: MIX_RATE } });
      node.port.onmessage = (e) => { audio.played = e.data; };
      const analyser = ctx.createAnalyser();
      analyser.fftSize = 2048;
      node.connect(analyser);
      analyser.connect(ctx.destination);
      Object.assign(audio, { node, analyser, posted: 0, played: 0 });
      return ctx.resume();
    }).catch((err) => console.warn("no sound:", err));
  }
  for (const type of ["keydown", "keyup", "pointerdown", "pointerup", "touchend", "click"])
    addEventListener(type, startAudio, true);
  // The loudest sample the graph has just played (for tests and a meter).
  page.peak = () => {
    if (!audio.analyser) return 0;
    const a = new Float32Array(audio.analyser.fftSize);
    audio.analyser.getFloatTimeDomainData(a);
    return a.reduce((m, v) => Math.max(m, Math.abs(v)), 0);
  };
  page.audioState = () => (audio.ctx ? audio.ctx.state : "none");
  page.audioRate = () => (audio.ctx ? audio.ctx.sampleRate : 0);
  // Seconds of sound handed to the worklet and not yet played.
  page.audioQueued = () => (audio.posted - audio.played) / MIX_RATE;
  // The loudest 16-bit sample the music synthesizer has rendered so far.
  page.musicPeak = () => (engine && engine.musicPeak) || 0;

  // --- the engine's hooks ---
  const hooks = {
    present(rgba, y0, y1) {
      ctx2d.putImageData(new ImageData(rgba, 640, 480), 0, 0, 0, y0, 640, y1 - y0);
      if (!page.frames++) page.firstFrameAt = performance.now();
    },
    takeEvent() { return events.length ? events.shift() : 0; },
    audioWanted(rate) {
      if (!audio.node || audio.ctx.state !== "running" || rate !== MIX_RATE) return -1;
      const lead = Math.round(LEAD_SECONDS * rate);
      return Math.max(0, lead - (audio.posted - audio.played));
    },
    audioPush(samples) {
      const copy = new Int16Array(samples);
      audio.posted += copy.length >> 1; // counted before the transfer empties it
      audio.node.port.postMessage(copy, [copy.buffer]);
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
    wantSoundFont,
    wantSpeech,
    // The settings' full screen: the whole page (the picture is fitted to
    // it); a browser that refuses it says so in the console.
    fullScreen(on) {
      const now = !!document.fullscreenElement;
      if (on === now) return;
      (on ? document.documentElement.requestFullscreen() : document.exitFullscreen())
        .catch((err) => console.warn("full screen:", err));
    },
    preRun: [(m) => pageStorage.prepare(m)],
    print: (s) => console.log(s),
    printErr: (s) => console.error(s),
  };
  // A page made for one story ships the engine packed (data-wasm names it):
  // it is fetched and unpacked here, and the engine is made from it.
  const packedWasm = document.body.dataset.wasm;
  if (packedWasm)
    hooks.instantiateWasm = (imports, done) => {
      fetchBytes(packedWasm)
        .then((bytes) => WebAssembly.instantiate(bytes, imports))
        .then((made) => done(made.instance, made.module))
        .catch((err) => {
          page.error = String(err);
          status("Cannot start: " + err);
        });
      return {};
    };

  // --- music: FluidSynth's module is loaded beside the engine, not waited
  // for (the engine's first piece waits for it should it come later still);
  // the soundfont when the engine first asks for it; until that is in, music
  // is kept in time without a sound. ---
  const fluidState = { module: null, failed: false }; // till the engine takes them
  function lendFluid() {
    if (!engine) return;
    if (fluidState.module) engine.fluid = fluidState.module;
    if (fluidState.failed) engine.fluidFailed = true;
  }
  function loadFluid() {
    if (shipped && document.body.dataset.music === "0") return; // a story without music needs no synthesizer
    const fluid = (window.Module = {
      onRuntimeInitialized() {
        fluidState.module = fluid;
        lendFluid();
      },
      onAbort(what) { fluidFailed(what); },
    });
    const script = document.createElement("script");
    script.src = "libfluidsynth.js";
    script.onerror = () => fluidFailed("libfluidsynth.js could not be loaded");
    document.head.appendChild(script);
  }
  function fluidFailed(why) {
    console.warn("no music:", why);
    fluidState.failed = true;
    lendFluid();
  }
  let soundFontAsked = false;
  function wantSoundFont() {
    if (soundFontAsked) return;
    soundFontAsked = true;
    page.soundFontAskedAt = performance.now();
    fetchBytes("TimGM6mb.sf2")
      .then((bytes) => engine.FS.writeFile("/morivel/TimGM6mb.sf2", bytes))
      .catch((err) => console.warn("no music: the soundfont could not be loaded:", err))
      .finally(() => engine._web_soundfont_arrived());
  }

  // --- speech: eSpeak NG's module with its Korean data, loaded when
  // self-voicing is first turned on; the engine waits for it then. ---
  let speechAsked = false;
  function wantSpeech() {
    if (speechAsked) return;
    speechAsked = true;
    import("./espeak-ng.js")
      .then((m) => m.default())
      .then((synth) => {
        const worker = new synth.eSpeakNGWorker();
        if (worker.set_voice("ko") !== 0) throw new Error("no Korean voice");
        engine.speech = worker;
      })
      .catch((err) => {
        console.warn("no speech:", err);
        engine.speechFailed = String(err);
      });
  }
  page.speaking = () => (engine ? engine._web_speaking() === 1 : false);

  // --- story files (storyfiles.js reads zips and checks names) ---
  const { filesFromZip, storyPath, stripCommonFolder, checkTree } = window.storyFiles;
  const zipFiles = (bytes, label) => filesFromZip(bytes, { warn: (w) => console.warn(`${label}: ${w}`) });
  async function filesFromList(list) {
    const files = [];
    for (const f of list) {
      if (list.length === 1 && /\.zip$/i.test(f.name)) return zipFiles(new Uint8Array(await f.arrayBuffer()), f.name);
      const path = storyPath(f.webkitRelativePath || f.relPath || f.name);
      if (path) files.push({ path, data: new Uint8Array(await f.arrayBuffer()) });
    }
    return checkTree(stripCommonFolder(files));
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
  // Writes the files into a folder of their own, and only when all are
  // written puts it in place of the last story's.
  function putStory(FS, files) {
    FS.chdir("/"); // the last game ended inside the folder
    if (FS.analyzePath("/story.new").exists) removeTree(FS, "/story.new");
    FS.mkdir("/story.new");
    try {
      for (const f of files) {
        const path = "/story.new/" + f.path;
        FS.mkdirTree(path.slice(0, path.lastIndexOf("/")));
        FS.writeFile(path, f.data);
      }
    } catch (err) {
      removeTree(FS, "/story.new");
      throw err;
    }
    if (FS.analyzePath("/story").exists) removeTree(FS, "/story");
    FS.rename("/story.new", "/story");
  }
  function failed(label, what, err) {
    console.error(`${label}: ${what}:`, err);
    status(`${label}: ${what} (see the console)`);
  }
  function play(files, label) {
    if (page.playing) { // close the game under way, then play these
      pending = { files, label };
      events.length = 0;
      events.push(-1);
      return;
    }
    try {
      putStory(engine.FS, files);
    } catch (err) {
      failed(label, "cannot put its files in place", err);
      return;
    }
    page.playing = true;
    page.exitCode = null;
    page.story = label;
    held.clear();
    status(label + " — Space: next, Esc: menu, ↑↓ Enter: choose, Backspace: quit");
    canvas.focus();
    let run;
    try {
      run = engine.ccall("web_play", "number", ["string"], [TRACE], { async: true });
    } catch (err) {
      run = Promise.reject(err);
    }
    Promise.resolve(run).catch((err) => {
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
  // Reads a story with one of the readers above and plays it; what cannot
  // be read is said on the status line (the player's words) and in the
  // console (the reason), and the game under way plays on.
  async function load(read, label) {
    let files;
    try {
      files = await read();
    } catch (err) {
      status(`${label}: ${err.name === "StoryError" ? err.message : "cannot read it"}`);
      console.warn(`${label}: ${err.detail || err.message || err}`);
      return;
    }
    await started.catch(() => {}); // a story chosen while the engine loads waits for it
    if (!engine) status(`${label}: the page could not start (${page.error})`);
    else if (!files.length) status(`${label}: no files in it`);
    else play(files, label);
  }
  page.playZip = (bytes, label) => load(async () => zipFiles(bytes, label || "story.zip"), label || "story.zip");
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
  // With ?trace in the address each game writes the event journal of
  // --trace; the last game's, once it has ended.
  const TRACE = new URLSearchParams(location.search).has("trace") ? "/trace.jsonl" : "";
  page.trace = () =>
    (TRACE && engine.FS.analyzePath(TRACE).exists ? engine.FS.readFile(TRACE, { encoding: "utf8" }) : null);

  // --- the player's saves: kept by the page (storage.js); downloaded as one
  // zip in the desktop's layout, and uploaded from one ---
  const keptNote = document.getElementById("kept");
  function savesDownload() {
    const got = pageStorage.download(page.story || "morivel");
    status(got.name ? `Saves: ${got.name} (${got.files} files)` : "Saves: none yet");
  }
  async function savesUpload(bytes, label) {
    await started.catch(() => {});
    if (!engine) return;
    try {
      const n = await pageStorage.upload(bytes);
      status(`${label}: ${n} saved files put in place`);
    } catch (err) {
      status(`${label}: ${err.name === "StoryError" ? err.message : "cannot read it"}`);
      console.warn(`${label}: ${err.detail || err.message || err}`);
    }
  }
  page.uploadSaves = savesUpload;
  page.fs = () => engine && engine.FS; // the engine's file system, for tests
  page.storageIdle = () => pageStorage.idle();
  document.getElementById("savesout").onclick = savesDownload;
  document.getElementById("savesin").onchange = async (e) => {
    const f = e.target.files[0];
    if (f) await savesUpload(new Uint8Array(await f.arrayBuffer()), f.name);
    e.target.value = ""; // the same file may be chosen again
  };

  const playDemo = () => load(async () => zipFiles(await fetchBytes("demo.zip"), "demo.zip"), "Demo");
  // A page made for one story (morivel --export-web) plays it at once; its
  // button, titled after it, plays it again.
  const playShipped = () => load(async () => zipFiles(await fetchBytes(shipped), shipped), document.title);
  const demoButton = document.getElementById("demo");
  demoButton.onclick = shipped ? playShipped : playDemo;
  if (shipped) demoButton.textContent = document.title;
  document.getElementById("folder").onchange = (e) => {
    const files = [...e.target.files];
    if (files.length) load(() => filesFromList(files), files[0].webkitRelativePath.split("/")[0] || "Folder");
  };
  document.getElementById("zip").onchange = (e) => {
    if (e.target.files.length) load(() => filesFromList([...e.target.files]), e.target.files[0].name);
  };
  addEventListener("dragover", (e) => { e.preventDefault(); document.body.classList.add("dragging"); });
  addEventListener("dragleave", () => document.body.classList.remove("dragging"));
  addEventListener("drop", (e) => {
    e.preventDefault();
    document.body.classList.remove("dragging");
    const items = [...e.dataTransfer.items].map((i) => i.webkitGetAsEntry && i.webkitGetAsEntry()).filter(Boolean);
    const files = [...e.dataTransfer.files];
    load(async () => {
      const list = [];
      if (items.length) for (const it of items) await entryFiles(it, "", list);
      else list.push(...files);
      return filesFromList(list);
    }, "Dropped story");
  });
  // Whatever escapes the handlers above still reaches the status line.
  addEventListener("unhandledrejection", (e) => failed("The page", "something went wrong", e.reason));

  // --- start-up: the engine and the glyph file; the rest comes as needed ---
  async function fetchBytes(url) {
    const r = await fetch(url);
    if (!r.ok) throw new Error(url + ": " + r.status);
    let body = r.body;
    if (url.endsWith(".gz")) body = body.pipeThrough(new DecompressionStream("gzip"));
    return new Uint8Array(await new Response(body).arrayBuffer());
  }
  async function start() {
    fit();
    showSoundNote();
    loadFluid();
    const [glyphs, made] = await Promise.all([fetchBytes("glyphs.bin.gz"), createMorivel(hooks)]);
    engine = made;
    lendFluid();
    engine.FS.mkdirTree("/morivel");
    engine.FS.writeFile("/morivel/glyphs.bin", glyphs);
    await pageStorage.load((note) => {
      keptNote.textContent = note || "";
      keptNote.hidden = !note;
      fit();
    });
    page.ready = true;
    if (shipped) {
      playShipped(); // not waited for: it waits for this start to end
      return;
    }
    status("Choose the demo, a story folder or a .zip, or drop one here.");
    const auto = new URLSearchParams(location.search).get("play");
    if (auto === "demo") playDemo();
  }
  const started = start();
  started.catch((err) => {
    page.error = String(err);
    status("Cannot start: " + err);
    console.error(err);
  });
})();
