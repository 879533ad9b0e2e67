// The processes of a program (it and everything it started) and their memory, from /proc.
import { readFileSync, readdirSync } from 'node:fs';

/** `pid` and every process below it. */
export function descendants(pid) {
  const children = new Map();
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (!children.has(ppid)) children.set(ppid, []);
      children.get(ppid).push(Number(entry));
    } catch { /* gone */ }
  }
  const all = [pid];
  for (let i = 0; i < all.length; i++) all.push(...(children.get(all[i]) || []));
  return all;
}

/**
 * Proportional set size (shared pages counted once) of the process tree of `pid`, in MiB: the
 * total and the sum for each process name; and `private`, the pages no other process maps. PSS
 * moves with whatever else on the machine maps the same libraries; the private pages do not.
 */
export function pssMiB(pid) {
  const parts = {};
  let total = 0;
  let own = 0;
  for (const p of descendants(pid)) {
    try {
      const rollup = readFileSync(`/proc/${p}/smaps_rollup`, 'utf8');
      const kib = (field) => Number(new RegExp(`^${field}:\\s+(\\d+)`, 'm').exec(rollup)[1]);
      const name = readFileSync(`/proc/${p}/comm`, 'utf8').trim();
      parts[name] = (parts[name] || 0) + kib('Pss') / 1024;
      total += kib('Pss') / 1024;
      own += (kib('Private_Clean') + kib('Private_Dirty')) / 1024;
    } catch { /* gone */ }
  }
  return { total, parts, private: own };
}

/** Kills the process tree of `child`, children first. */
export function killTree(child) {
  for (const p of descendants(child.pid).reverse()) {
    try {
      process.kill(p, 'SIGKILL');
    } catch { /* gone */ }
  }
}

/** The middle value (the mean of the two middle ones for an even count). */
export function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
}
