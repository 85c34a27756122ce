// Pictures brought to the page in headless Chromium: made 320 x 200,
// 256-colour PCX files that the kit's programs take, the same as netpbm
// makes them where the picture has few enough colours.
'use strict';
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const zlib = require('node:zlib');
const { serve } = require('./server');
const { launch } = require('./browser');

const WEB = process.env.KIT_WEB_DIR;
const BIN = process.env.KIT_BIN_DIR;
const TIMEOUT = 30000;
const W = 320, H = 200;

let server, browser, work;
before(async () => {
  server = await serve(WEB);
  browser = await launch();
  work = fs.mkdtempSync(path.join(os.tmpdir(), 'kit-web-import-'));
});
after(async () => {
  await browser?.close();
  await server?.close();
  if (work)
    fs.rmSync(work, { recursive: true, force: true });
});

const hasNetpbm = (() => {
  try {
    execFileSync('sh', ['-c', 'command -v ppmtopcx'], { stdio: 'ignore' });
    return true;
  } catch {
    return false;
  }
})();
const hasLibrary = fs.existsSync(path.join(WEB, 'image-q.js'));

// ---- pictures ----
const CRC = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++)
    c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});
function crc32(bytes) {
  let c = 0xffffffff;
  for (const b of bytes)
    c = CRC[(c ^ b) & 255] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}
function chunk(type, body) {
  const out = Buffer.alloc(12 + body.length);
  out.writeUInt32BE(body.length, 0);
  out.write(type, 4, 'latin1');
  body.copy(out, 8);
  out.writeUInt32BE(crc32(out.subarray(4, 8 + body.length)), 8 + body.length);
  return out;
}
// An 8-bit RGB PNG of rgb (width * height * 3 bytes).
function png(width, height, rgb) {
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header[8] = 8;
  header[9] = 2;
  const rows = Buffer.alloc((width * 3 + 1) * height);
  for (let y = 0; y < height; y++)
    Buffer.from(rgb.buffer, rgb.byteOffset + y * width * 3, width * 3).copy(rows, y * (width * 3 + 1) + 1);
  return Buffer.concat([Buffer.from('\x89PNG\r\n\x1a\n', 'latin1'), chunk('IHDR', header),
                        chunk('IDAT', zlib.deflateSync(rows)), chunk('IEND', Buffer.alloc(0))]);
}
const ppm = (width, height, rgb) => Buffer.concat([Buffer.from(`P6\n${width} ${height}\n255\n`), rgb]);
// A 24-bit BMP: rows bottom up, blue first, each a multiple of 4 bytes.
function bmp(width, height, rgb) {
  const stride = Math.ceil(width * 3 / 4) * 4;
  const out = Buffer.alloc(54 + stride * height);
  out.write('BM', 0, 'latin1');
  out.writeUInt32LE(out.length, 2);
  out.writeUInt32LE(54, 10);
  out.writeUInt32LE(40, 14);
  out.writeInt32LE(width, 18);
  out.writeInt32LE(height, 22);
  out.writeUInt16LE(1, 26);
  out.writeUInt16LE(24, 28);
  out.writeUInt32LE(stride * height, 34);
  for (let y = 0; y < height; y++)
    for (let x = 0; x < width; x++)
      for (let c = 0; c < 3; c++)
        out[54 + (height - 1 - y) * stride + x * 3 + c] = rgb[(y * width + x) * 3 + 2 - c];
  return out;
}
// A GIF of 256 colours. Its LZW codes stay 9 bits wide: a clear code every
// 250 literal codes, before the table grows to 512 entries.
function gif(width, height, indices, colours) {
  const codes = [];
  indices.forEach((v, i) => {
    if (i % 250 === 0)
      codes.push(256);
    codes.push(v);
  });
  codes.push(257);
  const packed = [];
  let bits = 0, have = 0;
  for (const code of codes) {
    bits |= code << have;
    have += 9;
    for (; have >= 8; have -= 8, bits >>= 8)
      packed.push(bits & 255);
  }
  if (have)
    packed.push(bits & 255);
  const blocks = [];
  for (let at = 0; at < packed.length; at += 255)
    blocks.push(Math.min(255, packed.length - at), ...packed.slice(at, at + 255));
  const size = (n) => [n & 255, n >> 8];
  return Buffer.from([...Buffer.from('GIF89a', 'latin1'), ...size(width), ...size(height), 0xf7, 0, 0,
                      ...colours.flat(), 0x2c, 0, 0, 0, 0, ...size(width), ...size(height), 0, 8,
                      ...blocks, 0, 0x3b]);
}

