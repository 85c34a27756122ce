// The page in headless Chromium against the native build: the same commands
// give the same screen and the same files.
'use strict';
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { serve } = require('./server');
const { launch } = require('./browser');
const { readPng } = require('./png');

const WEB = process.env.KIT_WEB_DIR;
const BIN = process.env.KIT_BIN_DIR;
const SAMPLE = path.join(WEB, 'SUNSET.PCX');
const TIMEOUT = 30000;

let server, browser;
const temporary = [];
function tempDir(what) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), `kit-web-${what}-`));
  temporary.push(dir);
  return dir;
}
before(async () => {
  server = await serve(WEB);
  browser = await launch();
});
after(async () => {
  await browser?.close();
  await server?.close();
  for (const dir of temporary)
    fs.rmSync(dir, { recursive: true, force: true });
});

// A folder with the sample, for a native run.
function nativeFolder() {
  const dir = tempDir('native');
  fs.copyFileSync(SAMPLE, path.join(dir, 'SUNSET.PCX'));
  return dir;
}
function native(dir, program, args, env = {}) {
  return execFileSync(path.join(BIN, program), args, {
    cwd: dir, env: { ...process.env, PC_DISPLAY: 'headless', ...env }, stdio: ['ignore', 'pipe', 'pipe'],
  }).toString();
}

async function openPage(query = '') {
  const page = await browser.newPage();
  const problems = [];
  page.on('pageerror', (e) => problems.push(e.message));
  await page.goto(server.url + 'index.html' + query);
  await page.waitForFunction(() => window.kit && window.kit.ready, { timeout: TIMEOUT });
  return { page, problems };
}
const idle = (page) => page.waitForFunction(() => !kit.busy, { timeout: TIMEOUT });
// The program's screen is up and has not changed for a while: it waits for input.
async function settled(page, after = 0) {
  await page.waitForFunction((n) => kit.frames > n && !document.getElementById('display').hidden &&
      performance.now() - kit.lastFrame > 300, { timeout: TIMEOUT, polling: 50 }, after);
}
const frames = (page) => page.evaluate(() => kit.frames);
const outputText = (page) => page.$eval('#output', (e) => e.textContent);

function canvasPixels(page) {
  return page.evaluate(() => {
    const c = document.getElementById('screen');
    const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
    return { width: c.width, height: c.height, rgba: Array.from(d) };
  });
}
// A file of the working folder as its download link gives it.
function download(page, name) {
  return page.evaluate(async (n) => {
    const link = [...document.querySelectorAll('#folder a')].find((a) => a.download === n);
    if (!link)
      return null;
    return Array.from(new Uint8Array(await (await fetch(link.href)).arrayBuffer()));
  }, name);
}

test('the chain on the sample shows on the canvas what the native build snapshots', async () => {
  const dir = nativeFolder();
  native(dir, 'pixpack', ['SUNSET']);
  native(dir, 'huegrab', ['SUNSET']);
  native(dir, 'lookpic', ['SUNSET'], { PC_SNAPSHOT: path.join(dir, 'lookpic.png') });
  const expected = readPng(path.join(dir, 'lookpic.png'));

  const { page, problems } = await openPage('?run=pixpack%20SUNSET;huegrab%20SUNSET;lookpic%20SUNSET');
  await settled(page);
  const shown = await canvasPixels(page);
  assert.equal(shown.width, expected.width);
  assert.equal(shown.height, expected.height);
  let differing = 0;
  for (let i = 0; i < expected.width * expected.height; i++) {
    for (let c = 0; c < 3; c++)
      if (shown.rgba[i * 4 + c] !== expected.rgb[i * 3 + c])
        differing++;
  }
  assert.equal(differing, 0, 'canvas channels that differ from the native snapshot');
  // Shown 4:3 as a VGA monitor shows it.
  const box = await page.$eval('#screen', (c) => c.getBoundingClientRect().toJSON());
  assert.ok(Math.abs(box.width / box.height - 4 / 3) < 0.01, `screen ${box.width} x ${box.height}`);

  await page.keyboard.press('Space');
  await idle(page);
  assert.ok(await page.$eval('#display', (e) => e.hidden), 'the screen goes with the program');
  for (const name of ['SUNSET.ggr', 'SUNSET.pgr'])
    assert.deepEqual(Buffer.from(await download(page, name)), fs.readFileSync(path.join(dir, name)), name);
  assert.match(await outputText(page), /C:\\>pixpack SUNSET\n[\s\S]*Succeed/);
  assert.deepEqual(problems, []);
  assert.deepEqual(await page.evaluate(() => kit.errors), []);
  await page.close();
});

