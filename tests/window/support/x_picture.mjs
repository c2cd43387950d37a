// A picture of one X window as the X server holds it, read with xwd and written as PNG: what a person looks
// at, taken without asking the web view (whose own screenshot waits for a paint that a still page, drawn
// without a compositor, never makes).
import { execFile } from "node:child_process";
import { deflateSync } from "node:zlib";
import { promisify } from "node:util";

const run_file = promisify(execFile);

const crc_table = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});

function crc32(bytes) {
  let c = 0xffffffff;
  for (const byte of bytes) c = crc_table[(c ^ byte) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

function chunk(type, data) {
  const body = Buffer.concat([Buffer.from(type, "ascii"), data]);
  const length = Buffer.alloc(4);
  length.writeUInt32BE(data.length);
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(body));
  return Buffer.concat([length, body, crc]);
}

/** An RGB PNG of `width` × `height` from a function giving each pixel's [r, g, b]. */
function png(width, height, pixel) {
  const rows = Buffer.alloc(height * (1 + width * 3));
  let at = 0;
  for (let y = 0; y < height; y++) {
    rows[at++] = 0;
    for (let x = 0; x < width; x++) {
      const [r, g, b] = pixel(x, y);
      rows[at++] = r;
      rows[at++] = g;
      rows[at++] = b;
    }
  }
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header.set([8, 2, 0, 0, 0], 8);
  const signature = Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
  return Buffer.concat([signature, chunk("IHDR", header), chunk("IDAT", deflateSync(rows)), chunk("IEND", Buffer.alloc(0))]);
}

/** The pixels of xwd's output for a true-colour window (24 or 32 bits a pixel, as Xvfb's 24-bit screen
 *  gives): its size and the [r, g, b] of each point. */
export function read_xwd(xwd) {
  const field = (i) => xwd.readUInt32BE(i * 4);
  const [header_size, width, height, byte_order, bits_per_pixel, bytes_per_line] = [0, 4, 5, 7, 11, 12].map(field);
  const masks = [field(14), field(15), field(16)];
  const colours = field(19);
  if (bits_per_pixel !== 32 && bits_per_pixel !== 24) throw new Error(`xwd gave ${bits_per_pixel} bits a pixel`);
  const data = header_size + colours * 12;
  const bytes = bits_per_pixel / 8;
  const shifts = masks.map((mask) => 31 - Math.clz32(mask & -mask));
  const pixel = (x, y) => {
    const at = data + y * bytes_per_line + x * bytes;
    let value = 0;
    for (let i = 0; i < bytes; i++) value |= xwd[at + (byte_order === 0 ? i : bytes - 1 - i)] << (8 * i);
    return masks.map((mask, i) => ((value & mask) >>> shifts[i]) & 0xff);
  };
  return { width, height, pixel };
}

/** Turns xwd's output for a true-colour window into PNG. */
export function xwd_to_png(xwd) {
  const { width, height, pixel } = read_xwd(xwd);
  return png(width, height, pixel);
}

async function xwd_of(display, id) {
  const { stdout } = await run_file("xwd", ["-silent", "-id", id], { env: { ...process.env, DISPLAY: display }, encoding: "buffer", maxBuffer: 64 << 20 });
  return stdout;
}

/** The pixels of the window `id` on `display`, without its frame (see read_xwd). */
export async function window_pixels(display, id) {
  return read_xwd(await xwd_of(display, id));
}

/** A PNG of the window `id` on `display`, without its frame. */
export async function window_picture(display, id) {
  return xwd_to_png(await xwd_of(display, id));
}
