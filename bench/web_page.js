// Figures of the web page in headless Chromium: transfer size, start-up to
// lookpic's first frame (also on throttled lines), key press to the next frame in huedesk, and the
// processor a program waiting for a key costs. Each is shown beside a
// reference measured in the same run.
//   node bench/web_page.js <built page folder> [runs] [cpu seconds]
'use strict';
const fs = require('node:fs');
const path = require('node:path');
const zlib = require('node:zlib');
const tests = path.join(__dirname, '..', 'tests', 'web');
const { serve } = require(path.join(tests, 'server'));
const { launch } = require(path.join(tests, 'browser'));
const { PredefinedNetworkConditions } = require('puppeteer-core');

const web = process.argv[2] || 'build-web/web';
const runs = Number(process.argv[3] || 10);
const cpuSeconds = Number(process.argv[4] || 10);
const BUDGET = 250 * 1024;
// Chrome DevTools' presets (as puppeteer has them), each with the processor
// slowed four times; 'none' is the machine as it is.
const LINES = ['none', 'Fast 4G', 'Slow 4G'];
const CPU_SLOWDOWN = 4;

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const kb = (n) => (n / 1024).toFixed(1) + ' KiB';

// Every file of the page, gzipped at the level servers commonly use (6).
function transferSizes() {
  const gz = (f) => zlib.gzipSync(fs.readFileSync(path.join(web, f)), { level: 6 }).length;
  const rows = fs.readdirSync(web).filter((f) => fs.statSync(path.join(web, f)).isFile()).sort()
      .map((f) => [f, gz(f)]);
  const total = rows.reduce((sum, [, n]) => sum + n, 0);
  console.log(`transfer size, gzip -6 a file: ${kb(total)} in all (at most ${kb(BUDGET)})`);
  for (const [name, n] of rows)
    console.log(`  ${name.padEnd(16)} ${kb(n).padStart(10)}  ${(100 * n / total).toFixed(1)} %`);
}

async function open(browser, url) {
  const page = await browser.newPage();
  await page.goto(url);
  await page.waitForFunction(() => window.kit && window.kit.ready);
  return page;
}
const settled = (page, after = 0) => page.waitForFunction((n) => kit.frames > n &&
    performance.now() - kit.lastFrame > 300, { polling: 50, timeout: 30000 }, after);

// A fresh page (nothing cached) on the line, the processor slowed as set.
async function throttled(browser, line) {
  const page = await browser.newPage();
  await page.setCacheEnabled(false);
  if (line !== 'none') {
    await page.emulateNetworkConditions(PredefinedNetworkConditions[line]);
    await page.emulateCPUThrottling(CPU_SLOWDOWN);
  }
  return page;
}

// From navigation to lookpic's first frame, beside the page with nothing to
// run to its prompt, loads of the two interleaved.
async function startUp(browser, base, line) {
  const chain = [], bare = [];
  for (let i = 0; i < runs; i++) {
    const page = await throttled(browser, line);
    await page.goto(base + 'index.html?run=pixpack%20SUNSET;huegrab%20SUNSET;lookpic%20SUNSET');
    await page.waitForFunction(() => window.kit && kit.firstFrames.some((f) => f.program === 'lookpic'),
        { timeout: 60000 });
    chain.push(await page.evaluate(() => kit.firstFrames.find((f) => f.program === 'lookpic').time));
    await page.close();
    const plain = await throttled(browser, line);
    await plain.goto(base + 'index.html');
    await plain.waitForFunction(() => window.kit && kit.ready, { timeout: 60000 });
    bare.push(await plain.evaluate(() => performance.now()));
    await plain.close();
  }
  const m = median(chain), r = median(bare);
  const how = line === 'none' ? 'no throttling' : `${line}, ${CPU_SLOWDOWN} x CPU`;
  console.log(`first picture of pixpack; huegrab; lookpic (${how}): median ${m.toFixed(0)} ms` +
      ` (${Math.min(...chain).toFixed(0)}-${Math.max(...chain).toFixed(0)}) over ${runs} loads;` +
      ` the bare page to its prompt ${r.toFixed(0)} ms (${(m / r).toFixed(2)} x)`);
}