// The screen as the browser shows it, read back at device resolution (the
// tests' pages have a devicePixelRatio of 1), against the native snapshot:
// every frame row on the same whole number of device rows, every column on
// at least one device column, each showing its frame pixel.
const SCREENS = [
  { name: 'lookpic\'s 320 x 200', query: '?run=pixpack%20SUNSET;huegrab%20SUNSET;lookpic%20SUNSET',
    native: (dir) => {
      native(dir, 'pixpack', ['SUNSET']);
      native(dir, 'huegrab', ['SUNSET']);
      native(dir, 'lookpic', ['SUNSET'], { PC_SNAPSHOT: path.join(dir, 'shot.png') });
    } },
  { name: 'huedesk\'s 376 x 564', query: '?run=huegrab%20SUNSET;huedesk%20SUNSET.pgr',
    native: (dir) => {
      native(dir, 'huegrab', ['SUNSET']);
      fs.writeFileSync(path.join(dir, 'quit'), 'key q\n');
      native(dir, 'huedesk', ['SUNSET.pgr'],
          { PC_SCRIPT: path.join(dir, 'quit'), PC_SNAPSHOT: path.join(dir, 'shot.png') });
    } },
];
for (const screen of SCREENS) {
  test(`every row and column of ${screen.name} reaches the screen`, async () => {
    const dir = nativeFolder();
    screen.native(dir);
    const frame = readPng(path.join(dir, 'shot.png'));
    const { page, problems } = await openPage(screen.query);
    await settled(page);
    assert.equal(await page.evaluate(() => devicePixelRatio), 1);
    const shown = readPng(await (await page.$('#screen')).screenshot());
    assert.ok(shown.width >= frame.width && shown.height >= frame.height,
        `${shown.width} x ${shown.height} for ${frame.width} x ${frame.height}`);
    assert.equal(shown.height % frame.height, 0, `${shown.height} device rows, equal for ${frame.height}`);
    assert.ok(Math.abs(shown.width / shown.height - 4 / 3) < 0.01, `${shown.width} x ${shown.height}`);
    const scale = shown.height / frame.height;
    let wrong = 0, first = null;
    for (let r = 0; r < shown.height; r++) {
      const y = Math.floor(r / scale);
      for (let x = 0; x < frame.width; x++) {
        const d = Math.floor((x + 0.5) * shown.width / frame.width);
        for (let c = 0; c < 3; c++) {
          if (shown.rgb[(r * shown.width + d) * 3 + c] !== frame.rgb[(y * frame.width + x) * 3 + c]) {
            wrong++;
            first ??= `device (${d}, ${r}) for frame (${x}, ${y})`;
          }
        }
      }
    }
    assert.equal(wrong, 0, `samples unlike the frame's, first at ${first}`);
    await page.keyboard.press('q');
    await idle(page);
    assert.deepEqual(problems, []);
    await page.close();
  });
}

test('on a page too narrow for huedesk\'s screen, its area scrolls rather than lose a row', async () => {
  const { page, problems } = await openPage();
  await page.setViewport({ width: 480, height: 700 });
  await page.evaluate(() => { kit.run('huegrab SUNSET; huedesk SUNSET.pgr'); });
  await settled(page);
  const box = await page.evaluate(() => {
    const area = document.getElementById('display');
    const r = document.getElementById('screen').getBoundingClientRect();
    return { w: r.width, h: r.height, scroll: area.scrollWidth, shown: area.clientWidth, page: innerWidth };
  });
  assert.ok(box.w >= 752 && box.h >= 564, JSON.stringify(box));
  assert.ok(box.shown < box.w && box.scroll >= box.w, `the area scrolls: ${JSON.stringify(box)}`);
  assert.ok(box.shown <= box.page, `the page itself keeps its width: ${JSON.stringify(box)}`);
  await page.keyboard.press('q');
  await idle(page);
  assert.deepEqual(problems, []);
  await page.close();
});

