// The page's story reader under Node: zips of every kind read back to the
// files they hold, each damaged or oversized one refused with the player's
// message and the reason, bombs refused at once, never unpacked.
// usage: node web/tests/storyfiles.test.mjs
import { createRequire } from "node:module";
import { bombZip, cp949, makeZip } from "./zipfixture.mjs";

const require = createRequire(import.meta.url);
const { filesFromZip, LIMITS, StoryError } = require("../storyfiles.js");

let failed = 0;
const check = (ok, what) => {
  console.log(`${ok ? "ok" : "FAIL"} - ${what}`);
  if (!ok) failed++;
};
const listing = (files) => files.map((f) => `${f.path}=${Buffer.from(f.data).toString()}`).join(" ");
const UTF8 = 0x800;

// --- zips that read: names, folders, methods ---
const reads = [
  { what: "stored and deflated files inside one top folder, which is dropped",
    zip: [{ name: "story/", data: "" }, { name: "story/G_m_info.st", data: "list" },
          { name: "story/Bmp/a.bmp", data: "BM".repeat(500), method: 8 }],
    want: "G_m_info.st=list Bmp/a.bmp=" + "BM".repeat(500) },
  { what: "a name flagged UTF-8 with no character above U+00FF is decoded once",
    zip: [{ name: "café.txt", data: "x", flags: UTF8 }], want: "café.txt=x" },
  { what: "a name flagged UTF-8 in Korean",
    zip: [{ name: "장면.bmp", data: "y", flags: UTF8 }], want: "장면.bmp=y" },
  { what: "an unflagged name in UTF-8 (as some tools write) is taken as UTF-8",
    zip: [{ name: "장면.bmp", data: "z" }], want: "장면.bmp=z" },
  { what: "an unflagged name in code page 949 (as a Korean system writes)",
    zip: [{ name: cp949("이야기\\장면.bmp"), data: "w" }, { name: "a.st", data: "1" }], want: "이야기/장면.bmp=w a.st=1" },
  { what: "an empty file and backslashes as separators",
    zip: [{ name: "Wave\\empty.wav", data: "" }, { name: "a.st", data: "1" }], want: "Wave/empty.wav= a.st=1" },
];
for (const c of reads) {
  let got;
  try {
    got = listing(filesFromZip(makeZip(c.zip)));
  } catch (err) {
    got = `${err.message} (${err.detail})`;
  }
  check(got === c.want, `${c.what}: ${got.length > 80 ? got.slice(0, 80) + "…" : got}`);
}

// Names that would land outside the story folder are skipped, and said.
{
  const warned = [];
  const files = filesFromZip(makeZip([{ name: "../../morivel/glyphs.bin", data: "x" }, { name: "/abs.st", data: "x" },
                                      { name: "ok.st", data: "1" }]), { warn: (w) => warned.push(w) });
  check(listing(files) === "ok.st=1" && warned.length === 2 && /outside the story folder/.test(warned[0]),
        `names outside the story folder are skipped with a warning (${listing(files)}; ${warned.join("; ")})`);
}

