// Opening a path or a web address with the system's default program.
import { invokeModule } from './core.js';

/** Opens `pathOrUrl` with the system; resolves with null. */
export function open(pathOrUrl) {
  return invokeModule('Shell', { cmd: 'open', path: pathOrUrl });
}