// A palette whose entries differ in brightness and colour, so that a sort
// has one result whatever the C library's qsort does with equal keys (the
// sample's palette has equal entries, which the page's and the host's sort
// may leave in different orders), stored out of order.
function distinctPalette() {
  const seen = new Set(), entries = [];
  for (let r = 0; r < 64 && entries.length < 256; r += 3)
    for (let g = 0; g < 64 && entries.length < 256; g += 5)
      for (let b = 0; b < 64 && entries.length < 256; b += 7) {
        const brightness = r * r + g * g + b * b;
        if (!seen.has(brightness)) {
          seen.add(brightness);
          entries.push([r, g, b]);
        }
      }
  const pal = Buffer.alloc(768);
  entries.forEach((rgb, i) => pal.set(rgb, ((i * 97) % 256) * 3));
  return pal;
}

// huedesk sessions in the page, each beside the script that does the same
// natively: a sort, a drag from one cell onto another, write, quit. The
// pointer is the mouse or a finger (the left button); the keys are letters
// or the extended keys that stand for them.
const SESSIONS = [
  { name: 'letters and the mouse', sort: 'b', quit: 'q', script: ['b', 'q'], pointer: 'mouse',
    drag: [30, 60, 250, 200] },
  { name: 'extended keys and touch', sort: 'F8', quit: 'PageDown', script: ['F8', 'PgDn'],
    pointer: 'touch', drag: [300, 400, 10, 20] },
];

for (const session of SESSIONS) {
  test(`a huedesk session by ${session.name} writes what the same scripted session writes`, async () => {
    const [x1, y1, x2, y2] = session.drag;
    const dir = tempDir('huedesk');
    const palette = path.join(dir, 'RAMP.PGR');
    fs.writeFileSync(palette, distinctPalette());
    fs.writeFileSync(path.join(dir, 'session'),
        `key ${session.script[0]}\ndrag ${x1} ${y1} ${x2} ${y2}\nkey w\nkey ${session.script[1]}\n`);
    native(dir, 'huedesk', ['RAMP.PGR'], { PC_SCRIPT: path.join(dir, 'session') });

    const { page, problems } = await openPage();
    await (await page.$('#picker')).uploadFile(palette);
    await page.waitForFunction(() => kit.folder.has('RAMP.PGR'), { timeout: TIMEOUT });
    await page.evaluate(() => { kit.run('huedesk RAMP.PGR'); });
    await settled(page);
    const screen = await page.$eval('#screen', (c) => ({ w: c.width, h: c.height, ...c.getBoundingClientRect().toJSON() }));
    assert.deepEqual([screen.w, screen.h], [376, 564]);
    const at = (x, y) => [screen.left + (x + 0.5) * screen.width / screen.w,
                          screen.top + (y + 0.5) * screen.height / screen.h];
    let seen = await frames(page);
    await page.keyboard.press(session.sort);
    await settled(page, seen);
    seen = await frames(page);
    if (session.pointer === 'mouse') {
      await page.mouse.move(...at(x1, y1));
      await page.mouse.down();
      await page.mouse.move(...at(x2, y2), { steps: 8 });
      await page.mouse.up();
    } else {
      await page.touchscreen.touchStart(...at(x1, y1));
      await page.touchscreen.touchMove(...at(x2, y2));
      await page.touchscreen.touchEnd();
    }
    await settled(page, seen);
    await page.keyboard.press('w');
    await page.keyboard.press(session.quit);
    await idle(page);

    for (const name of ['NEWPAL.PGR', 'NEWPAL.dif']) {
      const got = await download(page, name);
      assert.ok(got, `${name} in the folder`);
      assert.deepEqual(Buffer.from(got), fs.readFileSync(path.join(dir, name)), name);
    }
    assert.deepEqual(problems, []);
    await page.close();
  });
}

test('full screen by the button and by Alt+Enter, the picture 4:3 between black bars', async () => {
  const { page, problems } = await openPage('?run=huegrab%20SUNSET;huedesk%20SUNSET.pgr');
  await settled(page);
  const state = () => page.evaluate(() => {
    const r = document.getElementById('screen').getBoundingClientRect();
    return { full: document.fullscreenElement?.id ?? null, w: r.width, h: r.height, top: r.top,
             vh: innerHeight, focus: document.activeElement.id };
  });
  const altEnter = async () => {
    await page.keyboard.down('Alt');
    await page.keyboard.press('Enter');
    await page.keyboard.up('Alt');
  };
  await page.click('#fullscreen');
  await page.waitForFunction(() => document.fullscreenElement, { timeout: TIMEOUT });
  let s = await state();
  assert.equal(s.full, 'display');
  assert.ok(Math.abs(s.w / s.h - 4 / 3) < 0.01 && s.h <= s.vh, JSON.stringify(s));
  assert.ok(s.top > 0, 'bars above and below on a screen taller than 4:3');
  assert.equal(s.focus, 'screen', 'the keys go to the program');
  await altEnter();
  await page.waitForFunction(() => !document.fullscreenElement, { timeout: TIMEOUT });
  await altEnter();
  await page.waitForFunction(() => document.fullscreenElement, { timeout: TIMEOUT });
  await page.keyboard.press('q'); // still the program's: it ends, and full screen with it
  await idle(page);
  assert.equal((await state()).full, null);
  assert.deepEqual(problems, []);
  await page.close();
});

