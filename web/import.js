// Bringing any picture: a PNG, JPEG, GIF or BMP picked or dropped on the page
// is offered as a 320 x 200, 256-colour PCX for the working folder. The
// browser decodes and scales it; a picture of more than 256 colours is
// quantised by image-q (image-q.js, fetched the first time one needs it);
// the PCX is written here.
'use strict';

(function () {
  const WIDTH = 320, HEIGHT = 200; // the only picture size the kit's programs take
  const COLOURS = 256;
  const LIBRARY = './image-q.js';
  const MAX_FILE_BYTES = 64 * 1024 * 1024;
  const MAX_PIXELS = 50e6; // a photo of any camera; beyond it the browser may give up
  const COUNTED_PIXELS = 4e6; // a picture larger than this is taken for a photo uncounted
  const PICTURE_NAME = /\.(png|jpe?g|jfif|gif|bmp)$/i;
  const PICTURE_TYPES = ['image/png', 'image/jpeg', 'image/gif', 'image/bmp'];
  const FITS = {
    letterbox: 'Letterbox: all of it, black bars where the shape differs',
    crop: 'Crop: the middle of it fills the screen',
    stretch: 'Stretch: all of it onto the whole screen',
  };

  const isPicture = (file) => PICTURE_NAME.test(file.name) || PICTURE_TYPES.includes(file.type);

  // ---- the PCX file ----
  // 128-byte header, run-length coded rows of one 8-bit plane, 0Ch and the
  // 768-byte palette. Runs stop at 63 and at the end of a row; a byte with
  // the two top bits set is always written as a run.
  function encodePcx(pixels, palette) {
    const out = new Uint8Array(128 + 2 * WIDTH * HEIGHT + 1 + 768);
    const word = (at, value) => { out[at] = value & 255; out[at + 1] = value >> 8; };
    out[0] = 0x0a; // manufacturer
    out[1] = 5; // version with a 256-colour palette
    out[2] = 1; // run-length coded
    out[3] = 8; // bits per pixel
    word(8, WIDTH - 1);
    word(10, HEIGHT - 1);
    word(12, WIDTH); // the resolution words, which pixpack wants to be the size
    word(14, HEIGHT);
    out[65] = 1; // planes
    word(66, WIDTH); // bytes per line
    word(68, 1); // colour palette
    let at = 128;
    for (let y = 0; y < HEIGHT; y++) {
      const row = y * WIDTH;
      for (let x = 0; x < WIDTH;) {
        const value = pixels[row + x];
        let run = 1;
        while (run < 63 && x + run < WIDTH && pixels[row + x + run] === value)
          run++;
        if (run > 1 || value >= 0xc0)
          out[at++] = 0xc0 | run;
        out[at++] = value;
        x += run;
      }
    }
    out[at++] = 0x0c;
    out.set(palette, at);
    return out.slice(0, at + 768);
  }

  // ---- colours ----
  const rgbAt = (rgba, i) => rgba[i] << 16 | rgba[i + 1] << 8 | rgba[i + 2];

  // The distinct colours in the order they first appear, or null past `limit`.
  function distinctColours(rgba, limit) {
    const seen = new Set(), order = [];
    let last = -1;
    for (let i = 0; i < rgba.length; i += 4) {
      const c = rgbAt(rgba, i);
      if (c === last || seen.has(c))
        continue;
      last = c;
      if (order.length === limit)
        return null;
      seen.add(c);
      order.push(c);
    }
    return order;
  }

  // Pixels and palette of a picture of at most 256 colours. The palette is in
  // the order netpbm's `ppmtopcx -8bit` gives it (its colour hash's buckets
  // in turn, within one the colour seen last first, then black moved to the
  // front), so that a picture brought here is the same file as one made with
  // netpbm (scripts/workflow.sh); unused entries are black.
  function indexed(rgba) {
    const seen = distinctColours(rgba, COLOURS);
    if (!seen)
      return null;
    const bucket = (c) => ((c >> 16) * 1089 + (c >> 8 & 255) * 33 + (c & 255)) % 20023;
    const order = seen.map((c, first) => ({ c, first, bucket: bucket(c) }))
        .sort((a, b) => a.bucket - b.bucket || b.first - a.first).map((e) => e.c);
    const black = order.indexOf(0);
    if (black > 0)
      order.unshift(...order.splice(black, 1));
    const palette = new Uint8Array(768);
    const index = new Map();
    order.forEach((c, i) => {
      palette.set([c >> 16, c >> 8 & 255, c & 255], 3 * i);
      index.set(c, i);
    });
    const pixels = new Uint8Array(WIDTH * HEIGHT);
    for (let p = 0; p < pixels.length; p++)
      pixels[p] = index.get(rgbAt(rgba, 4 * p));
    return { pixels, palette, colours: order.length };
  }

  // The library, once; asked again after a failure (the network may be back).
  let library = null;
  function quantiser() {
    if (!library) {
      library = import(LIBRARY).catch(() => {
        library = null;
        throw new Error('pictures of more than 256 colours cannot be converted here:' +
                        ' the colour library image-q.js cannot be loaded');
      });
    }
    return library;
  }

  // The picture's part of the screen (x, y, width, height) in at most 256
  // colours, one kept for black bars around it (which dithering must not
  // spill into).
  async function quantised(rgba, [x, y, width, height], dither) {
    const q = await quantiser();
    const part = new Uint8Array(width * height * 4);
    for (let row = 0; row < height; row++)
      part.set(rgba.subarray(((y + row) * WIDTH + x) * 4, ((y + row) * WIDTH + x + width) * 4), row * width * 4);
    const distance = 'euclidean-bt709-noalpha';
    const points = q.utils.PointContainer.fromUint8Array(part, width, height);
    const palette = q.buildPaletteSync([points], {
      colors: width * height === WIDTH * HEIGHT ? COLOURS : COLOURS - 1,
      paletteQuantization: 'wuquant', colorDistanceFormula: distance,
    });
    const reduced = q.applyPaletteSync(points, palette, {
      colorDistanceFormula: distance,
      imageQuantization: dither ? 'floyd-steinberg' : 'nearest',
    }).toUint8Array();
    const out = new Uint8Array(rgba);
    for (let row = 0; row < height; row++)
      out.set(reduced.subarray(row * width * 4, (row + 1) * width * 4), ((y + row) * WIDTH + x) * 4);
    return out;
  }

  // ---- decoding and scaling ----
  async function decode(file) {
    if (file.size > MAX_FILE_BYTES)
      throw new Error(`too large to convert here (${Math.round(file.size / 1048576)} MiB)`);
    let bitmap;
    try {
      bitmap = await createImageBitmap(file);
    } catch (e) {
      throw new Error('not a picture the browser can read');
    }
    if (bitmap.width * bitmap.height > MAX_PIXELS) {
      bitmap.close();
      throw new Error(`too large to convert here (${bitmap.width} x ${bitmap.height})`);
    }
    return bitmap;
  }
  function canvas(width, height) {
    const c = document.createElement('canvas');
    c.width = width;
    c.height = height;
    return c.getContext('2d', { willReadFrequently: true });
  }
  // A picture of whole multiples of 320 x 200 is screen pixels already (a
  // screenshot); anything else has square pixels and is placed on the
  // screen as a VGA monitor shows it, 4:3.
  const isScreenShaped = (w, h) => w % WIDTH === 0 && h % HEIGHT === 0 && w / WIDTH === h / HEIGHT;

  // Where the source goes on the screen: [sx, sy, sw, sh, dx, dy, dw, dh].
  function placement(w, h, fit) {
    if (fit === 'stretch')
      return [0, 0, w, h, 0, 0, WIDTH, HEIGHT];
    const across = WIDTH / w, down = (WIDTH * 3 / 4) / h; // in square units of the 4:3 screen
    const scale = fit === 'crop' ? Math.max(across, down) : Math.min(across, down);
    const rows = HEIGHT / (WIDTH * 3 / 4); // screen rows per square unit
    if (fit === 'crop') {
      const sw = WIDTH / scale, sh = HEIGHT / rows / scale;
      return [(w - sw) / 2, (h - sh) / 2, sw, sh, 0, 0, WIDTH, HEIGHT];
    }
    const dw = Math.min(WIDTH, Math.round(w * scale)), dh = Math.min(HEIGHT, Math.round(h * scale * rows));
    return [0, 0, w, h, Math.floor((WIDTH - dw) / 2), Math.floor((HEIGHT - dh) / 2), dw, dh];
  }

  // The source's own colours, up to one past 256 (a photo stops early).
  function sourceColours(bitmap) {
    if (bitmap.width * bitmap.height > COUNTED_PIXELS)
      return COLOURS + 1;
    const c = canvas(bitmap.width, bitmap.height);
    c.drawImage(bitmap, 0, 0);
    const seen = distinctColours(c.getImageData(0, 0, bitmap.width, bitmap.height).data, COLOURS);
    return seen ? seen.length : COLOURS + 1;
  }

  // The screen's RGBA. A picture of few colours is scaled by nearest pixels,
  // so that it keeps them; a photo smoothly. Transparent parts are black.
  function screenPixels(bitmap, where, smooth) {
    const c = canvas(WIDTH, HEIGHT);
    c.fillStyle = '#000';
    c.fillRect(0, 0, WIDTH, HEIGHT);
    c.imageSmoothingEnabled = smooth;
    c.imageSmoothingQuality = 'high';
    c.drawImage(bitmap, ...where);
    return c.getImageData(0, 0, WIDTH, HEIGHT).data;
  }

  // {pcx, colours, quantised, rgba} for the options.
  async function convert(source, { fit, dither }) {
    const where = placement(source.bitmap.width, source.bitmap.height, fit);
    let rgba = screenPixels(source.bitmap, where, source.colours > COLOURS);
    let picture = indexed(rgba), quantisedHere = false;
    if (!picture) {
      // The quantiser holds the page for a moment: "converting" shows first.
      await new Promise((resolve) => setTimeout(resolve, 20));
      rgba = await quantised(rgba, where.slice(4), dither);
      picture = indexed(rgba);
      quantisedHere = true;
    }
    return { pcx: encodePcx(picture.pixels, picture.palette), colours: picture.colours,
             quantised: quantisedHere, rgba };
  }

  // ---- the offer ----
  const STYLE = `
#import { background: #1d1f24; color: #ddd; border: 1px solid #555; border-radius: 4px; max-width: 30rem; }
#import::backdrop { background: rgba(0, 0, 0, 0.6); }
#import h2 { font-size: 1.1rem; margin-top: 0; }
#import canvas { display: block; width: 320px; height: 240px; max-width: 100%; image-rendering: pixelated; background: #000; }
#import label { display: block; margin: 0.5rem 0; }
#import input[type=text] { font: inherit; width: 14rem; }
#import .note { color: #aaa; min-height: 1.3em; margin: 0.3rem 0; }
#import .note.error { color: #ff6b6b; }
#import menu { display: flex; gap: 0.4rem; padding: 0; margin: 0.8rem 0 0; }`;
  let dialog = null;
  function offerDialog() {
    if (dialog)
      return dialog;
    const style = document.createElement('style');
    style.textContent = STYLE;
    document.head.appendChild(style);
    dialog = document.createElement('dialog');
    dialog.id = 'import';
    dialog.innerHTML = `<form method="dialog">
  <h2 id="import-title"></h2>
  <canvas id="import-preview" width="${WIDTH}" height="${HEIGHT}"></canvas>
  <p class="note" id="import-note" role="status"></p>
  <label>Fit <select id="import-fit"></select></label>
  <label><input type="checkbox" id="import-dither" checked> Dithering where colours are reduced</label>
  <label>Name <input type="text" id="import-name" spellcheck="false" autocapitalize="off"></label>
  <p class="note" id="import-name-note" role="status"></p>
  <menu>
    <button id="import-convert" value="convert" autofocus>Convert</button>
    <button id="import-keep" value="keep" type="submit">Add as it is</button>
    <button id="import-cancel" value="cancel" type="submit">Cancel</button>
  </menu>
</form>`;
    const fits = dialog.querySelector('#import-fit');
    for (const [value, text] of Object.entries(FITS)) {
      const option = document.createElement('option');
      option.value = value;
      option.textContent = text;
      fits.appendChild(option);
    }
    document.body.appendChild(dialog);
    return dialog;
  }

  // The file's base name with the extension PCX, one that is not taken yet.
  function freeName(file) {
    const base = file.name.replace(/\.[^.]*$/, '').replace(/["\/\x00]/g, '_') || 'PICTURE';
    const ext = /[a-z]/.test(base) ? '.pcx' : '.PCX';
    let name = base + ext;
    for (let n = 2; window.kit.folder.has(name.toUpperCase()); n++)
      name = `${base}-${n}${ext}`;
    return name;
  }
  function nameProblem(name) {
    if (!/\.pcx$/i.test(name))
      return 'the name must end in .PCX for pixpack to find it';
    if (name.length > 255 || /["\/\x00]/.test(name) || name.startsWith('.'))
      return 'not a name a file can have here';
    return null;
  }

  function describe(result, options) {
    const how = result.quantised
      ? `reduced to ${result.colours} colours${options.dither ? ', dithered' : ''}`
      : `${result.colours} colours, kept exactly`;
    return `${how}, ${{ letterbox: 'letterboxed', crop: 'cropped', stretch: 'stretched' }[options.fit]}`;
  }

  // A running program hands its folder back when it ends, which would leave
  // out a file added meanwhile: the PCX waits for it.
  function folderFree() {
    return new Promise((done) => {
      const look = () => (window.kit.busy ? setTimeout(look, 100) : done());
      look();
    });
  }

  // One picture's offer: the preview follows the options; Convert (the
  // default, Enter) adds the PCX, "Add as it is" the file itself.
  async function offerOne(file) {
    const kit = window.kit;
    let source;
    try {
      const bitmap = await decode(file);
      source = { bitmap, colours: sourceColours(bitmap) };
    } catch (e) {
      kit.fail(`${file.name}: ${e.message || e}`);
      return;
    }
    const d = offerDialog();
    const $ = (id) => d.querySelector('#import-' + id);
    const { width, height } = source.bitmap;
    $('title').textContent = `${file.name} (${width} \u00d7 ${height}) as a 320 \u00d7 200, ` +
        '256-colour PCX';
    $('fit').value = isScreenShaped(width, height) ? 'stretch' : 'letterbox';
    $('dither').checked = true;
    $('dither').disabled = source.colours <= COLOURS && isScreenShaped(width, height);
    $('name').value = freeName(file);
    const options = () => ({ fit: $('fit').value, dither: $('dither').checked });
    const say = (where, text, error) => {
      $(where).textContent = text;
      $(where).classList.toggle('error', !!error);
    };
    const note = (text, error) => say('note', text, error);

    let result = null; // Promise of the conversion for the options shown
    const update = () => {
      const chosen = options();
      note('converting\u2026');
      const r = convert(source, chosen);
      result = r;
      r.then((done) => {
        if (result !== r)
          return;
        const preview = $('preview').getContext('2d');
        preview.putImageData(new ImageData(new Uint8ClampedArray(done.rgba), WIDTH, HEIGHT), 0, 0);
        note(describe(done, chosen));
      }, (e) => {
        if (result === r)
          note(e.message || String(e), true);
      });
      r.catch(() => {});
    };
    const checkName = () => {
      const problem = nameProblem($('name').value);
      $('convert').disabled = problem !== null;
      if (problem)
        say('name-note', problem, true);
      else if (kit.folder.has($('name').value.toUpperCase()))
        say('name-note', `${$('name').value} is in the folder already and is replaced`);
      else
        say('name-note', '');
      return problem;
    };
    $('fit').onchange = $('dither').onchange = update;
    $('name').oninput = checkName;
    update();
    checkName();

    const answer = await new Promise((resolve) => {
      d.onclose = () => resolve(d.returnValue);
      d.returnValue = '';
      d.showModal();
    });
    const chosen = options(), name = $('name').value;
    try {
      if (answer === 'convert' && !nameProblem(name)) {
        const done = await result;
        await folderFree();
        kit.addFile(name, done.pcx);
        const picture = name.slice(0, -4);
        kit.print(`${file.name} converted to ${name} (${describe(done, chosen)}):` +
                  ` pixpack ${/[\s;]/.test(picture) ? `"${picture}"` : picture} takes it`);
      } else if (answer === 'keep') {
        await folderFree();
        await kit.addFiles([file]);
      }
    } catch (e) {
      kit.fail(`${file.name} cannot be converted: ${e.message || e}`);
    } finally {
      source.bitmap.close();
    }
  }

  // Pictures dropped together are offered one after another.
  let queue = Promise.resolve();
  function offer(file) {
    queue = queue.then(() => offerOne(file));
    return queue;
  }

  window.kitImport = { isPicture, offer, encodePcx, indexed };
})();
