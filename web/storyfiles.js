// A story's files as the page receives them: read from a .zip with limits
// (a zip whose files would fill the tab's memory is refused before anything
// is unpacked), or from a folder's list; every name made a path inside the
// story folder. The zip reader (unpackZip) also reads the player's saves
// (savefiles.js). Failures are StoryError: a message a player understands and,
// in `detail`, the technical reason for the console.
// Runs in the page (as window.storyFiles, over window.fflate) and under Node
// (as a module, for its tests).
"use strict";
(function (root, make) {
  if (typeof module === "object" && module.exports) module.exports = make(require("fflate"));
  else root.storyFiles = make(root.fflate);
})(typeof self !== "undefined" ? self : this, (fflate) => {
  const MiB = 1024 * 1024;
  // Far above any story (the demo unpacks to 3 MB), far below what a tab can hold.
  const LIMITS = {
    totalBytes: 256 * MiB, // all files unpacked
    fileBytes: 128 * MiB, // one file unpacked
    files: 20000,
    // Unpacked against packed, for a zip that unpacks to more than ratioFrom:
    // pictures and waves pack a few times smaller, bombs a thousand times.
    ratio: 100,
    ratioFrom: 32 * MiB,
  };
  const DAMAGED = "this zip is damaged";
  const TOO_LARGE = "this zip is too large to be a story";

  class StoryError extends Error {
    constructor(message, detail) {
      super(message);
      this.name = "StoryError";
      this.detail = detail || message;
    }
  }
  const damaged = (detail) => new StoryError(DAMAGED, detail);

  const CRC_TABLE = (() => {
    const t = new Int32Array(256);
    for (let n = 0; n < 256; n++) {
      let c = n;
      for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
      t[n] = c;
    }
    return t;
  })();
  function crc32(bytes) {
    let c = -1;
    for (let i = 0; i < bytes.length; i++) c = CRC_TABLE[(c ^ bytes[i]) & 255] ^ (c >>> 8);
    return (c ^ -1) >>> 0;
  }

  // A name as the zip stores it: UTF-8 when flagged so; else UTF-8 when it
  // is valid UTF-8, else code page 949 (what a Korean system writes).
  function decodeName(raw, utf8Flag) {
    if (utf8Flag) return new TextDecoder("utf-8").decode(raw);
    try {
      return new TextDecoder("utf-8", { fatal: true }).decode(raw);
    } catch {
      return new TextDecoder("euc-kr").decode(raw);
    }
  }

  // A name inside the story folder, or null: a zip may name "../x" or "/x",
  // which must not land outside it.
  function storyPath(name) {
    const slashed = name.replace(/\\/g, "/");
    const parts = slashed.split("/").filter((p) => p && p !== ".");
    return parts.length && !parts.includes("..") && !slashed.startsWith("/") ? parts.join("/") : null;
  }

  // Drops a folder that holds everything, so the story's own files are at the top.
  function stripCommonFolder(files) {
    const tops = new Set(files.map((f) => f.path.split("/")[0]));
    if (tops.size === 1 && files.every((f) => f.path.includes("/")))
      for (const f of files) f.path = f.path.slice(f.path.indexOf("/") + 1);
    return files;
  }

  // Two files of one name, or a file where another's folder is, cannot
  // both be written: refused as a damaged zip.
  function checkTree(files) {
    const seen = new Set(files.map((f) => f.path));
    if (seen.size !== files.length) {
      const dup = files.find((f, i) => files.findIndex((g) => g.path === f.path) !== i);
      throw damaged(`"${dup.path}" is in it twice`);
    }
    for (const f of files)
      for (let at = f.path.indexOf("/"); at > 0; at = f.path.indexOf("/", at + 1))
        if (seen.has(f.path.slice(0, at))) throw damaged(`"${f.path.slice(0, at)}" is both a file and a folder`);
    return files;
  }

  // The zip's directory: where it is and how many entries it lists, from the
  // end record (or its 64-bit form).
  function findDirectory(bytes, view) {
    const last = bytes.length - 22;
    let end = -1;
    for (let at = last; at >= Math.max(0, last - 0xffff); at--)
      if (view.getUint32(at, true) === 0x06054b50 && at + 22 + view.getUint16(at + 20, true) <= bytes.length) {
        end = at;
        break;
      }
    if (end < 0) throw damaged("no end of central directory record: not a zip, or cut short");
    let count = view.getUint16(end + 10, true);
    let size = view.getUint32(end + 12, true);
    let offset = view.getUint32(end + 16, true);
    if ((count === 0xffff || size === 0xffffffff || offset === 0xffffffff) && end >= 20 &&
        view.getUint32(end - 20, true) === 0x07064b50) {
      const at = Number(view.getBigUint64(end - 12, true));
      if (at + 56 > bytes.length || view.getUint32(at, true) !== 0x06064b50) throw damaged("bad zip64 end record");
      count = Number(view.getBigUint64(at + 32, true));
      size = Number(view.getBigUint64(at + 40, true));
      offset = Number(view.getBigUint64(at + 48, true));
    }
    if (offset + size > bytes.length) throw damaged(`the directory (${size} bytes at ${offset}) lies past the end`);
    return { count, offset, end: offset + size };
  }

  // The 64-bit sizes and offset of an entry whose 32-bit fields are full.
  function zip64Fields(view, at, end, e) {
    while (at + 4 <= end) {
      const id = view.getUint16(at, true), n = view.getUint16(at + 2, true);
      if (at + 4 + n > end) break;
      if (id === 1) {
        let p = at + 4;
        const take = () => {
          if (p + 8 > at + 4 + n) throw damaged(`"${e.name}": its zip64 field is cut short`);
          const v = Number(view.getBigUint64(p, true));
          p += 8;
          return v;
        };
        if (e.size === 0xffffffff) e.size = take();
        if (e.packed === 0xffffffff) e.packed = take();
        if (e.local === 0xffffffff) e.local = take();
        return;
      }
      at += 4 + n;
    }
  }

  // Every entry of the directory, each checked against the limits before
  // any is unpacked.
  function readDirectory(bytes, limits, tooLarge) {
    const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
    const dir = findDirectory(bytes, view);
    if (dir.count > limits.files) throw new StoryError(tooLarge, `${dir.count} entries (at most ${limits.files})`);
    const entries = [];
    let total = 0;
    for (let i = 0, at = dir.offset; i < dir.count; i++) {
      if (at + 46 > dir.end || view.getUint32(at, true) !== 0x02014b50)
        throw damaged(`directory entry ${i + 1} of ${dir.count} is not where the directory says`);
      const flags = view.getUint16(at + 8, true);
      const nName = view.getUint16(at + 28, true), nExtra = view.getUint16(at + 30, true);
      const nComment = view.getUint16(at + 32, true);
      if (at + 46 + nName + nExtra + nComment > dir.end) throw damaged(`directory entry ${i + 1} runs past the directory`);
      const e = {
        name: decodeName(bytes.subarray(at + 46, at + 46 + nName), flags & 0x800),
        flags,
        method: view.getUint16(at + 10, true),
        crc: view.getUint32(at + 16, true),
        packed: view.getUint32(at + 20, true),
        size: view.getUint32(at + 24, true),
        local: view.getUint32(at + 42, true),
      };
      zip64Fields(view, at + 46 + nName, at + 46 + nName + nExtra, e);
      at += 46 + nName + nExtra + nComment;
      if (e.name.endsWith("/")) continue; // a folder
      if (e.size > limits.fileBytes)
        throw new StoryError(tooLarge, `"${e.name}" unpacks to ${e.size} bytes (at most ${limits.fileBytes})`);
      total += e.size;
      if (total > limits.totalBytes)
        throw new StoryError(tooLarge, `its files unpack to more than ${limits.totalBytes} bytes`);
      entries.push(e);
    }
    if (total > limits.ratioFrom && total > limits.ratio * bytes.length)
      throw new StoryError(tooLarge, `${bytes.length} bytes unpack to ${total} (more than ${limits.ratio} times)`);
    return { entries, view };
  }

  // Deflated data unpacked into exactly the size the directory gives: data
  // that would unpack to more stops as soon as it passes it.
  function inflateBounded(packed, size, name) {
    const out = new Uint8Array(size);
    let got = 0;
    const inflater = new fflate.Inflate((chunk) => {
      if (got + chunk.length > size) throw damaged(`"${name}" unpacks to more than the ${size} bytes it claims`);
      out.set(chunk, got);
      got += chunk.length;
    });
    const STEP = 16 * 1024; // at most about 16 MiB unpacked past the size before it is seen
    try {
      for (let at = 0; at < packed.length || at === 0; at += STEP)
        inflater.push(packed.subarray(at, at + STEP), at + STEP >= packed.length);
    } catch (err) {
      if (err instanceof StoryError) throw err;
      throw damaged(`"${name}": ${err.message || err}`);
    }
    if (got !== size) throw damaged(`"${name}" unpacks to ${got} bytes, not the ${size} it claims`);
    return out;
  }

  // The files of a zip as [{ path, data }], each entry's name made a path by
  // pathOf before it is unpacked (null: the entry is skipped; pathOf may
  // throw to refuse the zip). A zip over the limits is refused with tooLarge.
  function unpackZip(bytes, { limits, pathOf, tooLarge = TOO_LARGE }) {
    if (bytes.length < 22) throw damaged(`${bytes.length} bytes: too short to be a zip`);
    const { entries, view } = readDirectory(bytes, limits, tooLarge);
    const files = [];
    for (const e of entries) {
      const path = pathOf(e.name);
      if (path === null) continue;
      if (e.flags & 1) throw new StoryError("this zip is locked with a password", `"${e.name}" is encrypted`);
      if (e.method !== 0 && e.method !== 8)
        throw new StoryError("this zip is packed in a way the page cannot read",
                             `"${e.name}" uses compression method ${e.method}`);
      if (e.local + 30 > bytes.length || view.getUint32(e.local, true) !== 0x04034b50)
        throw damaged(`"${e.name}": no local header at ${e.local}`);
      const start = e.local + 30 + view.getUint16(e.local + 26, true) + view.getUint16(e.local + 28, true);
      if (start + e.packed > bytes.length) throw damaged(`"${e.name}": its data runs past the end`);
      const packed = bytes.subarray(start, start + e.packed);
      let data;
      if (e.method === 0) {
        if (e.packed !== e.size) throw damaged(`"${e.name}": stored, but ${e.packed} bytes packed for ${e.size}`);
        data = packed.slice();
      } else {
        data = inflateBounded(packed, e.size, e.name);
      }
      if (crc32(data) !== e.crc) throw damaged(`"${e.name}": its checksum does not match`);
      files.push({ path, data });
    }
    return files;
  }

  // The files of a zip as [{ path, data }], their paths inside the story
  // folder (names that point outside it are skipped, with a warning to warn).
  function filesFromZip(bytes, { limits = LIMITS, warn = () => {} } = {}) {
    const pathOf = (name) => {
      const path = storyPath(name);
      if (path === null) warn(`skipped "${name}": outside the story folder`);
      return path;
    };
    return checkTree(stripCommonFolder(unpackZip(bytes, { limits, pathOf })));
  }

  return { LIMITS, StoryError, unpackZip, filesFromZip, storyPath, stripCommonFolder, checkTree };
});