test('files from the picker join the folder under their own names, DOS rules finding them', async () => {
  const dir = tempDir('pick');
  const picked = path.join(dir, 'MyPic.Pcx');
  fs.copyFileSync(SAMPLE, picked);
  const { page, problems } = await openPage();
  const picker = await page.$('#picker');
  await picker.uploadFile(picked);
  await page.waitForFunction(() => kit.folder.has('MYPIC.PCX'), { timeout: TIMEOUT });
  const names = await page.$$eval('#folder a', (as) => as.map((a) => a.download));
  assert.ok(names.includes('MyPic.Pcx'), names.join(' '));
  assert.deepEqual(Buffer.from(await download(page, 'MyPic.Pcx')), fs.readFileSync(SAMPLE));

  await page.type('#command', 'pixpack mypic');
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => kit.runs >= 1 && !kit.busy, { timeout: TIMEOUT });
  assert.match(await outputText(page), /C:\\>pixpack mypic\n[\s\S]*Succeed\./);
  assert.ok(await page.evaluate(() => kit.folder.has('MYPIC.GGR')));

  // The same name in other letters is the same file to DOS: replaced, not doubled.
  const again = path.join(dir, 'MYPIC.PCX');
  fs.writeFileSync(again, Buffer.from('not a picture'));
  await picker.uploadFile(again);
  await page.waitForFunction(() => kit.folder.get('MYPIC.PCX').data.length === 13, { timeout: TIMEOUT });
  const listed = await page.$$eval('#folder a', (as) => as.map((a) => a.download));
  assert.equal(listed.filter((n) => n.toUpperCase() === 'MYPIC.PCX').length, 1, listed.join(' '));

  // Dropped on the page, a file joins the folder the same way.
  await page.evaluate(() => {
    const data = new DataTransfer();
    data.items.add(new File([new Uint8Array([1, 2, 3])], 'Dropped.Dat'));
    document.body.dispatchEvent(new DragEvent('drop', { dataTransfer: data, bubbles: true, cancelable: true }));
  });
  await page.waitForFunction(() => kit.folder.get('DROPPED.DAT')?.name === 'Dropped.Dat', { timeout: TIMEOUT });
  assert.deepEqual(await download(page, 'Dropped.Dat'), [1, 2, 3]);
  assert.deepEqual(problems, []);
  await page.close();
});

test('errors a user meets appear in the output panel', async () => {
  const { page, problems } = await openPage('?run=lookpic%20NOPE;pixpack%20NOPE;frob%20x');
  await idle(page);
  const text = await outputText(page);
  assert.match(text, /GGR File not found : 'NOPE\.GGR'/);
  assert.match(text, /PCX file not found!!!/);
  assert.match(text, /C:\\>frob x\nBad command or file name/);

  // A file far too large for any of the programs is refused with a message.
  const big = path.join(tempDir('big'), 'HUGE.PCX');
  fs.writeFileSync(big, Buffer.alloc(16 * 1024 * 1024 + 1));
  await (await page.$('#picker')).uploadFile(big);
  await page.waitForFunction(() => /HUGE\.PCX: too large/.test(document.getElementById('output').textContent),
      { timeout: TIMEOUT });
  assert.ok(!(await page.evaluate(() => kit.folder.has('HUGE.PCX'))));
  assert.deepEqual(problems, []);
  await page.close();
});

test('a module that cannot be loaded is reported, and the page goes on once it can be', async () => {
  const page = await browser.newPage();
  const problems = [];
  page.on('pageerror', (e) => problems.push(e.message));
  await page.setRequestInterception(true);
  let offline = true;
  page.on('request', (r) => (offline && r.url().endsWith('/kit.wasm') ? r.abort() : r.continue()));
  await page.goto(server.url + 'index.html?run=huegrab%20SUNSET');
  await page.waitForFunction(() => window.kit && kit.ready, { timeout: TIMEOUT });
  await idle(page);
  assert.match(await outputText(page), /huegrab cannot start: cannot load kit\.wasm/);
  offline = false;
  await page.evaluate(() => kit.run('pixpack SUNSET'));
  await idle(page);
  assert.match(await outputText(page), /C:\\>pixpack SUNSET\n[\s\S]*Succeed\./);
  assert.deepEqual(problems, []);
  await page.close();
});

