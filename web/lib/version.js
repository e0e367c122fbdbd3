// The version of lirra this bridge belongs to. Installed, the bridge sits in
// <prefix>/share/lirra/web beside the file "version" that the build wrote (the
// installed simulator's --version prints the same); in a checkout it is the
// project's version in CMakeLists.txt with the commit git reports, as the
// build computes it.

import { execFileSync } from 'node:child_process';
import { existsSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

// The checkout's root, or <prefix>/share/lirra when installed.
const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', '..');

function git(...args) {
  try {
    return execFileSync('git', ['-C', root, ...args], { encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'], timeout: 10000 });
  } catch {
    return null;
  }
}

export function lirraVersion() {
  const stamp = path.join(root, 'version');
  if (existsSync(stamp)) return readFileSync(stamp, 'utf8').trim();
  let text = 'unknown';
  try {
    const m = /project\(lirra VERSION (\S+)/.exec(readFileSync(path.join(root, 'CMakeLists.txt'), 'utf8'));
    if (m) text = m[1];
  } catch {
    // not a checkout either: the version stays unknown
  }
  if (existsSync(path.join(root, '.git'))) {
    const commit = (git('rev-parse', '--short=12', 'HEAD') ?? '').trim();
    if (commit) {
      const changes = git('status', '--porcelain', '--untracked-files=no');
      text += ` (git ${commit}${changes ? '-dirty' : ''})`;
    }
  }
  return text;
}