// 256 colours, black among them but not first, two pairs that share a
// bucket of netpbm's colour hash, two that differ only below 6 bits; long
// runs (longer than a PCX run can hold), single pixels of every index.
function screenPicture() {
  const colours = [];
  const seen = new Set();
  const add = (r, g, b) => {
    const key = r << 16 | g << 8 | b;
    if (!seen.has(key)) {
      seen.add(key);
      colours.push([r, g, b]);
    }
  };
  add(0, 1, 0); add(0, 0, 33); add(250, 20, 4); add(0, 0, 0); add(18, 12, 25);
  add(200, 100, 40); add(201, 102, 43);
  for (let k = 0; colours.length < 256; k++)
    add((k * 37 + 11) & 255, (k * 91 + 13) & 255, (k * 53 + 7) & 255);
  const rgb = Buffer.alloc(W * H * 3), indices = new Uint8Array(W * H);
  for (let y = 0; y < H; y++)
    for (let x = 0; x < W; x++) {
      let k;
      if (y < 40)
        k = (y * 7 + (x >> 3)) % 256; // runs of 8
      else if (y === 40)
        k = 5; // one colour across the row
      else if (y < 120)
        k = (x * 3 + y * 11 + (x * x >> 4)) % 256; // mostly single pixels
      else
        k = ((y - 120) * 3 + (x >> 6)) % 256; // runs of 64
      rgb.set(colours[k], (y * W + x) * 3);
      indices[y * W + x] = k;
    }
  return { rgb, indices, colours };
}

// ---- the page ----
async function openPage() {
  const page = await browser.newPage();
  const problems = [], requests = [];
  page.on('pageerror', (e) => problems.push(e.message));
  page.on('request', (r) => requests.push(new URL(r.url()).pathname));
  await page.goto(server.url + 'index.html');
  await page.waitForFunction(() => window.kit && window.kit.ready, { timeout: TIMEOUT });
  return { page, problems, requests };
}
const idle = (page) => page.waitForFunction(() => !kit.busy, { timeout: TIMEOUT });
const outputText = (page) => page.$eval('#output', (e) => e.textContent);
async function pick(page, file) {
  await (await page.$('#picker')).uploadFile(file);
  await offered(page);
}
// A file dropped on the page, made in the browser: a canvas drawing of
// many colours saved as the given type.
async function dropDrawn(page, name, type, width, height) {
  await page.evaluate(async (name, type, width, height) => {
    const c = document.createElement('canvas');
    c.width = width;
    c.height = height;
    const g = c.getContext('2d');
    // Above a grey ramp, below squares of a thousand colours: the ramp gets
    // few of the 256, so that it shows bands or dithering.
    const gradient = g.createLinearGradient(0, 0, width, 0);
    gradient.addColorStop(0, '#000');
    gradient.addColorStop(1, '#fff');
    g.fillStyle = gradient;
    g.fillRect(0, 0, width, height / 2);
    const side = Math.max(2, Math.round(width / 40));
    for (let i = 0, y = Math.ceil(height / 2); y < height; y += side)
      for (let x = 0; x < width; x += side, i++) {
        g.fillStyle = `rgb(${(i * 97) % 256} ${(i * 61) % 256} ${(i * 173) % 256})`;
        g.fillRect(x, y, side, side);
      }
    const blob = await new Promise((done) => c.toBlob(done, type, 0.9));
    const data = new DataTransfer();
    data.items.add(new File([blob], name, { type }));
    document.body.dispatchEvent(new DragEvent('drop', { dataTransfer: data, bubbles: true, cancelable: true }));
  }, name, type, width, height);
  await offered(page);
}
// The offer is up, its preview done for the options shown.
const offered = (page) => page.waitForFunction(() => {
  const d = document.getElementById('import');
  return d && d.open && !/converting/.test(document.getElementById('import-note').textContent);
}, { timeout: TIMEOUT });
const closed = (page) => page.waitForFunction(() => !document.getElementById('import').open, { timeout: TIMEOUT });
async function choose(page, { fit, dither }) {
  await page.select('#import-fit', fit);
  if (dither !== await page.$eval('#import-dither', (e) => e.checked))
    await page.click('#import-dither');
  await offered(page);
}
function download(page, name) {
  return page.evaluate(async (n) => {
    const link = [...document.querySelectorAll('#folder a')].find((a) => a.download === n);
    return link ? Array.from(new Uint8Array(await (await fetch(link.href)).arrayBuffer())) : null;
  }, name).then((bytes) => bytes && Buffer.from(bytes));
}
async function runInPage(page, line) {
  await page.evaluate((l) => { kit.run(l); }, line);
  await idle(page);
}
function native(dir, program, args) {
  return execFileSync(path.join(BIN, program), args, {
    cwd: dir, env: { ...process.env, PC_DISPLAY: 'headless' }, stdio: ['ignore', 'pipe', 'pipe'],
  }).toString();
}