test('outputs named outside the working folder fail with the program\'s own message', async () => {
  const outside = ['../OUT', '/tmp/OUT', '/OUT', '/dev/OUT', '/proc/OUT', '/home/web_user/OUT'];
  const { page, problems } = await openPage();
  await page.evaluate((names) => kit.run(names.map((n) => `pixpack SUNSET ${n}`).join(';')), outside);
  await idle(page);
  const text = await outputText(page);
  for (const name of outside)
    assert.match(text, new RegExp(`C:\\\\>pixpack SUNSET ${name}\\nprocessing\\nCannot write file : '${name}\\.ggr'\\n`));
  assert.doesNotMatch(text, /Succeed/);
  assert.deepEqual(await page.evaluate(() => [...kit.folder.keys()]), ['SUNSET.PCX']);
  // The root of the working folder is the working folder.
  await page.evaluate(() => kit.run('pixpack SUNSET \\PAL'));
  await idle(page);
  assert.match(await outputText(page), /C:\\>pixpack SUNSET \\PAL\nprocessing\nSucceed\./);
  assert.ok(await page.evaluate(() => kit.folder.has('PAL.GGR')));
  assert.deepEqual(problems, []);
  await page.close();
});

test('names with blanks and semicolons: quoted by the page, kept whole inside quotes', async () => {
  const dir = tempDir('names');
  for (const name of ['my holiday photo.pcx', 'a;b.pcx'])
    fs.copyFileSync(SAMPLE, path.join(dir, name));
  const { page, problems } = await openPage();
  const picker = await page.$('#picker');
  await picker.uploadFile(path.join(dir, 'my holiday photo.pcx'), path.join(dir, 'a;b.pcx'));
  await page.waitForFunction(() => kit.folder.has('A;B.PCX') && kit.folder.has('MY HOLIDAY PHOTO.PCX'),
      { timeout: TIMEOUT });
  await page.select('#picture', 'my holiday photo');
  await page.click('#chain button[data-run="pixpack"]');
  await page.waitForFunction(() => kit.runs >= 1 && !kit.busy, { timeout: TIMEOUT });
  assert.match(await outputText(page), /C:\\>pixpack "my holiday photo"\nprocessing\nSucceed\./);
  await page.evaluate(() => kit.run('pixpack "a;b"; huegrab "my holiday photo"'));
  await idle(page);
  const text = await outputText(page);
  assert.match(text, /C:\\>pixpack "a;b"\nprocessing\nSucceed\./);
  assert.match(text, /C:\\>huegrab "my holiday photo"\n[\s\S]*Succeed !!!/);
  const names = await page.evaluate(() => [...kit.folder.keys()].sort());
  assert.deepEqual(names, ['A;B.GGR', 'A;B.PCX', 'MY HOLIDAY PHOTO.GGR', 'MY HOLIDAY PHOTO.PCX',
                           'MY HOLIDAY PHOTO.PGR', 'SUNSET.PCX']);
  assert.deepEqual(problems, []);
  await page.close();
});

