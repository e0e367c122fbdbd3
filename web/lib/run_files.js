// The files a running simulator was started with, as its command line and
// folder in /proc tell: the bridge joins a run it did not start, and draws
// the links of the connectivity file the run reads without being told it.

import { readFile, readdir, readlink } from 'node:fs/promises';
import path from 'node:path';

import { parseTcpTable } from './peer_user.js';

const STATE_LISTEN = 0x0a;

// The connectivity file of a simulator run with `args` (its arguments, the
// program's name left out) from the folder `cwd`: that of the last -rf=, or
// the lossy model's default file for -r=lossy; null for another radio model.
export function connectivityFromArgs(args, cwd) {
  let model = 'simple';
  let file = 'lossy.nss';
  for (const arg of args) {
    if (arg.startsWith('-rf=')) {
      model = 'lossy';
      file = arg.slice(4);
    } else if (arg.startsWith('-r=')) {
      model = arg.slice(3);
    }
  }
  return model === 'lossy' && file !== '' ? path.resolve(cwd, file) : null;
}

// The process that listens on TCP port `port`, by the socket's inode among
// the open files of the processes this user may look into; null when none
// is found.
export async function listeningProcess(port, tables) {
  const inodes = new Set(
    [...parseTcpTable(tables.tcp ?? ''), ...parseTcpTable(tables.tcp6 ?? '')]
      .filter((s) => s.state === STATE_LISTEN && s.local.port === port && s.inode !== 0)
      .map((s) => `socket:[${s.inode}]`),
  );
  if (!inodes.size) return null;
  let pids;
  try {
    pids = (await readdir('/proc')).filter((name) => /^\d+$/.test(name));
  } catch {
    return null;
  }
  for (const pid of pids) {
    let fds;
    try {
      fds = await readdir(`/proc/${pid}/fd`);
    } catch {
      continue; // another user's, or gone
    }
    for (const fd of fds) {
      try {
        if (inodes.has(await readlink(`/proc/${pid}/fd/${fd}`))) return Number(pid);
      } catch {
        // closed meanwhile
      }
    }
  }
  return null;
}

// The connectivity file of the simulator listening on `port`, or null.
export async function runConnectivityFile(port, tables) {
  const pid = await listeningProcess(port, tables);
  if (pid === null) return null;
  try {
    const cmdline = (await readFile(`/proc/${pid}/cmdline`, 'latin1')).split('\0');
    if (cmdline.at(-1) === '') cmdline.pop();
    return connectivityFromArgs(cmdline.slice(1), await readlink(`/proc/${pid}/cwd`));
  } catch {
    return null;
  }
}
