// Zips made byte by byte for the tests, honest or not: each entry's name
// (bytes, as a Korean system writes them, or a string), data, method (0
// stored, 8 deflated), flags, and the sizes and checksum its headers claim.
import { execFileSync } from "node:child_process";
import zlib from "node:zlib";

// Text in code page 949, as a Korean system names its files.
export const cp949 = (s) => execFileSync("iconv", ["-f", "UTF-8", "-t", "CP949"], { input: s });

const u8 = (x) => (typeof x === "string" ? Buffer.from(x) : Buffer.from(x));

// entries: [{ name, data, method = 0, flags = 0, packed (bytes as stored),
//             size, crc (claimed; default: the true ones) }]
export function makeZip(entries) {
  const parts = [], central = [];
  let at = 0;
  for (const e of entries) {
    const name = u8(e.name);
    const data = e.data === undefined ? Buffer.alloc(0) : u8(e.data);
    const method = e.method ?? 0;
    const packed = e.packed ?? (method === 8 ? zlib.deflateRawSync(data) : data);
    const crc = e.crc ?? zlib.crc32(data);
    const size = e.size ?? data.length;
    const head = Buffer.alloc(30);
    head.writeUInt32LE(0x04034b50, 0);
    head.writeUInt16LE(20, 4);
    head.writeUInt16LE(e.flags ?? 0, 6);
    head.writeUInt16LE(method, 8);
    head.writeUInt32LE(crc, 14);
    head.writeUInt32LE(packed.length, 18);
    head.writeUInt32LE(size, 22);
    head.writeUInt16LE(name.length, 26);
    const dir = Buffer.alloc(46);
    dir.writeUInt32LE(0x02014b50, 0);
    dir.writeUInt16LE(20, 4);
    dir.writeUInt16LE(20, 6);
    dir.writeUInt16LE(e.flags ?? 0, 8);
    dir.writeUInt16LE(method, 10);
    dir.writeUInt32LE(crc, 16);
    dir.writeUInt32LE(packed.length, 20);
    dir.writeUInt32LE(size, 24);
    dir.writeUInt16LE(name.length, 28);
    dir.writeUInt32LE(at, 42);
    parts.push(head, name, packed);
    central.push(dir, name);
    at += 30 + name.length + packed.length;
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

// A deflate stream of n MiB of zeros (n a multiple of 16), made in a moment:
// one flushed block of 16 MiB repeated, then an empty final block.
export function zerosDeflated(nMiB) {
  const block = zlib.deflateRawSync(Buffer.alloc(16 << 20), { level: 9, finishFlush: zlib.constants.Z_FULL_FLUSH });
  return Buffer.concat([...Array(nMiB / 16).fill(block), Buffer.from([0x03, 0x00])]);
}

// A zip bomb: one file of n MiB of zeros, its size told truly (refused by
// the directory alone) or as `claimed` bytes (found out while unpacking).
export function bombZip(nMiB, claimed) {
  return makeZip([{ name: "Bmp/zeros.bmp", method: 8, packed: zerosDeflated(nMiB), crc: 0,
                    size: claimed ?? nMiB * 1024 * 1024 }]);
}
