// How failures are turned into message-box texts.

/** The failure's message text, or the failure itself when it carries none (a text error). */
export function failureText(err) {
  return err && typeof err.message === 'string' ? err.message : err;
}

/** The error in its JSON text form: a text error shows quoted, its backslashes doubled. */
export function jsonText(err) {
  return JSON.stringify(err);
}
