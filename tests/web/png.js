// Reads PNG files: the stand-in's snapshots (8-bit RGB or indexed) and the
// browser's screenshots (8-bit RGB or RGBA), not interlaced.
'use strict';
const fs = require('node:fs');
const zlib = require('node:zlib');

function paeth(a, b, c) {
  const p = a + b - c;
  const pa = Math.abs(p - a), pb = Math.abs(p - b), pc = Math.abs(p - c);
  return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

// Bytes a pixel by colour type, at 8 bits a sample.
const CHANNELS = { 0: 1, 2: 3, 3: 1, 4: 2, 6: 4 };

// {width, height, rgb: Buffer of width * height * 3}
function readPng(file) {
  const data = Buffer.isBuffer(file) ? file : fs.readFileSync(file);
  const what = Buffer.isBuffer(file) ? 'PNG' : file;
  if (data.toString('latin1', 1, 4) !== 'PNG')
    throw new Error(`${what}: not a PNG file`);
  let at = 8, width = 0, height = 0, type = 0, palette = null;
  const idat = [];
  while (at + 8 <= data.length) {
    const length = data.readUInt32BE(at);
    const chunk = data.toString('latin1', at + 4, at + 8);
    const body = data.subarray(at + 8, at + 8 + length);
    if (chunk === 'IHDR') {
      width = body.readUInt32BE(0);
      height = body.readUInt32BE(4);
      type = body[9];
      if (body[8] !== 8 || !(type in CHANNELS) || body[12] !== 0)
        throw new Error(`${what}: only 8-bit samples without interlace are read here`);
    } else if (chunk === 'PLTE') {
      palette = body;
    } else if (chunk === 'IDAT') {
      idat.push(body);
    } else if (chunk === 'IEND') {
      break;
    }
    at += 12 + length;
  }
  if (type === 3 && !palette)
    throw new Error(`${what}: indexed without a palette`);
  const raw = zlib.inflateSync(Buffer.concat(idat));
  const bpp = CHANNELS[type];
  const stride = width * bpp;
  const samples = Buffer.alloc(stride * height);
  for (let y = 0; y < height; y++) {
    const filter = raw[y * (stride + 1)];
    const line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    for (let x = 0; x < stride; x++) {
      const a = x >= bpp ? samples[y * stride + x - bpp] : 0;
      const b = y > 0 ? samples[(y - 1) * stride + x] : 0;
      const c = x >= bpp && y > 0 ? samples[(y - 1) * stride + x - bpp] : 0;
      const predictor = [0, a, b, (a + b) >> 1, paeth(a, b, c)][filter];
      if (predictor === undefined)
        throw new Error(`${what}: bad filter ${filter} on row ${y}`);
      samples[y * stride + x] = (line[x] + predictor) & 0xFF;
    }
  }
  const rgb = Buffer.alloc(width * height * 3);
  for (let i = 0; i < width * height; i++) {
    if (type === 3) {
      const index = samples[i];
      if (index * 3 + 2 >= palette.length)
        throw new Error(`${what}: colour ${index} past the palette`);
      palette.copy(rgb, i * 3, index * 3, index * 3 + 3);
    } else if (type === 0 || type === 4) {
      rgb.fill(samples[i * bpp], i * 3, i * 3 + 3);
    } else {
      samples.copy(rgb, i * 3, i * bpp, i * bpp + 3);
    }
  }
  return { width, height, rgb };
}

module.exports = { readPng };
