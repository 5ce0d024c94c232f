// The player's saves as they move in and out of the page: the files of the
// data folder (what the desktop keeps under ~/.local/share/morivel/) packed
// into one zip for "download saves", and such a zip read back for "upload
// saves" with storyfiles.js's reader, every name checked against the
// folder's layout and every size bounded before anything is written.
// Failures are StoryError (a player's message, the reason in `detail`).
// Runs in the page (as window.saveFiles) and under Node (for its tests).
"use strict";
(function (root, make) {
  if (typeof module === "object" && module.exports)
    module.exports = make(require("fflate"), require("./storyfiles.js"));
  else root.saveFiles = make(root.fflate, root.storyFiles);
})(typeof self !== "undefined" ? self : this, (fflate, storyFiles) => {
  const { StoryError, unpackZip } = storyFiles;
  const MiB = 1024 * 1024;
  // A save is a few kilobytes of text and its thumbnail a small picture;
  // these are far above any player's folder and far below a tab's memory.
  const LIMITS = { totalBytes: 64 * MiB, fileBytes: 4 * MiB, files: 2000, ratio: 100, ratioFrom: 4 * MiB };
  const NOT_SAVES = "this zip holds files that are not saves";
  const TOO_LARGE = "this zip is too large to be saves";

  // The folder's layout: a folder for each story, named by the story's
  // identity (16 hex digits), holding its slots (0 the quick one) with their
  // thumbnails, its resume point and its record of the pieces seen.
  const LAYOUT = /^stories\/[0-9a-f]{16}\/(slot[0-9]\.(sav|bmp)|resume\.sav|seen\.txt)$/;
  // A zip made of the folder itself (zip -r saves.zip morivel) has this top folder.
  const TOP = "morivel/";

  // The path inside the data folder that a zip's name stands for, or a
  // StoryError naming the entry: the name must be one the layout has.
  function savePath(name) {
    if (!LAYOUT.test(name)) throw new StoryError(NOT_SAVES, `"${name}" is not a name the saves folder holds`);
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

  // Those of the data folder's files ([{ path, data }]) that the layout has:
  // a temporary left by a write cut short stays behind.
  const savedFiles = (files) => files.filter((f) => LAYOUT.test(f.path));

  // One zip of such files.
  function zipSaves(files) {
    const tree = {};
    for (const f of files) tree[f.path] = f.data;
    return fflate.zipSync(tree, { level: 6 });
  }

  // The download's name: the story's, made safe for any file system.
  function zipName(story) {
    const base = String(story || "").replace(/\.zip$/i, "").replace(/[^\p{L}\p{N}._-]+/gu, "-")
      .replace(/^[-.]+|-+$/g, "");
    return `${base || "morivel"}-saves.zip`;
  }

  return { LIMITS, savedFiles, savesFromZip, zipSaves, zipName };
});
