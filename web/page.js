// The page around the kit's programs: a DOS-like prompt, the working folder
// kept in memory and handed from one run to the next, and the screen.
// Every run is a fresh instance of the one module that holds all the programs.
'use strict';

(function () {
  const PROGRAMS = ['pixpack', 'huegrab', 'lookpic', 'huedesk', 'ggrmap', 'modex_demo'];
  const MODULE = 'kit'; // kit.js and kit.wasm
  const SAMPLE = 'SUNSET.PCX';
  const MAX_FILE_BYTES = 16 * 1024 * 1024; // far beyond any file the kit reads
  const FOLDER = '/C'; // the programs' current folder inside each module
  const STAND_IN_FILES = '.pc-'; // the stand-in's temporaries and locks, not the user's

  const $ = (id) => document.getElementById(id);
  const output = $('output');
  const command = $('command');
  const display = $('display');
  const screen = $('screen');
  const status = $('status');
  const picture = $('picture');
  const main = document.querySelector('main');

  // What tests and the benchmark look at.
  const kit = {
    folder: new Map(), // upper-case name (DOS compares names so) -> {name, data}
    busy: false,
    runs: 0, // commands finished
    frames: 0, // frames drawn on the canvas
    lastFrame: 0, // when the last one was drawn, ms since navigation
    frameTimes: [], // when the latest ones were drawn, at most 64
    firstFrames: [], // {program, time}: the first frame of each run, ms since navigation
    errors: [],
  };
  window.kit = kit;

  // ---- output panel ----
  // Lines are added at once; the panel scrolls to its end at the next frame
  // (reading its height at each line would lay the page out every time), and
  // keeps its last MAX_LINES lines.
  const MAX_LINES = 4000;
  let scrollQueued = false;
  function print(text, kind) {
    const line = document.createElement('span');
    if (kind)
      line.className = kind;
    line.textContent = String(text).replace(/\r/g, '') + '\n';
    output.appendChild(line);
    while (output.childNodes.length > MAX_LINES)
      output.firstChild.remove();
    if (!scrollQueued) {
      scrollQueued = true;
      requestAnimationFrame(() => {
        scrollQueued = false;
        output.scrollTop = output.scrollHeight;
      });
    }
  }
  function fail(message) {
    kit.errors.push(String(message));
    print(message, 'error');
  }
  window.addEventListener('error', (e) => fail('Error: ' + (e.message || e.error)));
  window.addEventListener('unhandledrejection', (e) => {
    e.preventDefault();
    fail('Error: ' + (e.reason && e.reason.message ? e.reason.message : e.reason));
  });

  // ---- the working folder ----
  // Each file keeps its download link (a blob URL) for as long as its bytes
  // stay the same. While a program runs it has its own copy of the folder;
  // what the visitor adds meanwhile is noted, so that the folder the program
  // hands back at its end does not lose it.
  let addedWhileRunning = null; // upper-case names, while a program runs
  function putFile(name, data) {
    addedWhileRunning?.add(name.toUpperCase());
    storeFile(name, data);
  }
  function storeFile(name, data) {
    const key = name.toUpperCase();
    const old = kit.folder.get(key);
    if (old && old.name === name && sameBytes(old.data, data))
      return;
    forget(old);
    kit.folder.set(key, { name, data, url: null });
  }
  function removeFile(name) {
    const key = name.toUpperCase();
    forget(kit.folder.get(key));
    return kit.folder.delete(key);
  }
  function forget(file) {
    if (file && file.url)
      URL.revokeObjectURL(file.url);
  }
  function sameBytes(a, b) {
    if (a.length !== b.length)
      return false;
    for (let i = 0; i < a.length; i++)
      if (a[i] !== b[i])
        return false;
    return true;
  }
  function linkOf(file) {
    if (!file.url)
      file.url = URL.createObjectURL(new Blob([file.data], { type: 'application/octet-stream' }));
    return file.url;
  }
  // The folder's files in the order a listing shows them: by name, as DOS
  // compares names (a locale's collation costs more to set up than a run).
  function sortedFiles() {
    return [...kit.folder.entries()].sort(([a], [b]) => (a < b ? -1 : a > b ? 1 : 0))
        .map(([, file]) => file);
  }
  // "SUNSET" for SUNSET.PCX, null for a file that is not a PCX picture.
  function pictureOf(name) {
    const m = /^(.*)\.pcx$/i.exec(name);
    return m ? m[1] : null;
  }
  function sizeText(n) {
    return n < 10240 ? n + ' bytes' : Math.round(n / 1024) + ' KiB';
  }
  // The listing brought up to date a moment after the last change: not
  // between the quick programs of one line, whose first picture should not
  // wait for it, but while a program waits for its user.
  const FOLDER_SETTLE_MS = 250;
  let folderTimer = 0;
  function folderChanged() {
    clearTimeout(folderTimer);
    folderTimer = setTimeout(showFolder, FOLDER_SETTLE_MS);
  }
  function showFolder() {
    const list = $('folder');
    list.textContent = '';
    const files = sortedFiles();
    for (const f of files) {
      const item = document.createElement('li');
      const a = document.createElement('a');
      a.href = linkOf(f);
      a.download = f.name;
      a.textContent = f.name;
      const size = document.createElement('span');
      size.className = 'size';
      size.textContent = sizeText(f.data.length);
      item.append(a, size);
      list.appendChild(item);
    }
    const chosen = picture.value;
    picture.textContent = '';
    for (const f of files) {
      const name = pictureOf(f.name);
      if (name === null)
        continue;
      const option = document.createElement('option');
      option.value = option.textContent = name;
      picture.appendChild(option);
    }
    if (chosen && [...picture.options].some((o) => o.value === chosen))
      picture.value = chosen;
  }

  // A name as the file picker or a drop gives it: kept as it is, if a file can
  // have it and a command line can name it (no double quote), and it is not
  // one the stand-in keeps for itself.
  function acceptableName(name) {
    return name.length > 0 && name.length <= 255 && name !== '.' && name !== '..' &&
        !/[\/\x00"]/.test(name) && !name.startsWith(STAND_IN_FILES);
  }
  // Pictures of other kinds (PNG, JPEG...) go to import.js, which offers to
  // make them PCX files, unless they are to be added as they are. It is
  // fetched the first time files come in: most visits bring none, and the
  // page's first picture does not wait for it.
  let importer = null; // Promise of import.js's kitImport
  function loadImporter() {
    if (!importer) {
      importer = loadScript('import.js', 'kitImport');
      importer.catch(() => { importer = null; });
    }
    return importer;
  }
  async function addFiles(files, asTheyAre = false) {
    let last = null;
    const pictures = asTheyAre ? null : await loadImporter().catch((e) => {
      fail(`pictures are taken as they are: ${e.message || e}`);
      return null;
    });
    for (const file of files) {
      if (pictures && pictures.isPicture(file)) {
        pictures.offer(file);
        continue;
      }
      if (!acceptableName(file.name)) {
        fail(`${file.name}: not a name a file can have here`);
        continue;
      }
      if (file.size > MAX_FILE_BYTES) {
        fail(`${file.name}: too large (${sizeText(file.size)}; at most ${sizeText(MAX_FILE_BYTES)})`);
        continue;
      }
      try {
        putFile(file.name, new Uint8Array(await file.arrayBuffer()));
        print(`${file.name} added (${sizeText(file.size)})`);
        last = file.name;
      } catch (e) {
        fail(`${file.name}: cannot be read (${e.message || e})`);
      }
    }
    showFolder();
    const name = last && pictureOf(last);
    if (name)
      picture.value = name;
  }

  // What import.js adds to the folder.
  kit.addFiles = (files) => addFiles(files, true);
  kit.addFile = (name, data) => {
    putFile(name, data);
    showFolder();
    if (pictureOf(name))
      picture.value = pictureOf(name);
  };
  kit.print = print;
  kit.fail = fail;

  // ---- the programs ----
  // One module holds them all (kit.js and kit.wasm, which index.html
  // preloads): fetched and compiled once, instantiated afresh for every run
  // with the program's name as argv[0]; folder.js, inside it, carries the
  // working folder in and out.
  let parts = null; // Promise of [factory, compiled WebAssembly.Module]

  function loadScript(url, global) {
    return new Promise((resolve, reject) => {
      const s = document.createElement('script');
      s.src = url;
      s.onload = () => resolve(window[global]);
      s.onerror = () => reject(new Error(`cannot load ${url}`));
      document.head.appendChild(s);
    });
  }
  async function compile(url) {
    let response;
    try {
      response = await fetch(url);
    } catch (e) {
      throw new Error(`cannot load ${url} (${e.message || e})`);
    }
    if (!response.ok)
      throw new Error(`cannot load ${url} (${response.status})`);
    if (WebAssembly.compileStreaming &&
        (response.headers.get('Content-Type') || '').startsWith('application/wasm'))
      return WebAssembly.compileStreaming(response);
    return WebAssembly.compile(await response.arrayBuffer());
  }
  // The module's JavaScript run once, up to where it would instantiate, while
  // the WebAssembly is still on its way: the browser has then compiled it, and
  // the first run does not wait for that. Once the WebAssembly is there, the
  // first run itself is as quick.
  let compiled = false;
  function warmUp(factory) {
    if (!compiled)
      factory({ noInitialRun: true, print() {}, printErr() {}, instantiateWasm: () => ({}) });
    return factory;
  }
  // Asked again after a failure (the network may be back).
  function prepare() {
    if (!parts) {
      const binary = compile(MODULE + '.wasm');
      binary.then(() => { compiled = true; }, () => {});
      parts = Promise.all([loadScript(MODULE + '.js', 'kit_module').then(warmUp), binary]);
      parts.catch(() => { parts = null; });
    }
    return parts;
  }

  // Every row and column of the frame on at least one device pixel, all rows
  // equally high where there is room: the screen's height in device pixels is
  // a whole multiple of the frame's rows, its width 4:3 to that, as large as
  // the page (or the screen in full screen) allows. Where even one device
  // pixel a row does not fit, the area scrolls rather than lose rows.
  const SCREEN_HEIGHT_SHARE = 0.85; // of the window, beside the prompt
  let fitted = ''; // what the screen was last fitted for (a resize starts again)
  function fitScreen() {
    const rows = screen.height, columns = screen.width;
    const ratio = window.devicePixelRatio || 1;
    const full = document.fullscreenElement === display;
    const key = [columns, rows, ratio, full].join();
    if (key === fitted)
      return; // most frames: nothing to lay out
    fitted = key;
    let width, height;
    if (full) {
      width = innerWidth;
      height = innerHeight;
    } else {
      // Beside the folder's list when both fit; it goes below the screen otherwise.
      const files = $('files').getBoundingClientRect().width;
      const gap = parseFloat(getComputedStyle(main).columnGap) || 0;
      width = main.clientWidth - files - gap;
      height = innerHeight * SCREEN_HEIGHT_SHARE;
    }
    const least = Math.max(1, Math.ceil(columns * 3 / (4 * rows) - 1e-9));
    const most = Math.floor(Math.min(width * ratio * 3 / 4, height * ratio) / rows);
    const deviceHeight = Math.max(least, most) * rows;
    const deviceWidth = Math.round(deviceHeight * 4 / 3);
    screen.style.width = deviceWidth / ratio + 'px';
    screen.style.height = deviceHeight / ratio + 'px';
    $('machine').style.setProperty('--screen-width', deviceWidth / ratio + 'px');
  }
  window.addEventListener('resize', () => { fitted = ''; if (!display.hidden) fitScreen(); });
  document.addEventListener('fullscreenchange', () => { fitted = ''; fitScreen(); });

  function showScreen(on) {
    if (on) {
      fitScreen();
      kit.frames++;
      kit.lastFrame = performance.now();
      kit.frameTimes.push(kit.lastFrame);
      if (kit.frameTimes.length > 64)
        kit.frameTimes.shift();
      if (display.hidden) {
        display.hidden = false;
        screen.focus({ preventScroll: false });
      }
    } else {
      display.hidden = true;
      if (document.fullscreenElement === display)
        document.exitFullscreen().catch(() => {});
    }
    $('fullscreen').disabled = display.hidden;
  }

  // Runs one program to its end; the folder comes back from it unless it
  // failed on its way (then the folder stays as it was before).
  const isExit = (e) => e && e.name === 'ExitStatus';

  async function runProgram(program, args) {
    const [factory, binary] = await prepare();
    return new Promise((resolve) => {
      let done = false;
      let firstFrame = true;
      const config = {
        arguments: args,
        thisProgram: program.toUpperCase() + '.EXE',
        print: (text) => print(text),
        printErr: (text) => print(text, 'error'),
        stdin: () => null, // no keyboard behind standard input: keys come from the screen
        noInitialRun: false,
        preRun: [() => {
          config.kitFolder.enter(FOLDER, [...kit.folder.values()]);
        }],
        instantiateWasm: (imports, receive) => {
          WebAssembly.instantiate(binary, imports).then((instance) => {
            try {
              receive(instance); // runs main up to its first wait, or to its end
            } catch (e) {
              if (!isExit(e))
                finish(null, e);
            }
          }, (e) => finish(null, e));
          return {};
        },
        quit: (code, e) => {
          if (!isExit(e))
            finish(null, e);
          throw e;
        },
        kitCanvas: screen,
        kitArea: display,
        kitShown: (on) => {
          if (on && firstFrame) {
            firstFrame = false;
            kit.firstFrames.push({ program, time: performance.now() });
          }
          showScreen(on);
        },
        onExit: (code) => finish(code, null),
        onAbort: (what) => finish(null, what),
      };
      function takeFolder() {
        const found = new Map();
        for (const file of config.kitFolder.leave(FOLDER, STAND_IN_FILES))
          found.set(file.name.toUpperCase(), file);
        // What was added during the run stays as it was added.
        const added = addedWhileRunning;
        for (const [key, file] of kit.folder)
          if (!found.has(key) && !added.has(key))
            removeFile(file.name);
        for (const [key, file] of found)
          if (!added.has(key))
            storeFile(file.name, file.data);
      }
      function finish(code, error) {
        if (done)
          return;
        done = true;
        showScreen(false);
        if (error === null) {
          try {
            takeFolder();
          } catch (e) {
            error = e;
          }
        }
        addedWhileRunning = null;
        if (error !== null)
          fail(`${program} failed: ${error && error.message ? error.message : error}` +
               '; the folder is as it was before it ran');
        resolve(error === null ? code : -1);
      }
      addedWhileRunning = new Set();
      try {
        factory(config).catch((e) => finish(null, e));
      } catch (e) {
        finish(null, e);
      }
    });
  }

  // ---- the command line ----
  // A command line is commands separated by ';', each of words separated by
  // blanks; "double quotes" keep blanks and ';' inside a word.
  function splitCommands(line) {
    const commands = [];
    let quoted = false, start = 0;
    for (let i = 0; i < line.length; i++) {
      if (line[i] === '"')
        quoted = !quoted;
      else if (line[i] === ';' && !quoted) {
        commands.push(line.slice(start, i));
        start = i + 1;
      }
    }
    commands.push(line.slice(start));
    return commands.map((c) => c.trim()).filter((c) => c.length);
  }
  function words(command) {
    return (command.match(/(?:[^\s"]+|"[^"]*"?)+/g) || []).map((w) => w.replace(/"/g, ''));
  }
  // A word as a command line needs it written.
  function quote(word) {
    return /[\s;]/.test(word) ? `"${word}"` : word;
  }
  function programNamed(word) {
    const name = word.toLowerCase().replace(/\.(exe|com)$/, '');
    return PROGRAMS.includes(name) ? name : null;
  }

  // DOS wildcards: * any run of characters, ? any one; "*.*" and "*" match all.
  function matcher(pattern) {
    const p = pattern.toUpperCase();
    if (p === '*.*' || p === '*')
      return () => true;
    const re = new RegExp('^' + p.replace(/[.+^${}()|[\]\\]/g, '\\$&').replace(/\*/g, '.*')
        .replace(/\?/g, '.') + '$');
    return (name) => re.test(name.toUpperCase());
  }
  function filesMatching(pattern) {
    const match = matcher(pattern);
    return sortedFiles().filter((f) => match(f.name));
  }
  const VERSION = 'VGA picture kit, the page\'s prompt (a DOS-like shell on a folder in memory)';

  // The prompt's own commands on the folder in memory, with DOS's messages.
  const builtins = {
    cls() {
      output.textContent = '';
    },
    dir(args) {
      const files = filesMatching(args[0] || '*.*');
      print(' Directory of C:\\');
      print('');
      if (!files.length)
        return print('File not found');
      let bytes = 0;
      for (const f of files) {
        print(`${f.name.padEnd(24)} ${f.data.length.toLocaleString('en').padStart(12)}`);
        bytes += f.data.length;
      }
      print(`${String(files.length).padStart(9)} file(s) ${bytes.toLocaleString('en').padStart(14)} bytes`);
    },
    del(args) {
      if (!args.length)
        return print('Required parameter missing');
      for (const pattern of args) {
        const files = filesMatching(pattern);
        if (!files.length)
          print('File not found');
        for (const f of files)
          removeFile(f.name);
      }
    },
    ren(args) {
      if (args.length !== 2)
        return print(args.length < 2 ? 'Required parameter missing' : 'Invalid number of parameters');
      const [from, to] = args;
      const file = kit.folder.get(from.toUpperCase());
      const taken = kit.folder.get(to.toUpperCase());
      if (!file || !acceptableName(to) || (taken && taken !== file))
        return print('Duplicate file name or file not found');
      removeFile(file.name);
      putFile(to, file.data);
    },
    type(args) {
      if (args.length !== 1)
        return print(args.length ? 'Invalid number of parameters' : 'Required parameter missing');
      const file = kit.folder.get(args[0].toUpperCase());
      if (!file)
        return print('File not found - ' + args[0]);
      // As DOS shows a file: up to its first Ctrl+Z, control characters but
      // tabs and line ends left out; bytes as Latin-1 (close to code page 437's letters).
      let text = '';
      for (const byte of file.data) {
        if (byte === 0x1A)
          break;
        text += byte === 9 || byte === 10 || byte >= 32 ? String.fromCharCode(byte) : '';
      }
      for (const line of text.replace(/\r/g, '').replace(/\n$/, '').split('\n'))
        print(line);
    },
    ver() {
      print(VERSION);
    },
    help() {
      print('Programs: ' + PROGRAMS.join(', ') + ' (for example  pixpack SUNSET)');
      print('Commands: DIR [pattern], DEL name|pattern, REN old new, TYPE name, CLS, VER, HELP');
      print('Several commands: separate them with ;   Names with blanks: in "double quotes".');
      print('Up and Down bring back earlier command lines.');
    },
  };
  builtins.erase = builtins.del;
  builtins.rename = builtins.ren;

  async function runCommand(line) {
    const w = words(line);
    print('C:\\>' + line, 'command');
    if (!w.length)
      return;
    const name = w[0].toLowerCase();
    if (Object.prototype.hasOwnProperty.call(builtins, name)) {
      builtins[name](w.slice(1));
      return;
    }
    const program = programNamed(w[0]);
    if (!program) {
      print('Bad command or file name');
      return;
    }
    status.textContent = `running ${program}`;
    try {
      await runProgram(program, w.slice(1));
    } catch (e) {
      fail(`${program} cannot start: ${e.message || e}`);
    } finally {
      status.textContent = '';
    }
  }

  async function runLine(line) {
    setBusy(true);
    try {
      for (const c of splitCommands(line)) {
        await runCommand(c);
        kit.runs++;
        folderChanged();
      }
    } finally {
      showFolder(); // once the line is done: a chain's first picture does not wait for it
      setBusy(false);
    }
  }
  kit.run = runLine;

  function setBusy(on) {
    kit.busy = on;
    command.disabled = on;
    for (const b of document.querySelectorAll('#chain button'))
      b.disabled = on;
    if (!on)
      command.focus({ preventScroll: true });
  }

  // Earlier command lines, the latest last; Up and Down walk them, the line
  // being typed kept at the end.
  const HISTORY_LINES = 100;
  const history = [];
  let recalled = 0, typing = '';
  $('prompt').addEventListener('submit', (e) => {
    e.preventDefault();
    const line = command.value;
    command.value = '';
    if (line.trim() && history[history.length - 1] !== line) {
      history.push(line);
      if (history.length > HISTORY_LINES)
        history.shift();
    }
    recalled = history.length;
    if (!kit.busy)
      runLine(line);
  });
  command.addEventListener('keydown', (e) => {
    if (e.key !== 'ArrowUp' && e.key !== 'ArrowDown')
      return;
    e.preventDefault();
    if (recalled === history.length)
      typing = command.value;
    recalled = Math.max(0, Math.min(history.length, recalled + (e.key === 'ArrowUp' ? -1 : 1)));
    command.value = recalled < history.length ? history[recalled] : typing;
    command.setSelectionRange(command.value.length, command.value.length);
  });

  for (const button of document.querySelectorAll('#chain button')) {
    button.addEventListener('click', () => {
      if (kit.busy)
        return;
      const name = picture.value;
      const program = button.dataset.run;
      if (program === 'modex_demo')
        return runLine('modex_demo');
      if (!name)
        return fail('No PCX picture in the folder: add one first');
      runLine(program === 'huedesk' ? `huedesk ${quote(name + '.pgr')}` : `${program} ${quote(name)}`);
    });
  }

  // ---- full screen ----
  function toggleFullscreen() {
    if (document.fullscreenElement)
      return document.exitFullscreen().catch(() => {});
    if (display.hidden)
      return;
    display.requestFullscreen().then(() => screen.focus(),
        (e) => fail('Full screen is not available: ' + (e.message || e)));
  }
  $('fullscreen').addEventListener('click', toggleFullscreen);
  $('fullscreen').disabled = true;
  document.addEventListener('keydown', (e) => {
    if (e.altKey && e.key === 'Enter') {
      e.preventDefault();
      toggleFullscreen();
    }
  });
  display.addEventListener('contextmenu', (e) => e.preventDefault());
  display.addEventListener('mousedown', () => screen.focus());

  // ---- adding files ----
  $('picker').addEventListener('change', (e) => {
    addFiles([...e.target.files]).finally(() => { e.target.value = ''; });
  });
  document.addEventListener('dragover', (e) => {
    e.preventDefault();
    document.body.classList.add('dropping');
  });
  document.addEventListener('dragleave', (e) => {
    if (!e.relatedTarget)
      document.body.classList.remove('dropping');
  });
  document.addEventListener('drop', (e) => {
    e.preventDefault();
    document.body.classList.remove('dropping');
    if (e.dataTransfer && e.dataTransfer.files.length)
      addFiles([...e.dataTransfer.files]);
  });

  // ---- start ----
  async function start() {
    prepare().catch(() => {}); // compiled while the sample arrives; a failure shows at the first run
    const run = new URLSearchParams(location.search).get('run');
    try {
      const response = await fetch(SAMPLE);
      if (!response.ok)
        throw new Error(String(response.status));
      putFile(SAMPLE, new Uint8Array(await response.arrayBuffer()));
    } catch (e) {
      fail(`the sample ${SAMPLE} cannot be loaded (${e.message || e})`);
    }
    print('Type a command, for example  pixpack SUNSET  (then huegrab SUNSET and lookpic SUNSET;' +
          ' HELP lists the rest)');
    kit.ready = true;
    if (run) {
      folderChanged();
      await runLine(run);
    } else {
      showFolder();
      command.focus();
    }
  }
  start();
})();
