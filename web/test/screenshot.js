// The manual's picture of the page (docs/web.png): a real run of the
// session protocol over a 10x10 grid that lirra-topology places, drawn where
// its nodes stand, with the tree shown. The simulator's ports are fixed, so
// run it in a network namespace of its own:
//
//   unshare -rn sh -c 'ip link set lo up && exec node test/screenshot.js ../build/lirra ../docs/web.png'
//
// AT (simulated seconds, default 25) is when the picture is taken.

import { spawn, execFileSync } from 'node:child_process';
import { mkdtemp, rm } from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { setTimeout as sleep } from 'node:timers/promises';

import { startBridge } from '../lib/bridge.js';
import { launch, openPage } from './browser.js';

const [lirra, out] = process.argv.slice(2).map((p) => path.resolve(p));
const topology = fileURLToPath(new URL('../../tools/topology.py', import.meta.url));
const dir = await mkdtemp(path.join(os.tmpdir(), 'lirra-shot-'));
execFileSync(topology, ['grid', '10x10', '--spacing', '20', '-o', 'grid.nss', '--positions', 'grid.csv'], { cwd: dir });
const sim = spawn(lirra, ['-gui', '-t=0', '-b=1', '-rf=grid.nss', '100'], {
  cwd: dir,
  env: { ...process.env, DBG: 'led,boot,temp' },
  stdio: 'ignore',
});
const bridge = await startBridge({ port: 0, positionsFile: path.join(dir, 'grid.csv'), sim: { retryMs: 100 } });
const browser = await launch();
try {
  const page = await openPage(browser, bridge.url, { width: 1400, height: 900 });
  await page.waitForFunction(() => window.lirraPage.view.links.length > 0, null, { timeout: 60_000 });
  await page.check('#show-tree').catch(() => {}); // shown once the run is known as the session protocol's
  await page.waitForFunction((t) => window.lirraPage.view.time > t * 4e6, Number(process.env.AT ?? 25), { timeout: 120_000 });
  await page.click('#pause');
  await page.waitForFunction(() => window.lirraPage.view.paused);
  if (!(await page.isChecked('#show-tree'))) await page.check('#show-tree');
  const p = await page.evaluate(() => window.lirraPage.nodeXY(0));
  const rect = await page.evaluate(() => document.getElementById('nodes').getBoundingClientRect().toJSON());
  await page.mouse.click(rect.x + p[0], rect.y + p[1]);
  await sleep(800);
  await page.screenshot({ path: out });
  if (page.errors.length) throw new Error(`page errors: ${page.errors.join('; ')}`);
  console.log(`screenshot ${out}`);
} finally {
  sim.kill('SIGINT');
  await browser.close();
  await bridge.close();
  await rm(dir, { recursive: true, force: true });
}
