// The player's saves as they move in and out of the page: the files of the
// data folder (what the desktop keeps under ~/.local/share/morivel/) packed
// into one zip for "download saves", and such a zip read back for "upload
// saves" with storyfiles.js's reader, every name checked against the
// folder's layout and every size bounded before anything is written.
// Failures are StoryError (a player's message, the reason in `detail`).
// Runs in the page (as window.saveFiles) and under Node (for its tests).
"use strict";
(function (root, make) {
  if (typeof module === "object" && module.exports) module.exports = make(require("fflate"), require("./storyfiles.js"));
  else root.saveFiles = make(root.fflate, root.storyFiles);
})(typeof self !== "undefined" ? self : this, (fflate, storyFiles) => {
  const { StoryError, unpackZip } = storyFiles;
  const MiB = 1024 * 1024;
  // A save is a few kilobytes of text and its thumbnail a small picture;
  // these are far above any player's folder and far below a tab's memory.
  const LIMITS = { totalBytes: 64 * MiB, fileBytes: 4 * MiB, files: 2000, ratio: 100, ratioFrom: 4 * MiB };
  const NOT_SAVES = "this zip holds files that are not saves";
  const TOO_LARGE = "this zip is too large to be saves";

  // The folder's layout: a path of at most three parts (a story's folder,
  // its files), each of letters, digits, '_', '-' and inner dots, ending in
  // one of the kinds of file the player layer writes.
  const PART = /^[A-Za-z0-9_-](?:[A-Za-z0-9._-]{0,62}[A-Za-z0-9_-])?$/;
  const KINDS = /\.(txt|png|ini)$/;
  const MAX_DEPTH = 3;
  // A zip made of the folder itself (zip -r saves.zip morivel) has this top folder.
  const TOP = "morivel/";

  // The path inside the data folder that a zip's name stands for, or a
  // StoryError naming the entry: the name must be one the layout has.
  function savePath(name) {
    const parts = name.split("/");
    if (name.includes("\\") || parts.length > MAX_DEPTH || !parts.every((p) => PART.test(p) && !p.includes("..")) ||
        !KINDS.test(name))
      throw new StoryError(NOT_SAVES, `"${name}" is not a name the saves folder holds`);
    return name;
  }

  // The files of an uploaded zip as [{ path, data }], paths inside the data
  // folder; any name outside the layout refuses the whole zip.
  function savesFromZip(bytes) {
    // Each name is checked before its entry is unpacked; the top folder is
    // dropped once it is known that every name has it.
    const files = unpackZip(bytes, {
      limits: LIMITS,
      tooLarge: TOO_LARGE,
      pathOf: (name) => {
        savePath(name.startsWith(TOP) ? name.slice(TOP.length) : name);
        return name;
      },
    });
    const top = files.length > 0 && files.every((f) => f.path.startsWith(TOP));
    for (const f of files) f.path = savePath(top ? f.path.slice(TOP.length) : f.path);
    return storyFiles.checkTree(files);
  }

  // One zip of the data folder's files ([{ path, data }]), in its layout.
  function zipSaves(files) {
    const tree = {};
    for (const f of files) tree[f.path] = [f.data, { level: /\.png$/.test(f.path) ? 0 : 6 }];
    return fflate.zipSync(tree);
  }

  // The download's name: the story's, made safe for any file system.
  function zipName(story) {
    const base = String(story || "").replace(/\.zip$/i, "").replace(/[^\p{L}\p{N}._-]+/gu, "-").replace(/^[-.]+|-+$/g, "");
    return `${base || "morivel"}-saves.zip`;
  }

  return { LIMITS, savePath, savesFromZip, zipSaves, zipName };
});
