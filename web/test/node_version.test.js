// The Node.js the bridge needs is said in four places: package.json's
// engines, the Debian package's dependency, the manual, and what
// tools/setup installs for the tests. They must agree with each other and
// with what the dependencies themselves ask for.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';

const read = (file) => readFileSync(new URL(file, import.meta.url), 'utf8');
// The major version of a range such as ">=18" or ">=10.0.0"; 0 for none.
const floor = (range) => (range ? Number(/^>=\s*(\d+)/.exec(range)?.[1] ?? NaN) : 0);

test('the bridge, its package, the manual and the set-up script agree on the Node.js they need', () => {
  const pkg = JSON.parse(read('../package.json'));
  const lock = JSON.parse(read('../package-lock.json'));
  const bridge = floor(pkg.engines.node);
  assert.ok(bridge > 0, `package.json's engines say ${pkg.engines.node}`);
  assert.equal(floor(lock.packages[''].engines?.node), bridge, 'package-lock.json has the engines of an older package.json');

  // What the bridge runs with: its production dependencies, installed with
  // it; what its tests run with: the development ones too.
  const deps = Object.entries(lock.packages).filter(([name]) => name !== '');
  for (const [name, entry] of deps.filter(([, e]) => !e.dev)) {
    assert.ok(floor(entry.engines?.node) <= bridge, `${name} needs Node.js ${entry.engines?.node}, the bridge says ${bridge}`);
  }
  const setup = Number(/^node_min=(\d+)$/m.exec(read('../../tools/setup'))?.[1]);
  for (const [name, entry] of deps) {
    assert.ok(floor(entry.engines?.node) <= setup, `${name} needs Node.js ${entry.engines?.node}, tools/setup brings ${setup}`);
  }

  const install = read('../../cmake/install.cmake');
  assert.deepEqual(
    [...install.matchAll(/nodejs \(>= (\d+)\)/g)].map((m) => Number(m[1])),
    [bridge],
    "the Debian package's dependency",
  );
  // Installing names it among the package's dependencies, the web front
  // end's page among what the bridge runs on.
  for (const page of ['installing.md', 'web.md']) {
    const text = read(`../../docs/${page}`);
    const said = [...text.matchAll(/Node\.js\s+(\d+)\s+or\s+(?:later|newer)/g)].map((m) => Number(m[1]));
    assert.ok(said.length >= 1, `docs/${page} says what the bridge needs`);
    assert.deepEqual([...new Set(said)], [bridge], `docs/${page}`);
  }
});
