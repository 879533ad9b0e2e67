// Paths of the picture folder, in the form the native side uses on this system.

function separator() {
  return /windows/i.test(navigator.userAgent) ? '\\' : '/';
}

/**
 * Joins `base` and `parts` with the system's separator; an empty base gives an empty text.
 * One separator is dropped from the end of the base and from both ends of each part. The base
 * keeps its leading separator: it is what makes "/home/x" or "\\server\share" absolute.
 */
export function joinPath(base, ...parts) {
  if (!base) return '';
  const sep = separator();
  let out = base.length > 1 && base.endsWith(sep) ? base.slice(0, -1) : base;
  for (const part of parts) {
    let p = part.startsWith(sep) ? part.slice(1) : part;
    if (p.endsWith(sep)) p = p.slice(0, -1);
    out += (out.endsWith(sep) ? '' : sep) + p;
  }
  return out;
}

/**
 * Where the host keeps the thumbnail of the picture at `path`: the same name in the "thumbnail"
 * subfolder of the picture's own folder. The empty text when `path` names no file in a folder.
 */
export function thumbnailOf(path) {
  const cut = path.lastIndexOf(separator());
  if (cut < 0 || cut === path.length - 1) return '';
  return joinPath(path.slice(0, cut + 1), 'thumbnail', path.slice(cut + 1));
}