test('the prompt as DOS has it: its commands, history, and an output panel that keeps its last lines', async () => {
  const { page, problems } = await openPage();
  assert.match(await outputText(page), /pixpack SUNSET/, 'the greeting suggests what works first');
  assert.equal(await page.$eval('#command', (e) => e.placeholder), 'pixpack SUNSET');
  const run = async (line) => {
    await page.evaluate(() => { document.getElementById('output').textContent = ''; });
    await page.evaluate((l) => kit.run(l), line);
    await idle(page);
    return outputText(page);
  };
  const dir = tempDir('type');
  fs.writeFileSync(path.join(dir, 'NOTE.TXT'), 'first line\r\nsecond\tline\r\n\x1Aafter the end');
  await (await page.$('#picker')).uploadFile(path.join(dir, 'NOTE.TXT'));
  await page.waitForFunction(() => kit.folder.has('NOTE.TXT'), { timeout: TIMEOUT });

  const cases = [
    ['DIR', /NOTE\.TXT +39\nSUNSET\.PCX +49,715\n +2 file\(s\) +49,754 bytes/],
    ['dir *.txt', /NOTE\.TXT[\s\S]*1 file\(s\)/],
    ['dir *.GGR', /File not found/],
    ['TYPE note.txt', /C:\\>TYPE note.txt\nfirst line\nsecond\tline\n$/],
    ['type nope.txt', /File not found - nope\.txt/],
    ['type', /Required parameter missing/],
    ['REN note.txt', /Required parameter missing/],
    ['REN nope.txt x.txt', /Duplicate file name or file not found/],
    ['REN note.txt SUNSET.PCX', /Duplicate file name or file not found/],
    ['ver', /VGA picture kit/],
    ['HELP', /DIR[\s\S]*DEL[\s\S]*REN[\s\S]*TYPE[\s\S]*CLS[\s\S]*VER/],
    ['del', /Required parameter missing/],
    ['DEL nope.txt', /File not found/],
    ['format c:', /C:\\>format c:\nBad command or file name\n$/],
  ];
  for (const [line, expected] of cases)
    assert.match(await run(line), expected, line);
  await run('REN note.txt Renamed.Txt');
  assert.deepEqual(await page.evaluate(() => [...kit.folder.values()].map((f) => f.name).sort()),
      ['Renamed.Txt', 'SUNSET.PCX']);
  await run('pixpack SUNSET; DEL *.ggr renamed.txt');
  assert.deepEqual(await page.evaluate(() => [...kit.folder.keys()]), ['SUNSET.PCX']);
  assert.deepEqual(await page.$$eval('#folder a', (as) => as.map((a) => a.download)), ['SUNSET.PCX']);
  assert.equal(await run('CLS'), '');

  // Up and Down walk the lines typed, the one being typed kept at the end.
  for (const line of ['ver', 'dir'])
    await page.type('#command', line).then(() => page.keyboard.press('Enter')).then(() => idle(page));
  await page.type('#command', 'he');
  const recall = async (key) => {
    await page.keyboard.press(key);
    return page.$eval('#command', (e) => e.value);
  };
  assert.deepEqual([await recall('ArrowUp'), await recall('ArrowUp'), await recall('ArrowUp'),
                    await recall('ArrowDown'), await recall('ArrowDown')], ['dir', 'ver', 'ver', 'dir', 'he']);

  // The panel keeps its last few thousand lines.
  await page.evaluate(() => kit.run(Array(2600).fill('ver').join(';')));
  await idle(page);
  const lines = await page.$eval('#output', (e) => e.childNodes.length);
  assert.ok(lines <= 4000 && lines >= 3000, `${lines} lines`);
  assert.match(await outputText(page), /C:\\>ver\nVGA picture kit[^\n]*\n$/);
  assert.deepEqual(problems, []);
  await page.close();
});

test('files added while a program runs stay in the folder when it ends', async () => {
  const dir = tempDir('during');
  fs.copyFileSync(SAMPLE, path.join(dir, 'LATE.PCX'));
  const { page, problems } = await openPage('?run=huegrab%20SUNSET;huedesk%20SUNSET.pgr');
  await settled(page);
  await (await page.$('#picker')).uploadFile(path.join(dir, 'LATE.PCX'));
  await page.evaluate(() => {
    const data = new DataTransfer();
    data.items.add(new File([new Uint8Array([1, 2, 3])], 'Dropped.Dat'));
    document.body.dispatchEvent(new DragEvent('drop', { dataTransfer: data, bubbles: true, cancelable: true }));
  });
  await page.waitForFunction(() => kit.folder.has('LATE.PCX') && kit.folder.has('DROPPED.DAT'),
      { timeout: TIMEOUT });
  await page.focus('#screen');
  await page.keyboard.press('q');
  await idle(page);
  const names = await page.$$eval('#folder a', (as) => as.map((a) => a.download));
  assert.deepEqual(names, ['Dropped.Dat', 'LATE.PCX', 'SUNSET.PCX', 'SUNSET.pgr'], 'kept and listed');
  assert.deepEqual(Buffer.from(await download(page, 'LATE.PCX')), fs.readFileSync(SAMPLE));
  await page.evaluate(() => kit.run('pixpack late'));
  await idle(page);
  assert.match(await outputText(page), /C:\\>pixpack late\nprocessing\nSucceed\./);
  assert.deepEqual(problems, []);
  await page.close();
});
