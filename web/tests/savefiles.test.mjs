// The page's saves zips under Node: the data folder packed for "download
// saves" unpacks with the desktop's unzip into the same files; zips the
// desktop's zip makes of the folder read back; every name outside the
// folder's layout, and every zip too large, refuses the whole upload.
// usage: node web/tests/savefiles.test.mjs
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import { createRequire } from "node:module";
import os from "node:os";
import path from "node:path";
import { bombZip, makeZip } from "./zipfixture.mjs";

const require = createRequire(import.meta.url);
const { savedFiles, savesFromZip, zipSaves, zipName, LIMITS } = require("../savefiles.js");
const { StoryError } = require("../storyfiles.js");

let failed = 0;
const check = (ok, what) => {
  console.log(`${ok ? "ok" : "FAIL"} - ${what}`);
  if (!ok) failed++;
};
const listing = (files) => files.map((f) => `${f.path}=${Buffer.from(f.data).toString("latin1")}`).sort().join(" ");
const tmp = fs.mkdtempSync(path.join(os.tmpdir(), "morivel-saves-"));

// A data folder as the desktop keeps it: two stories' folders with slots, a
// thumbnail (bytes that do not pack), a resume point and a record of pieces
// seen (empty).
const A = "stories/0123456789abcdef/", B = "stories/fedcba9876543210/";
const bmp = Buffer.from(Array.from({ length: 3000 }, (_, i) => (i * 7919) & 255));
const folder = [
  { path: A + "slot0.sav", data: Buffer.from("morivel save 1\nscene=scene1.st\n") },
  { path: A + "slot3.sav", data: Buffer.from("morivel save 1\nscene=scene2.st\n".repeat(40)) },
  { path: A + "slot3.bmp", data: bmp },
  { path: A + "seen.txt", data: Buffer.from("") },
  { path: B + "resume.sav", data: Buffer.from("morivel save 1\n") },
];

// --- download: what the page packs, the desktop's unzip puts in place ---
check(listing(savedFiles([...folder, { path: A + ".slot0.sav.tmp1234", data: "cut short" }])) === listing(folder),
      "a temporary beside the saves is left out of the download");
{
  const zip = Buffer.from(zipSaves(folder));
  fs.writeFileSync(path.join(tmp, "out.zip"), zip);
  const into = path.join(tmp, "desktop", ".local", "share", "morivel");
  fs.mkdirSync(into, { recursive: true });
  execFileSync("unzip", ["-q", path.join(tmp, "out.zip"), "-d", into]);
  const got = folder.map((f) => ({ path: f.path, data: fs.readFileSync(path.join(into, f.path)) }));
  const extra = execFileSync("find", [into, "-type", "f"], { encoding: "utf8" }).trim().split("\n").length;
  check(listing(got) === listing(folder) && extra === folder.length,
        `the downloaded zip unzips on the desktop into the same ${folder.length} files (${extra} found)`);
  check(listing(savesFromZip(zip)) === listing(folder), "the downloaded zip uploads back into the same files");
}

// --- upload: zips the desktop's zip makes of its folder ---
{
  const share = path.join(tmp, "desktop", ".local", "share");
  execFileSync("zip", ["-qr", path.join(tmp, "inside.zip"), "."], { cwd: path.join(share, "morivel") });
  execFileSync("zip", ["-qr", path.join(tmp, "whole.zip"), "morivel"], { cwd: share });
  for (const name of ["inside.zip", "whole.zip"]) {
    let got;
    try {
      got = listing(savesFromZip(fs.readFileSync(path.join(tmp, name))));
    } catch (err) {
      got = `${err.message} (${err.detail})`;
    }
    check(got === listing(folder), `a zip made by zip -r of the folder (${name}) reads into its files`);
  }
}

