// The player's folders in the page's storage: the engine's data folder
// (saves, resume point, seen record) and its settings folder are Emscripten
// IDBFS mounts, read in from IndexedDB before a story starts and written out
// after every change the engine makes in them, so that a save outlasts a
// reload made right after it. Also: the data folder as one zip (download
// saves) and such a zip put back in place (upload saves), through
// savefiles.js. Limitations: a storage that fails (full, or closed to the
// page as in a private window) is said once on the status line and the
// folders last until the page closes; the game plays on either way.
// Depends on: the engine's FS and ENV, savefiles.js.
"use strict";
window.pageStorage = (() => {
  // Where the engine looks (XDG_DATA_HOME, XDG_CONFIG_HOME), as on the desktop.
  const HOME = "/home/web_user";
  const DATA_HOME = HOME + "/.local/share", CONFIG_HOME = HOME + "/.config";
  const DATA = DATA_HOME + "/morivel", CONFIG = CONFIG_HOME + "/morivel";
  // IDBFS does not pass on every failure: a transaction aborted (a full
  // storage) is caught where it bubbles up to its database, and a sync that
  // has not answered by then is taken as failed.
  const ANSWER_MS = 15000;
  const LAST = "they last until the page is closed";
  const FULL = `your saves and settings cannot be kept: the browser's storage for this page is full (${LAST})`;
  const CLOSED = `your saves and settings are not kept by this browser (its storage is closed to the page, as in ` +
                 `a private window): ${LAST}`;

  let FS = null;
  let say = () => {};
  // The writing out: from load on, one at a time; changes made while one
  // runs are written by the next.
  const out = { running: false, dirty: false, failed: false, idle: [], abort: null };

  // Before the engine's main: the engine's folders, in IndexedDB.
  function prepare(Module) {
    Module.ENV.XDG_DATA_HOME = DATA_HOME;
    Module.ENV.XDG_CONFIG_HOME = CONFIG_HOME;
    FS = Module.FS;
    for (const dir of [DATA, CONFIG]) {
      FS.mkdirTree(dir);
      FS.mount(FS.filesystems.IDBFS, {}, dir);
    }
  }

  // One IDBFS sync (populate: storage to folders): null when it worked,
  // else what the player is told.
  function syncfs(populate) {
    return new Promise((done) => {
      let answered = false;
      const answer = (err) => {
        if (answered) return; // a late answer of a sync given up
        answered = true;
        clearTimeout(timer);
        if (out.abort === answer) out.abort = null;
        if (err) console.warn("storage:", err.name || "", err.message || err);
        done(!err ? null : err.name === "QuotaExceededError" ? FULL : CLOSED);
      };
      const timer = setTimeout(() => answer(new Error(`no answer in ${ANSWER_MS} ms`)), ANSWER_MS);
      out.abort = answer;
      try {
        FS.syncfs(populate, answer);
      } catch (err) {
        answer(err || "syncfs failed");
      }
    });
  }

  async function writeOut() {
    out.dirty = false;
    const failure = await syncfs(false);
    if (!!failure !== out.failed) say(failure);
    out.failed = !!failure;
    if (out.dirty) return writeOut();
    out.running = false;
    for (const f of out.idle.splice(0)) f();
  }

  // A change under the player's folders: written out soon (a save writes,
  // closes and renames in one go of the engine, which then sleeps).
  function changed(path) {
    if (!path || !path.startsWith(HOME + "/")) return;
    out.dirty = true;
    if (out.running) return;
    out.running = true;
    setTimeout(writeOut, 0);
  }

  // Emscripten's file system calls no one back on a change (but in its
  // debugging build), so the calls that finish one are wrapped: a file
  // closed after writing, renamed into place, or removed.
  function watch() {
    const wrap = (name, pathsOf) => {
      const real = FS[name];
      FS[name] = function (...args) {
        const r = real.apply(this, args);
        for (const p of pathsOf(...args)) changed(p);
        return r;
      };
    };
    wrap("close", (stream) => ((stream.flags & 3) !== 0 ? [stream.path] : [])); // O_WRONLY, O_RDWR
    wrap("rename", (from, to) => [from, to]);
    wrap("unlink", (path) => [path]);
    wrap("rmdir", (path) => [path]);
  }

  // Reads the folders in from the storage before the first story; says so
  // when it cannot (the game plays on with empty folders). sayOnStatus(note)
  // is called when the storage fails, and with null once it works again.
  async function load(sayOnStatus) {
    say = sayOnStatus;
    const failure = await syncfs(true);
    out.failed = !!failure;
    if (failure) say(failure);
    for (const db of Object.values(FS.filesystems.IDBFS.dbs))
      db.addEventListener("abort", (e) => out.abort && out.abort(e.target.error || new Error("aborted")));
    watch();
  }

  // Resolves once every change so far is in the storage (or failed).
  const idle = () => new Promise((ok) => (out.running ? out.idle.push(ok) : ok()));

  // The data folder's files, [{ path, data }] with paths inside it.
  function dataFiles() {
    const files = [];
    const walk = (rel) => {
      for (const name of FS.readdir(DATA + rel)) {
        if (name === "." || name === "..") continue;
        const p = rel + "/" + name;
        if (FS.isDir(FS.stat(DATA + p).mode)) walk(p);
        else files.push({ path: p.slice(1), data: FS.readFile(DATA + p) });
      }
    };
    walk("");
    return files;
  }

  // "download saves": the data folder as one zip named after the story.
  function download(story) {
    const files = window.saveFiles.savedFiles(dataFiles());
    if (!files.length) return { name: null, files: 0 };
    const name = window.saveFiles.zipName(story);
    const url = URL.createObjectURL(new Blob([window.saveFiles.zipSaves(files)], { type: "application/zip" }));
    const a = document.createElement("a");
    a.href = url;
    a.download = name;
    document.body.appendChild(a);
    a.click();
    a.remove();
    setTimeout(() => URL.revokeObjectURL(url), 60000);
    return { name, files: files.length };
  }

  // "upload saves": every file of the zip checked first, then written into
  // the data folder (over files of the same name) and out to the storage.
  // Returns the number of files; throws StoryError for a zip refused.
  async function upload(bytes) {
    const files = window.saveFiles.savesFromZip(bytes);
    for (const f of files) {
      const path = DATA + "/" + f.path;
      FS.mkdirTree(path.slice(0, path.lastIndexOf("/")));
      FS.writeFile(path, f.data);
    }
    await idle();
    return files.length;
  }

  return { DATA, CONFIG, prepare, load, idle, dataFiles, download, upload };
})();
