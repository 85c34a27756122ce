// Reads the stand-in's snapshots: 8-bit RGB or palette PNG, not interlaced.
'use strict';
const fs = require('node:fs');
const zlib = require('node:zlib');

function paeth(a, b, c) {
  const p = a + b - c;
  const pa = Math.abs(p - a), pb = Math.abs(p - b), pc = Math.abs(p - c);
  return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

// {width, height, rgb: Buffer of width * height * 3}
function readPng(file) {
  const data = fs.readFileSync(file);
  if (data.toString('latin1', 1, 4) !== 'PNG')
    throw new Error(`${file}: not a PNG file`);
  let at = 8, width = 0, height = 0, palette = null;
  const idat = [];
  while (at + 8 <= data.length) {
    const length = data.readUInt32BE(at);
    const type = data.toString('latin1', at + 4, at + 8);
    const body = data.subarray(at + 8, at + 8 + length);
    if (type === 'IHDR') {
      width = body.readUInt32BE(0);
      height = body.readUInt32BE(4);
      if (body[8] !== 8 || (body[9] !== 2 && body[9] !== 3) || body[12] !== 0)
        throw new Error(`${file}: only 8-bit RGB or palette without interlace is read here`);
      if (body[9] === 3)
        palette = Buffer.alloc(0);
    } else if (type === 'PLTE') {
      palette = Buffer.from(body);
    } else if (type === 'IDAT') {
      idat.push(body);
    } else if (type === 'IEND') {
      break;
    }
    at += 12 + length;
  }
  const raw = zlib.inflateSync(Buffer.concat(idat));
  const bpp = palette ? 1 : 3; // bytes a pixel
  const stride = width * bpp;
  const unfiltered = Buffer.alloc(stride * height);
  for (let y = 0; y < height; y++) {
    const filter = raw[y * (stride + 1)];
    const line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    for (let x = 0; x < stride; x++) {
      const a = x >= bpp ? unfiltered[y * stride + x - bpp] : 0;
      const b = y > 0 ? unfiltered[(y - 1) * stride + x] : 0;
      const c = x >= bpp && y > 0 ? unfiltered[(y - 1) * stride + x - bpp] : 0;
      const predictor = [0, a, b, (a + b) >> 1, paeth(a, b, c)][filter];
      if (predictor === undefined)
        throw new Error(`${file}: bad filter ${filter} on row ${y}`);
      unfiltered[y * stride + x] = (line[x] + predictor) & 0xFF;
    }
  }
  if (!palette)
    return { width, height, rgb: unfiltered };
  const rgb = Buffer.alloc(width * height * 3);
  for (let i = 0; i < width * height; i++) {
    const entry = unfiltered[i];
    if (entry * 3 + 3 > palette.length)
      throw new Error(`${file}: palette index ${entry} past the palette`);
    palette.copy(rgb, i * 3, entry * 3, entry * 3 + 3);
  }
  return { width, height, rgb };
}

module.exports = { readPng };
