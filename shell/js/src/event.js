// Host events: listeners registered with the shell, called with an EventMessage
// {event, windowLabel, payload, id}.
import { invokeModule, transformCallback } from './core.js';

/**
 * Listens for the host event `event`, from any window or, with `target`, only
 * from the window with that label. Resolves, once the shell has registered the
 * listener, with a function that stops it (and resolves when the shell has
 * dropped it). The handler is no longer called after unlisten is called.
 */
export async function listen(event, handler, { target = null } = {}) {
  const handlerId = transformCallback(handler, false);
  try {
    await invokeModule('Event', { cmd: 'listen', event, windowLabel: target, handler: handlerId });
  } catch (e) {
    delete window[`_${handlerId}`];
    throw e;
  }
  return () => {
    delete window[`_${handlerId}`];
    return invokeModule('Event', { cmd: 'unlisten', event, eventId: handlerId });
  };
}

/** Like listen, but the handler runs for the first event only. */
export async function once(event, handler, options = {}) {
  let done = false;
  let unlisten = null;
  unlisten = await listen(
    event,
    (message) => {
      if (done) return;
      done = true;
      if (unlisten) unlisten().catch(() => {});
      handler(message);
    },
    options,
  );
  if (done) unlisten().catch(() => {});
  return unlisten;
}

/** Emits the host event `event` from the calling window with `payload`. */
export function emit(event, payload) {
  return invokeModule('Event', { cmd: 'emit', event, windowLabel: null, payload });
}