// --- refused: the whole zip, with the player's words and the entry named ---
const NOT_SAVES = "this zip holds files that are not saves";
const TOO_LARGE = "this zip is too large to be saves";
const ok = { name: A + "slot0.sav", data: "q" };
const refusals = [
  { what: "a name that climbs out", zip: [ok, { name: "../x.txt", data: "x" }], msg: NOT_SAVES, why: /"\.\.\/x\.txt"/ },
  { what: "a name that climbs out inside", zip: [{ name: "a/../../b.txt", data: "x" }], msg: NOT_SAVES,
    why: /"a\/\.\.\/\.\.\/b\.txt"/ },
  { what: "an absolute name", zip: [{ name: "/etc/x.txt", data: "x" }, ok], msg: NOT_SAVES, why: /"\/etc\/x\.txt"/ },
  { what: "a drive letter", zip: [{ name: "C:/x.txt", data: "x" }], msg: NOT_SAVES, why: /"C:\/x\.txt"/ },
  { what: "backslashes", zip: [{ name: "a\\x.txt", data: "x" }], msg: NOT_SAVES, why: /is not a name/ },
  { what: "a story's own file", zip: [{ name: "Bmp/scene1.bmp", data: "BM" }], msg: NOT_SAVES,
    why: /"Bmp\/scene1\.bmp"/ },
  { what: "a slot outside the stories' folders", zip: [{ name: "slot0.sav", data: "x" }], msg: NOT_SAVES,
    why: /"slot0\.sav"/ },
  { what: "a story folder not named by an identity", zip: [{ name: "stories/demo/slot0.sav", data: "x" }],
    msg: NOT_SAVES, why: /"stories\/demo\/slot0\.sav"/ },
  { what: "a slot past the ninth", zip: [{ name: A + "slot10.sav", data: "x" }], msg: NOT_SAVES, why: /slot10/ },
  { what: "folders too deep", zip: [{ name: A + "x/slot0.sav", data: "x" }], msg: NOT_SAVES, why: /x\/slot0/ },
  { what: "a temporary", zip: [{ name: A + ".slot0.sav.tmp", data: "x" }], msg: NOT_SAVES, why: /\.slot0\.sav\.tmp/ },
  { what: "a name only half under the top folder", zip: [{ name: "morivel/" + A + "slot0.sav", data: "x" }, ok],
    msg: NOT_SAVES, why: /"morivel\/stories/ },
  { what: "a file larger than a save can be",
    zip: [{ name: A + "slot1.bmp", data: Buffer.alloc(LIMITS.fileBytes + 1), method: 8 }], msg: TOO_LARGE,
    why: /"stories\/0123456789abcdef\/slot1\.bmp" unpacks to/ },
  { what: "a 2 GiB bomb", raw: bombZip(2048), msg: TOO_LARGE, why: /unpacks to 2147483648/ },
  { what: "more files than a folder of saves holds",
    zip: Array.from({ length: LIMITS.files + 1 }, (_, i) => ({ name: `${i}.sav`, data: "" })), msg: TOO_LARGE,
    why: /entries/ },
  { what: "bytes that are no zip", raw: Buffer.alloc(100, 1), msg: "this zip is damaged", why: /no end of central/ },
  { what: "one file twice", zip: [ok, ok], msg: "this zip is damaged", why: /in it twice/ },
];
for (const c of refusals) {
  let err = null;
  try {
    savesFromZip(c.raw || makeZip(c.zip));
  } catch (e) {
    err = e;
  }
  check(err instanceof StoryError && err.message === c.msg && c.why.test(err.detail),
        `${c.what}: refused as "${err && err.message}" (${err && err.detail})`);
}

// --- the download's name ---
const names = [
  ["Demo", "Demo-saves.zip"],
  ["my story.zip", "my-story-saves.zip"],
  ["이야기", "이야기-saves.zip"],
  ["../../etc", "etc-saves.zip"],
  ["", "morivel-saves.zip"],
];
for (const [story, want] of names)
  check(zipName(story) === want, `the saves of "${story}" download as ${zipName(story)}`);

fs.rmSync(tmp, { recursive: true, force: true });
if (failed) {
  console.log(`${failed} failed`);
  process.exit(1);
}
console.log("save file tests passed");
