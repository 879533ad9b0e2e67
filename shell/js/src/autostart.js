// Start at login: the per-user login-start entry that runs the program with "--autostart".
import { invoke } from './core.js';

/** Resolves with true when the login-start entry exists. */
export function isEnabled() {
  return invoke('plugin:autostart|is_enabled');
}

/** Writes the login-start entry. */
export function enable() {
  return invoke('plugin:autostart|enable');
}

/** Removes the login-start entry. */
export function disable() {
  return invoke('plugin:autostart|disable');
}
