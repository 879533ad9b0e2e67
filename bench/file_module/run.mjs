// File module benchmark: the memory it takes to read a file of N MiB through the page library's
// file module and write it back, per MiB of the file, in the program's own process and its web
// process, against `cp` of the same file as the peer. Each size runs in a fresh program: the peak
// (VmHWM) after the round trip minus the resident size before it, divided by N; the figure is the
// slope between the smallest and the largest size, so what the program holds anyway cancels out.
// Writes RESULTS.md.
//
//   node bench/file_module/run.mjs [runs]     (after bash scripts/build.sh)
import { spawn, spawnSync, execFileSync } from 'node:child_process';
import { mkdirSync, readFileSync, writeFileSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { startSession, startControl, top, controlProgram, writeControlPort, sleep } from '../../tests/e2e/harness.js';
import { descendants, killTree, median } from '../lib/processes.mjs';

const runs = Number(process.argv[2] || 3);
const SIZES = [8, 32, 60];

// VmRSS and VmHWM (MiB) of each process of the tree, by process name.
function memory(pid) {
  const out = {};
  for (const p of descendants(pid)) {
    try {
      const status = readFileSync(`/proc/${p}/status`, 'utf8');
      const kib = (field) => Number(new RegExp(`^${field}:\\s+(\\d+)`, 'm').exec(status)[1]);
      const name = readFileSync(`/proc/${p}/comm`, 'utf8').trim();
      const kind = name.startsWith('WebKitWebProces') ? 'web' : name.startsWith('WebKitNetwork') ? 'network' : 'program';
      const entry = out[kind] || (out[kind] = { rss: 0, hwm: 0 });
      entry.rss += kib('VmRSS') / 1024;
      entry.hwm += kib('VmHWM') / 1024;
    } catch { /* gone */ }
  }
  return out;
}

// A text of `mib` MiB: lines of ASCII, as a large settings or data file would be.
function makeFile(path, mib) {
  const line = `${'{"k":"'}${'x'.repeat(120)}"}\n`;
  const count = Math.ceil((mib * 1024 * 1024) / line.length);
  writeFileSync(path, line.repeat(count).slice(0, mib * 1024 * 1024));
}

async function oneRun(control, mib) {
  const session = await startSession();
  mkdirSync(session.appDir, { recursive: true });
  makeFile(join(session.appDir, 'big.txt'), mib);
  control.reset();
  writeControlPort(session, control.port);
  const child = spawn(controlProgram, [], { env: session.env, stdio: 'ignore' });
  try {
    await control.answering('main');
    await sleep(1500); // let start-up settle before the baseline
    const before = memory(child.pid);
    const ms = await control.run('main', `
      const start = performance.now();
      const text = await lv.fs.readTextFile('big.txt', { dir: lv.fs.BaseDirectory.AppData });
      await lv.fs.writeTextFile('copy.txt', text, { dir: lv.fs.BaseDirectory.AppData });
      return performance.now() - start;`, 600000);
    const after = memory(child.pid);
    if (statSync(join(session.appDir, 'copy.txt')).size !== mib * 1024 * 1024) throw new Error('the copy differs');
    const grow = (kind) => (after[kind]?.hwm ?? 0) - (before[kind]?.rss ?? 0);
    return { ms, program: grow('program'), web: grow('web'), network: grow('network') };
  } finally {
    killTree(child);
    await session.stop();
  }
}

// The peer: cp's peak resident size for the same file (GNU time's maximum resident set).
function peer(mib) {
  const dir = execFileSync('mktemp', ['-d']).toString().trim();
  makeFile(join(dir, 'big.txt'), mib);
  const { stderr } = spawnSync('/usr/bin/time', ['-f', '%M', 'cp', join(dir, 'big.txt'), join(dir, 'copy.txt')], {
    encoding: 'utf8',
  });
  execFileSync('rm', ['-rf', dir]);
  return Number(stderr.trim().split('\n').pop()) / 1024;
}

const control = await startControl();
const results = {};
for (const mib of SIZES) {
  const samples = [];
  for (let r = 0; r < runs; r++) samples.push(await oneRun(control, mib));
  const pick = (key) => median(samples.map((s) => s[key]));
  results[mib] = { ms: pick('ms'), program: pick('program'), web: pick('web'), network: pick('network'), cp: peer(mib) };
  console.log(mib, 'MiB', JSON.stringify(results[mib]));
}
await control.close();

const small = results[SIZES[0]];
const large = results[SIZES[SIZES.length - 1]];
const span = SIZES[SIZES.length - 1] - SIZES[0];
const slope = (key) => (large[key] - small[key]) / span;
const fmt = (n) => n.toFixed(1);
const rows = SIZES.map((mib) => {
  const r = results[mib];
  return `| ${mib} MiB | ${fmt(r.ms / 1000)} s | ${fmt(r.program)} | ${fmt(r.web)} | ${fmt(r.program + r.web)} | ${fmt(r.cp)} |`;
});
const total = slope('program') + slope('web');
writeFileSync(join(top, 'bench/file_module/RESULTS.md'), `# File module: memory per MiB of a file read and written

\`node bench/file_module/run.mjs ${runs}\` on ${new Date().toISOString().slice(0, 10)} (medians of ${runs} runs, each in a fresh
program under Xvfb). The page reads a text file of N MiB with \`readTextFile\` and writes it back
with \`writeTextFile\`; the growth is each process's peak (VmHWM) after the round trip minus its
resident size before it. Peer: \`cp\` of the same file (its whole peak resident size).

| file | time | program's process (MiB) | web process (MiB) | both (MiB) | cp (MiB) |
|---|---|---|---|---|---|
${rows.join('\n')}

Per MiB of the file (slope from ${SIZES[0]} to ${SIZES[SIZES.length - 1]} MiB): program ${fmt(slope('program'))}, web process
${fmt(slope('web'))}, both ${fmt(total)} MiB per MiB. Target: both together at most 10 MiB per MiB
(a small multiple of the message): ${total <= 10 ? 'met' : 'missed'}.

The contents cross between the two processes in a sealed memory file beside the message, which
neither process's figure counts: one more copy of the file, for the moment of the handover. With
the contents inside the messages (a script holding the text for a read, base64 text for a write)
it was 17.3 MiB per MiB and 27 s for 60 MiB; before base64, with a list of byte values, one write
of a 60 MiB file took 29 s and 3.47 GB, some 58 MiB per MiB.
`);
console.log(`per MiB: program ${fmt(slope('program'))}, web ${fmt(slope('web'))}, both ${fmt(total)}`);