async function keyToFrame(browser, base) {
  const page = await open(browser, base + 'index.html?run=huegrab%20SUNSET;huedesk%20SUNSET.pgr');
  await settled(page);
  // requestAnimationFrame callbacks that ran between the key and the first
  // canvas update after it: none means the update is in the next display frame.
  await page.evaluate(() => {
    window.callbacks = [];
    const tick = () => { window.callbacks.push(performance.now()); requestAnimationFrame(tick); };
    requestAnimationFrame(tick);
    document.addEventListener('keydown', () => { window.keyAt = { time: performance.now() }; }, true);
  });
  const delays = [], frameCounts = [], intervals = [];
  for (let i = 0; i < runs; i++) {
    const before = await page.evaluate(() => kit.frames);
    await page.keyboard.press(i % 2 ? 'o' : 'b');
    await page.waitForFunction((n) => kit.frames > n, { polling: 'raf', timeout: 10000 }, before);
    const r = await page.evaluate(() => {
      const drawn = kit.frameTimes.find((t) => t > window.keyAt.time);
      return {
        delay: drawn - window.keyAt.time,
        ticks: window.callbacks.filter((t) => t > window.keyAt.time && t < drawn).length,
      };
    });
    delays.push(r.delay);
    if (process.env.KIT_BENCH_VERBOSE) console.log(r);
    frameCounts.push(r.ticks);
    await settled(page, before);
  }
  // Reference: the display's own frame interval.
  const interval = await page.evaluate(() => new Promise((done) => {
    const times = [];
    const tick = (t) => { times.push(t); if (times.length < 31) requestAnimationFrame(tick); else done((times[30] - times[0]) / 30); };
    requestAnimationFrame(tick);
  }));
  intervals.push(interval);
  const next = frameCounts.filter((n) => n === 0).length;
  console.log(`huedesk, key press to the next picture on the canvas: median ${median(delays).toFixed(1)} ms` +
      ` (max ${Math.max(...delays).toFixed(1)}); in the next display frame for ${next} of ${runs} keys,` +
      ` the one after for ${frameCounts.filter((n) => n === 1).length};` +
      ` a display frame is ${interval.toFixed(1)} ms`);
  await page.keyboard.press('q');
  await page.close();
}

async function chromiumCpu(browser) {
  const session = await browser.target().createCDPSession();
  const info = await session.send('SystemInfo.getProcessInfo');
  await session.detach();
  return info.processInfo.reduce((s, p) => s + p.cpuTime, 0);
}
async function cpuWhile(browser, page, seconds) {
  const before = await chromiumCpu(browser);
  const t0 = Date.now();
  await new Promise((r) => setTimeout(r, seconds * 1000));
  const used = (await chromiumCpu(browser)) - before;
  return 100 * used / ((Date.now() - t0) / 1000);
}

async function waitingCpu(browser, base) {
  // Reference: the page with nothing running.
  const plain = await open(browser, base + 'index.html');
  const idle = await cpuWhile(browser, plain, cpuSeconds);
  await plain.close();
  const page = await open(browser, base + 'index.html?run=pixpack%20SUNSET;huegrab%20SUNSET;lookpic%20SUNSET');
  await settled(page);
  const visible = await page.evaluate(() => document.visibilityState);
  const waiting = await cpuWhile(browser, page, cpuSeconds);
  console.log(`lookpic waiting for a key (tab ${visible}), all of Chromium's processes over ${cpuSeconds} s:` +
      ` ${waiting.toFixed(2)} % of a core; the page with nothing running ${idle.toFixed(2)} %`);
  await page.keyboard.press('Space');
  await page.close();
}

(async () => {
  transferSizes();
  const server = await serve(web);
  const browser = await launch();
  try {
    for (const line of LINES)
      await startUp(browser, server.url, line);
    await keyToFrame(browser, server.url);
    await waitingCpu(browser, server.url);
  } finally {
    await browser.close();
    await server.close();
  }
})().catch((e) => {
  console.error(e);
  process.exit(1);
});