// The pixels of a 320 x 200 PCX as the format has them (header checked).
function decodePcx(file) {
  assert.equal(file[0], 0x0a);
  assert.deepEqual([file[3], file[65], file.readUInt16LE(8), file.readUInt16LE(10), file.readUInt16LE(12),
                    file.readUInt16LE(14), file.readUInt16LE(66)], [8, 1, W - 1, H - 1, W, H, W]);
  assert.equal(file[file.length - 769], 0x0c);
  const pixels = Buffer.alloc(W * H);
  let at = 128, p = 0;
  for (let y = 0; y < H; y++)
    for (let x = 0; x < W;) {
      let run = 1, value = file[at++];
      if (value >= 0xc0) {
        run = value & 0x3f;
        value = file[at++];
      }
      assert.ok(x + run <= W, `a run across the end of row ${y}`);
      pixels.fill(value, p, p + run);
      p += run;
      x += run;
    }
  assert.equal(at, file.length - 769, 'the palette right after the rows');
  return { pixels, palette: file.subarray(file.length - 768) };
}

test('a 320 x 200 PNG, BMP or GIF of 256 colours becomes the PCX netpbm makes, and the same GGR and PGR',
     { skip: !hasNetpbm && 'netpbm (ppmtopcx) is not installed' }, async () => {
  const { rgb, indices, colours } = screenPicture();
  const dir = fs.mkdtempSync(path.join(work, 'netpbm-'));
  fs.writeFileSync(path.join(dir, 'PICT.PCX'), execFileSync('ppmtopcx', ['-8bit'], {
    input: ppm(W, H, rgb), stdio: ['pipe', 'pipe', 'ignore'] }));
  native(dir, 'pixpack', ['PICT']);
  native(dir, 'huegrab', ['PICT']);
  const files = { PNG: png(W, H, rgb), BMP: bmp(W, H, rgb), GIF: gif(W, H, indices, colours) };

  const { page, problems, requests } = await openPage();
  for (const [kind, data] of Object.entries(files)) {
    const picked = path.join(work, `${kind}.${kind.toLowerCase()}`);
    fs.writeFileSync(picked, data);
    await pick(page, picked);
    assert.equal(await page.$eval('#import-name', (e) => e.value), `${kind}.PCX`);
    assert.equal(await page.$eval('#import-fit', (e) => e.value), 'stretch', 'screen pixels as they are');
    await page.click('#import-convert');
    await closed(page);
    await page.waitForFunction((n) => kit.folder.has(n), { timeout: TIMEOUT }, `${kind}.PCX`);
    assert.deepEqual(await download(page, `${kind}.PCX`), fs.readFileSync(path.join(dir, 'PICT.PCX')),
        `the PCX from the ${kind} byte for byte`);

    await runInPage(page, `pixpack ${kind};huegrab ${kind}`);
    for (const ext of ['ggr', 'pgr'])
      assert.deepEqual(await download(page, `${kind}.${ext}`), fs.readFileSync(path.join(dir, `PICT.${ext}`)),
          `${kind}.${ext}`);
  }
  assert.match(await outputText(page), /PNG\.png converted to PNG\.PCX[\s\S]*Succeed/);
  assert.ok(!requests.includes('/image-q.js'), 'no quantiser fetched for pictures of 256 colours');
  assert.deepEqual(problems, []);
  assert.deepEqual(await page.evaluate(() => kit.errors), []);
  await page.close();
});