// --- zips that are refused: the message, and the reason behind it ---
const DAMAGED = "this zip is damaged", TOO_LARGE = "this zip is too large to be a story";
const good = makeZip([{ name: "a.st", data: "hello" }, { name: "b.st", data: "world".repeat(100), method: 8 }]);
const withCd = (edit) => { // the good zip with its directory's first entry edited
  const z = Buffer.from(good);
  const cd = z.readUInt32LE(z.length - 6);
  edit(z, cd);
  return z;
};
const small = { ...LIMITS, files: 3, totalBytes: 1000, fileBytes: 600, ratioFrom: 100, ratio: 4 };
const refusals = [
  { what: "bytes that are no zip", zip: Buffer.alloc(1000, 7), msg: DAMAGED, why: /no end of central directory/ },
  { what: "a zip too short to be one", zip: Buffer.from("PK"), msg: DAMAGED, why: /too short/ },
  { what: "a zip cut short", zip: good.subarray(0, good.length - 30), msg: DAMAGED, why: /no end of central/ },
  { what: "a file and a folder of one name",
    zip: makeZip([{ name: "Bmp", data: "x" }, { name: "Bmp/a.bmp", data: "y" }]), msg: DAMAGED,
    why: /"Bmp" is both a file and a folder/ },
  { what: "one name twice", zip: makeZip([{ name: "a.st", data: "1" }, { name: "a.st", data: "2" }]), msg: DAMAGED,
    why: /"a.st" is in it twice/ },
  { what: "a directory that lies past the end",
    zip: withCd((z) => z.writeUInt32LE(0x7fffffff, z.length - 6)), msg: DAMAGED, why: /past the end/ },
  { what: "a local header that is not where the directory says",
    zip: withCd((z, cd) => z.writeUInt32LE(3, cd + 42)), msg: DAMAGED, why: /no local header/ },
  { what: "data that runs past the end",
    zip: withCd((z, cd) => z.writeUInt32LE(0x7fff0000, cd + 20)), msg: DAMAGED, why: /runs past the end/ },
  { what: "a checksum that does not match",
    zip: withCd((z, cd) => z.writeUInt32LE(12345, cd + 16)), msg: DAMAGED, why: /checksum/ },
  { what: "deflated data that unpacks to more than it claims",
    zip: makeZip([{ name: "a.st", data: "x".repeat(5000), method: 8, size: 100 }]), msg: DAMAGED,
    why: /more than the 100 bytes it claims/ },
  { what: "deflated data that unpacks to less than it claims",
    zip: makeZip([{ name: "a.st", data: "x".repeat(50), method: 8, size: 100 }]), msg: DAMAGED,
    why: /50 bytes, not the 100/ },
  { what: "deflated data that is no deflate stream",
    zip: makeZip([{ name: "a.st", packed: Buffer.alloc(40, 0xff), method: 8, size: 10 }]), msg: DAMAGED,
    why: /"a.st": / },
  { what: "a stored file whose sizes disagree",
    zip: makeZip([{ name: "a.st", data: "abc", size: 4 }]), msg: DAMAGED, why: /stored, but 3 bytes/ },
  { what: "an encrypted file", zip: makeZip([{ name: "a.st", data: "abc", flags: 1 }]),
    msg: "this zip is locked with a password", why: /encrypted/ },
  { what: "an unknown compression", zip: makeZip([{ name: "a.st", data: "abc", method: 12 }]),
    msg: "this zip is packed in a way the page cannot read", why: /method 12/ },
  { what: "more files than the limit", limits: small,
    zip: makeZip(["a", "b", "c", "d"].map((n) => ({ name: n, data: n }))), msg: TOO_LARGE, why: /4 entries/ },
  { what: "one file larger than the limit", limits: small,
    zip: makeZip([{ name: "a", data: "x".repeat(700), method: 8 }]), msg: TOO_LARGE, why: /"a" unpacks to 700/ },
  { what: "files larger than the limit together", limits: small,
    zip: makeZip([{ name: "a", data: "x".repeat(500) }, { name: "b", data: "y".repeat(501) }]), msg: TOO_LARGE,
    why: /more than 1000 bytes/ },
  { what: "a zip that unpacks to many times its size", limits: small,
    zip: makeZip([{ name: "a", data: "x".repeat(500), method: 8 }]), msg: TOO_LARGE, why: /more than 4 times/ },
  { what: "a 2 GiB bomb that tells its size", zip: bombZip(2048), msg: TOO_LARGE, why: /unpacks to 2147483648/ },
  { what: "a 2 GiB bomb that claims 1 MiB", zip: bombZip(2048, 1 << 20), msg: DAMAGED,
    why: /more than the 1048576 bytes it claims/ },
];
for (const c of refusals) {
  const t0 = performance.now();
  let err = null;
  try {
    filesFromZip(c.zip, c.limits ? { limits: c.limits } : {});
  } catch (e) {
    err = e;
  }
  const ms = (performance.now() - t0).toFixed(0);
  check(err instanceof StoryError && err.message === c.msg && c.why.test(err.detail),
        `${c.what}: refused as "${err && err.message}" (${err && err.detail}; ${ms} ms)`);
}

if (failed) {
  console.log(`${failed} failed`);
  process.exit(1);
}
console.log("story file tests passed");
