// Real runs watched and steered from the page: lirra -gui with a small cell,
// the bridge, and the page in headless Chromium; then how the page shows that
// run interrupted, and a second run that boots one node of three and ends at
// its time limit. The simulator's ports
// are fixed, so this runs in a network namespace of its own (lirra.test.js
// starts it so). Exits 0 when every step held; otherwise the failed step is
// on standard error. Argument: the lirra executable; SCREENSHOT names a PNG
// to save of the finished run.

import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdtemp, writeFile } from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';

import { startBridge } from '../lib/bridge.js';
import { launch, openPage } from './browser.js';

const NODES = 5;
const lirra = path.resolve(process.argv[2]);
const cwd = await mkdtemp(path.join(os.tmpdir(), 'lirra-session-'));

// The simulator prints its own command lines ("SIM: Turning off mote 3") on
// standard output only, never to a front end.
let simOutput = '';
let sim = spawn(lirra, ['-gui', '-t=0', String(NODES)], {
  cwd,
  env: { ...process.env, DBG: 'led,am,boot,temp,sim' },
  stdio: ['ignore', 'pipe', 'inherit'],
});
sim.stdout.setEncoding('latin1');
sim.stdout.on('data', (text) => {
  simOutput += text;
  if (simOutput.length > 1 << 20) simOutput = simOutput.slice(-(1 << 19));
});

const bridge = await startBridge({ port: 0, sim: { retryMs: 100 } });
const browser = await launch();
let step = 'opening the page';
try {
  const page = await openPage(browser, bridge.url);
  const waitFor = (what, fn, arg, timeout = 60_000) => {
    step = what;
    return page.waitForFunction(fn, arg, { timeout, polling: 50 });
  };
  const ticks = async () => Number(await page.getAttribute('#sim-time', 'data-ticks'));

  await waitFor('the start-up event', (n) => window.lirraPage.view.numNodes === n, NODES);

  // Pause while the session runs, when events come thick and fast.
  await waitFor('node 0 starting a session', () => window.lirraPage.view.session > 0);
  await page.click('#pause');
  await waitFor('the paused status', () => window.lirraPage.view.status.paused);
  await sleep(300);
  const pausedAt = await ticks();
  await sleep(1000);
  step = 'simulated time standing still while paused';
  assert.equal(await ticks(), pausedAt);
  await page.click('#step');
  await waitFor('a step moving simulated time', (t) => Number(document.getElementById('sim-time').dataset.ticks) > t, pausedAt, 10_000);
  const steppedTo = await ticks();
  await sleep(1000);
  step = 'simulated time standing still after the step';
  assert.equal(await ticks(), steppedTo);
  await page.click('#pause'); // Resume

  const final = NODES - 1; // node 0 counts every other node of the cell
  await waitFor(
    "node 0's LEDs showing its final count",
    (c) => window.lirraPage.view.counter[0] === c && window.lirraPage.view.leds[0] === c % 8,
    final,
  );

  await page.fill('#f-power [name=node]', '3');
  await page.click('#f-power button[value=off]');
  await waitFor('the acknowledgement of turning node 3 off', () => document.querySelector('#f-power output').dataset.state === 'ok');
  await waitFor('node 3 shown off', () => window.lirraPage.view.power[3] === 2);
  step = 'the simulator reporting node 3 turned off';
  for (let i = 0; i < 100 && !simOutput.includes('SIM: Turning off mote 3'); i++) await sleep(100);
  assert.match(simOutput, /SIM: Turning off mote 3\b/);

  // Its start prints "LEDS: initialized." again; the bridge notes when.
  const startedBefore = await page.evaluate(() => window.lirraPage.view.started[3]);
  await page.click('#f-power button[value=on]');
  await waitFor(
    'node 3 starting again after it was turned on',
    (before) => window.lirraPage.view.started[3] > before,
    startedBefore,
  );
  await waitFor('node 3 shown on', () => window.lirraPage.view.power[3] === 1);

  // Ctrl-C: the process goes away with both ports at once.
  const status = () => page.evaluate(() => [document.getElementById('sim-status').dataset.state, document.getElementById('sim-status').textContent]);
  sim.kill('SIGINT');
  await waitFor('the interrupted run shown as ended', () => document.getElementById('sim-status').dataset.state === 'ended');
  step = 'the interrupted run saying how it ended';
  assert.match((await status())[1], /^run ended at \d+:\d\d:\d\d\.\d{3} \(simulator closed\)$/);

  // Only node 0 boots; the start-up lines carry node 2's number. The bridge
  // finds the connectivity file the run reads, relative to its folder.
  await writeFile(path.join(cwd, 'three.nss'), '0:1 0.0\n1:0 0.0\n1:2 0.001\n');
  sim = spawn(lirra, ['-gui', '-t=2', '-s=1', '-rf=three.nss', '3'], { cwd, env: { ...process.env, DBG: 'boot,led' }, stdio: 'ignore' });
  await waitFor('the links of the run\'s connectivity file', () =>
    JSON.stringify(window.lirraPage.view.links.map((l) => [l.from, l.to, l.prob])) === '[[0,1,0],[1,0,0],[1,2,0.001]]');
  await waitFor('the second run ending at its time limit', () => {
    const el = document.getElementById('sim-status');
    return el.dataset.state === 'ended' && el.textContent.endsWith('(time limit)');
  });
  step = 'only the node that booted shown on';
  assert.deepEqual(await page.evaluate(() => [...window.lirraPage.view.power.slice(0, 3)]), [1, 0, 0]);
  assert.equal(await page.evaluate(() => window.lirraPage.view.numNodes), 3);

  step = 'the screenshot';
  await page.waitForTimeout(500);
  await page.screenshot({ path: process.env.SCREENSHOT || path.join(cwd, 'page.png') });
  step = 'a page without script errors';
  assert.deepEqual(page.errors, []);
  console.log(`a real run of ${NODES} nodes passed every step; screenshot ${process.env.SCREENSHOT || path.join(cwd, 'page.png')}`);
} catch (err) {
  const pageLines = await browser
    .contexts()[0]
    ?.pages()[0]
    ?.evaluate(() => window.lirraPage.view.log.filter((l) => l[1] === 3 || l[1] === -1).slice(-20))
    .catch(() => []);
  const simLines = simOutput.split('\n').filter((l) => /Turning|^3: (LEDS: initialized|BOOT)/.test(l));
  process.stderr.write(
    `failed at: ${step}\n${err.stack}\n--- the page's last lines of node 3 and of the bridge ---\n` +
      `${JSON.stringify(pageLines)}\n--- the simulator's lines about turning nodes on and off ---\n` +
      `${simLines.slice(-20).join('\n')}\n--- last simulator output ---\n${simOutput.slice(-2000)}\n`,
  );
  process.exitCode = 1;
} finally {
  sim.kill('SIGINT');
  await browser.close();
  await bridge.close();
}
