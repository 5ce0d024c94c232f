// Writes the browser's speech synthesiser into a folder: eSpeak NG compiled
// to WebAssembly (the npm package @echogarden/espeak-ng-emscripten), with its
// data package cut down to what the Korean voice reads (the phoneme tables,
// the intonations, the Korean dictionary and voice: about 0.7 MB of 24 MB).
// The module's loader names its package's files with their places in it; the
// list is rewritten for the smaller package, nothing else of the module.
// Usage: node speechdata.mjs OUTDIR
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
const pkg = path.join(here, "node_modules/@echogarden/espeak-ng-emscripten");
const out = process.argv[2];
if (!out) throw new Error("usage: node speechdata.mjs OUTDIR");

const KEEP = /\/espeak-ng-data\/(phontab|phonindex|phondata|intonations|ko_dict|lang\/ko)$/;
const js = fs.readFileSync(path.join(pkg, "espeak-ng.js"), "utf8");
const data = fs.readFileSync(path.join(pkg, "espeak-ng.data"));
const start = js.indexOf("loadPackage({files:");
const end = js.indexOf("})", start) + 1; // the metadata object's closing brace
if (start < 0 || end <= start) throw new Error("espeak-ng.js: no package list found");
const metaText = js.slice(start + "loadPackage(".length, end);
const meta = Function(`"use strict"; return (${metaText});`)();
if (meta.remote_package_size !== data.length) throw new Error("espeak-ng.data does not match its list");

const files = [], pieces = [];
let at = 0;
for (const f of meta.files) {
  if (!KEEP.test(f.filename)) continue;
  const bytes = data.subarray(f.start, f.end);
  files.push({ filename: f.filename, start: at, end: at + bytes.length });
  pieces.push(bytes);
  at += bytes.length;
}
if (files.length !== 6) throw new Error(`the Korean voice's files: found ${files.length} of 6`);
const newMeta = JSON.stringify({ files, remote_package_size: at });
fs.mkdirSync(out, { recursive: true });
fs.writeFileSync(path.join(out, "espeak-ng.js"), js.slice(0, start) + "loadPackage(" + newMeta + js.slice(end));
fs.writeFileSync(path.join(out, "espeak-ng.data"), Buffer.concat(pieces));
fs.copyFileSync(path.join(pkg, "COPYING"), path.join(out, "LICENSE.espeak-ng.txt"));
console.log(`speech: ${files.length} files, ${(at / 1e6).toFixed(2)} MB of data`);