// Rows of the picture that are all one colour, the palette's black.
function blackRows({ pixels, palette }) {
  const rows = [];
  for (let y = 0; y < H; y++) {
    const row = pixels.subarray(y * W, (y + 1) * W);
    if (row.every((v) => palette[3 * v] + palette[3 * v + 1] + palette[3 * v + 2] === 0))
      rows.push(y);
  }
  return rows;
}

test('a photo of many colours and another size, letterboxed or cropped, dithered or not, is taken by pixpack',
     { skip: !hasLibrary && 'the page was built without image-q' }, async () => {
  const { page, problems, requests } = await openPage();
  assert.ok(!requests.includes('/image-q.js'), 'the quantiser is not fetched with the page');
  // 16:9: letterboxed on the 4:3 screen, 150 of its 200 rows in the middle.
  await dropDrawn(page, 'Wide photo.jpg', 'image/jpeg', 640, 360);
  assert.equal(await page.$eval('#import-fit', (e) => e.value), 'letterbox');
  assert.ok(await page.$eval('#import-dither', (e) => e.checked), 'dithered by default');
  await page.keyboard.press('Enter'); // no choice made: the defaults
  await closed(page);
  await page.waitForFunction(() => kit.folder.has('WIDE PHOTO.PCX'), { timeout: TIMEOUT });
  assert.ok(requests.includes('/image-q.js'));
  assert.equal(await page.$eval('#picture', (e) => e.value), 'Wide photo', 'the chain on the new picture');
  const letterboxed = decodePcx(await download(page, 'Wide photo.pcx'));
  const bars = blackRows(letterboxed);
  assert.deepEqual(bars, [...Array(25).keys(), ...Array.from({ length: 25 }, (_, i) => 175 + i)]);
  assert.ok(new Set(letterboxed.pixels).size > 200, 'most of the 256 colours used');

  // The same photo cropped: no bars; without dithering the ramp is in bands,
  // with far fewer changes from one pixel to the next along its rows.
  const ramp = ({ pixels }) => {
    let n = 0;
    for (let y = 10; y < 90; y++)
      for (let x = 1; x < W; x++)
        n += pixels[y * W + x] !== pixels[y * W + x - 1];
    return n;
  };
  const cropped = [];
  for (const [name, dither] of [['Wide photo-2.pcx', false], ['Wide photo-3.pcx', true]]) {
    await dropDrawn(page, 'Wide photo.jpg', 'image/jpeg', 640, 360);
    assert.equal(await page.$eval('#import-name', (e) => e.value), name, 'the earlier ones kept');
    await choose(page, { fit: 'crop', dither });
    await page.click('#import-convert');
    await closed(page);
    await page.waitForFunction((n) => kit.folder.has(n.toUpperCase()), { timeout: TIMEOUT }, name);
    cropped.push(decodePcx(await download(page, name)));
    assert.deepEqual(blackRows(cropped.at(-1)), []);
  }
  assert.ok(ramp(cropped[0]) * 3 < ramp(cropped[1]), `${ramp(cropped[0])} against ${ramp(cropped[1])}`);

  // A tall one, stretched; the programs in the page and natively take them all.
  await dropDrawn(page, 'TALL.png', 'image/png', 123, 457);
  await choose(page, { fit: 'stretch', dither: true });
  await page.click('#import-convert');
  await closed(page);
  await page.waitForFunction(() => kit.folder.has('TALL.PCX'), { timeout: TIMEOUT });
  await runInPage(page, 'pixpack "Wide photo";pixpack "Wide photo-2";pixpack TALL');
  assert.equal((await outputText(page)).match(/Succeed\./g)?.length, 3, await outputText(page));
  const dir = fs.mkdtempSync(path.join(work, 'native-'));
  for (const name of ['Wide photo.pcx', 'Wide photo-3.pcx', 'TALL.PCX']) {
    fs.writeFileSync(path.join(dir, name), await download(page, name));
    assert.match(native(dir, 'pixpack', [name.slice(0, -4)]), /Succeed\./, name);
  }
  assert.deepEqual(problems, []);
  assert.deepEqual(await page.evaluate(() => kit.errors), []);
  await page.close();
});

