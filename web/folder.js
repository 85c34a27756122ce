// The page's working folder in and out of one run of the module: given to
// emscripten as a --pre-js, so that it reaches the file system by the names
// the module's optimiser leaves it, and the page by these (quoted) ones.
//   kitFolder.enter(path, files)  before main: `path` made and entered, the
//       files ({name, data}) written in it, every other folder read-only
//   kitFolder.leave(path, skip)   after the run: the files in `path`
//       ({name, data}), leaving out names that start with `skip`
Module['kitFolder'] = {
  'enter': function (path, files) {
    FS.mkdir(path);
    FS.chdir(path);
    for (var i = 0; i < files.length; i++)
      FS.writeFile(path + '/' + files[i].name, files[i].data);
    // Nothing exists outside the working folder: a name that leads out of it
    // cannot be written, and the program says so itself.
    FS.readdir('/').forEach(function (name) {
      if (name !== '.' && name !== '..' && '/' + name !== path)
        kitReadOnly('/' + name);
    });
    FS.chmod('/', 365 /* 0555 */);
  },
  'leave': function (path, skip) {
    var found = [];
    FS.readdir(path).forEach(function (name) {
      if (name === '.' || name === '..' || name.indexOf(skip) === 0)
        return;
      var file = path + '/' + name;
      if (FS.isFile(FS.stat(file).mode))
        found.push({ 'name': name, 'data': FS.readFile(file) });
    });
    return found;
  },
};

// A folder and all below it where nothing can be made (the special folders
// below /proc are left as they are).
function kitReadOnly(path) {
  try {
    if (!FS.isDir(FS.lstat(path).mode))
      return;
    if (path !== '/proc')
      FS.readdir(path).forEach(function (name) {
        if (name !== '.' && name !== '..')
          kitReadOnly(path + '/' + name);
      });
    FS.chmod(path, 365);
  } catch (e) {
    // a file system of its own there, which the programs do not reach
  }
}
