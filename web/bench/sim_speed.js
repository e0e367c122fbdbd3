#!/usr/bin/env node
// Simulated seconds per wall-clock second of one lirra run without any front
// end, and of the same run with the bridge and one page in headless Chromium
// attached. The simulator's ports are fixed, so run it in a network namespace
// of its own:
//
//   unshare -rn sh -c 'ip link set lo up && exec node bench/sim_speed.js ../build/lirra 100 60'
//
// Arguments: the lirra executable, the node count, the simulated seconds.
// DBG defaults to led,am,boot,temp, the categories the manual starts the page
// with; both runs use the same. LIMIT=L runs the attached run under a speed
// limit of L simulated seconds per second. The attached run reports, once a second after
// the first three, the simulated seconds per second over the last two
// (what the page's time bar shows, to two decimals) and the simulated time.

import { spawn } from 'node:child_process';
import { once } from 'node:events';
import { mkdtemp } from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';

import { startBridge } from '../lib/bridge.js';
import { launch, openPage } from '../test/browser.js';
import { AM_VANTRELINITEVENT } from '../lib/wire.js';

const [lirra, nodes = '100', seconds = '60'] = process.argv.slice(2);
if (!lirra) {
  process.stderr.write('usage: node bench/sim_speed.js LIRRA [nodes] [simulated seconds]\n');
  process.exit(2);
}
const env = { ...process.env, DBG: process.env.DBG ?? 'led,am,boot,temp' };
const cwd = await mkdtemp(path.join(os.tmpdir(), 'lirra-speed-'));

function run(args) {
  const child = spawn(path.resolve(lirra), [...args, `-t=${seconds}`, nodes], { env, cwd, stdio: ['ignore', 'ignore', 'inherit'] });
  return { child, exited: once(child, 'exit') };
}

// Without a front end.
let start = performance.now();
await run([]).exited;
const alone = (performance.now() - start) / 1000;

// With the bridge and one page; timed from the start-up event, which the
// simulator sends once the first front end is there.
const browser = await launch();
const bridge = await startBridge({ port: 0, sim: { retryMs: 50, ...(process.env.WINDOW ? { window: Number(process.env.WINDOW) } : {}) } });
const page = await openPage(browser, bridge.url);
const limit = Number(process.env.LIMIT ?? 0);
if (limit > 0) bridge.link.setSpeedLimit(limit);
const readings = [];
const started = new Promise((resolve) => {
  bridge.link.on('event', (msg) => {
    if (msg.header.msgType === AM_VANTRELINITEVENT) resolve(performance.now());
  });
});
const { exited } = run(['-gui']);
start = await started;
const history = []; // [wall ms, simulated ticks], the bridge's view
const reader = setInterval(() => {
  const now = performance.now();
  history.push([now, bridge.state.time]);
  if (now - start < 3000) return;
  const back = history.find(([wall]) => wall >= now - 2000);
  readings.push([bridge.state.time / 4e6, (bridge.state.time - back[1]) / 4e6 / ((now - back[0]) / 1000)]);
}, 1000);
await exited;
clearInterval(reader);
const attached = (performance.now() - start) / 1000;
const events = bridge.state.events;
await bridge.close();
await browser.close();

const speed = (wall) => (Number(seconds) / wall).toFixed(2);
console.log(`${nodes} nodes, ${seconds} simulated s, DBG=${env.DBG}`);
console.log(`  no front end:        ${alone.toFixed(2)} s wall, ${speed(alone)} simulated s per s`);
console.log(`  bridge and one page: ${attached.toFixed(2)} s wall, ${speed(attached)} simulated s per s, ${events} events`);
console.log(`  the bridge keeps ${((100 * alone) / attached).toFixed(0)} % of the speed`);
console.log(`  ${limit > 0 ? `limit ${limit}` : 'no limit'}, simulated s per s over the last 2 s, at simulated time:`);
console.log(`    ${readings.map(([t, r]) => `${r.toFixed(2)} at ${t.toFixed(1)} s`).join(', ')}`);
if (limit > 0) {
  const off = readings.map(([, r]) => (100 * (r - limit)) / limit);
  console.log(`    ${Math.min(...off).toFixed(1)} % to ${Math.max(...off).toFixed(1)} % off the limit`);
}
if (page.errors.length) console.log('page errors:', page.errors);
