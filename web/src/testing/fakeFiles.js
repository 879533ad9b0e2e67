// Test helper: fake-host handlers for the shell's file module over an in-memory folder tree.
// Texts are kept by path; a write stores the decoded UTF-8 text.

/**
 * Handlers for installFakeHost answering readTextFile, writeFile and removeFile from `files`
 * (path -> text). A path listed in `failWrites` or `failRemoves` fails with "<op> failed: <path>",
 * and so does the removal of a missing file unless the request allows it (missingOk).
 */
export function fileHandlers(files, { failWrites = [], failRemoves = [] } = {}) {
  return {
    'Fs.readTextFile': (m) => {
      if (!(m.path in files)) throw `No such file or directory: ${m.path}`;
      return files[m.path];
    },
    'Fs.writeFile': (m, bytes) => {
      if (failWrites.includes(m.path)) throw `write failed: ${m.path}`;
      files[m.path] = new TextDecoder().decode(bytes);
      return null;
    },
    'Fs.removeFile': (m) => {
      if (failRemoves.includes(m.path)) throw `remove failed: ${m.path}`;
      if (!(m.path in files)) {
        if (m.options && m.options.missingOk) return null;
        throw `remove failed: ${m.path}`;
      }
      delete files[m.path];
      return null;
    },
  };
}