test('the offer declined or the file kept as it is; without the quantiser one line says so', async () => {
  const { page, problems } = await openPage();
  await page.setRequestInterception(true);
  page.on('request', (r) => (r.url().endsWith('/image-q.js') ? r.abort() : r.continue()));
  const before = await page.evaluate(() => [...kit.folder.keys()]);

  await dropDrawn(page, 'photo.png', 'image/png', 400, 300);
  assert.match(await page.$eval('#import-note', (e) => e.textContent),
      /more than 256 colours cannot be converted here/);
  await page.click('#import-convert');
  await closed(page);
  await page.waitForFunction(() => kit.errors.length > 0, { timeout: TIMEOUT });
  assert.deepEqual(await page.evaluate(() => kit.errors),
      ['photo.png cannot be converted: pictures of more than 256 colours cannot be converted here:' +
       ' the colour library image-q.js cannot be loaded']);

  await dropDrawn(page, 'photo.png', 'image/png', 400, 300);
  await page.keyboard.press('Escape');
  await closed(page);
  await dropDrawn(page, 'photo.png', 'image/png', 400, 300);
  await page.click('#import-keep');
  await closed(page);
  await page.waitForFunction(() => kit.folder.has('PHOTO.PNG'), { timeout: TIMEOUT });
  assert.deepEqual(await page.evaluate(() => [...kit.folder.keys()].sort()), [...before, 'PHOTO.PNG'].sort());

  // A picture of few colours needs no quantiser; a broken one is refused.
  await page.evaluate(() => {
    const c = document.createElement('canvas');
    c.width = 64;
    c.height = 40;
    const g = c.getContext('2d');
    g.fillStyle = '#c00';
    g.fillRect(0, 0, 32, 40);
    return new Promise((done) => c.toBlob((blob) => {
      const data = new DataTransfer();
      data.items.add(new File([blob], 'flag.png', { type: 'image/png' }));
      data.items.add(new File([new Uint8Array([1, 2, 3])], 'broken.jpg', { type: 'image/jpeg' }));
      document.body.dispatchEvent(new DragEvent('drop', { dataTransfer: data, bubbles: true, cancelable: true }));
      done();
    }));
  });
  await offered(page);
  // The name asked for: one that is taken is replaced, said so; one that
  // pixpack cannot find is refused.
  const named = async (name) => {
    await page.$eval('#import-name', (e, n) => {
      e.value = n;
      e.dispatchEvent(new Event('input'));
    }, name);
    return page.evaluate(() => [document.getElementById('import-name-note').textContent,
                                document.getElementById('import-convert').disabled]);
  };
  assert.deepEqual(await named('sunset.pcx'), ['sunset.pcx is in the folder already and is replaced', false]);
  assert.deepEqual(await named('flag.txt'), ['the name must end in .PCX for pixpack to find it', true]);
  assert.deepEqual(await named('flag.pcx'), ['', false]);
  await page.click('#import-convert');
  await page.waitForFunction(() => kit.folder.has('FLAG.PCX') && kit.errors.length > 1, { timeout: TIMEOUT });
  assert.match((await page.evaluate(() => kit.errors))[1], /^broken\.jpg: not a picture the browser can read$/);
  const flag = decodePcx(await download(page, 'flag.pcx'));
  assert.equal(new Set(flag.pixels).size, 2, 'red and black, scaled by nearest pixels');
  assert.deepEqual(problems, []);
  await page.close();
});
