// The page against the real simulator: lirra_session.js in a network
// namespace of its own, so that the simulator's fixed ports never meet
// another run's. LIRRA_BIN names the executable; by default the build
// folder's, and without one the test is skipped and says why.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { existsSync } from 'node:fs';
import { fileURLToPath } from 'node:url';

const lirra = process.env.LIRRA_BIN || fileURLToPath(new URL('../../build/lirra', import.meta.url));
const session = fileURLToPath(new URL('./lirra_session.js', import.meta.url));

test(
  'real runs: final LED count, a node off and on again, pause and step, from the page; an interrupted run and one that ends at its time limit',
  { skip: existsSync(lirra) ? false : `no simulator at ${lirra}: build it or set LIRRA_BIN`, timeout: 180_000 },
  async () => {
    const child = spawn(
      'unshare',
      ['-rn', 'sh', '-c', 'ip link set lo up && exec "$0" "$@"', process.execPath, session, lirra],
      { stdio: ['ignore', 'pipe', 'pipe'], env: process.env },
    );
    let out = '';
    child.stdout.on('data', (d) => (out += d));
    child.stderr.on('data', (d) => (out += d));
    const code = await new Promise((resolve) => child.on('exit', resolve));
    assert.equal(code, 0, out);
  },
);
