// Which connectivity file a simulator's command line names.

import { test } from 'node:test';
import assert from 'node:assert/strict';

import { connectivityFromArgs } from '../lib/run_files.js';

test('the connectivity file of a command line: the last -rf=, the default for -r=lossy, none for the simple model', () => {
  const cases = [
    [['-gui', '-rf=grid.nss', '100'], '/runs/grid.nss'],
    [['-rf=/abs/a.nss', '-rf=b.nss', '5'], '/runs/b.nss'],
    [['-r=lossy', '5'], '/runs/lossy.nss'],
    [['-rf=a.nss', '-r=simple', '5'], null],
    [['-r=simple', '-rf=../a.nss', '5'], '/a.nss'],
    [['-gui', '-t=0', '30'], null],
    [['-rf=', '3'], null],
  ];
  for (const [args, want] of cases) assert.equal(connectivityFromArgs(args, '/runs'), want, args.join(' '));
});
