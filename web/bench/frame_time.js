#!/usr/bin/env node
// Measures the page's cost at a node count: the time one canvas frame takes
// to draw, how many frames a second it draws, and the events a second the
// bridge takes, while a run changes LEDs and sends packets on every node.
//
//   node bench/frame_time.js [nodes] [seconds]      a stand-in run of N nodes
//   node bench/frame_time.js --external [seconds]   a lirra already running
//                                                   on the usual two ports
//
// POSITIONS=FILE.csv and CONNECTIVITY=FILE.nss (as lirra-topology writes
// them) draw the nodes where they stand with their links, and every packet
// as arrows to the sender's link neighbours. COLOUR_BY=sent (or acked, led,
// on, responders) colours the nodes by that statistic.

import { startBridge } from '../lib/bridge.js';
import { launch, openPage } from '../test/browser.js';
import { FakeSim, playBusyRun } from '../test/fake_sim.js';

const args = process.argv.slice(2);
const external = args[0] === '--external';
const nodes = external ? 0 : Number(args[0] ?? 1000);
const seconds = Number(args[external ? 1 : 1] ?? 10);

let sim = null;
let run = null;
let simPorts = {};
if (!external) {
  sim = await new FakeSim().listen();
  simPorts = { commandPort: sim.commandPort, eventPort: sim.eventPort };
  run = playBusyRun(sim, nodes);
}
const bridge = await startBridge({
  port: 0,
  sim: simPorts,
  logLines: Number(process.env.LOG_LINES ?? 2000),
  positionsFile: process.env.POSITIONS || null,
  lossyFile: process.env.CONNECTIVITY || null,
});
const browser = await launch();
const page = await openPage(browser, bridge.url);
await page.waitForFunction(() => window.lirraPage.view.numNodes > 0, null, { timeout: 60_000 });
await page.waitForTimeout(1000); // past the first snapshot
if (process.env.COLOUR_BY) await page.selectOption('#colour-by', process.env.COLOUR_BY);

const eventsBefore = bridge.state.events;
await page.evaluate(() => {
  window.lirraPage.frameTimes.length = 0;
  window.lirraPage.frames = 0;
  const count = () => {
    window.lirraPage.frames++;
    requestAnimationFrame(count);
  };
  window.lirraPage.frameStart = performance.now();
  requestAnimationFrame(count);
});
const drawsBefore = await page.evaluate(() => window.lirraPage.draws);
await page.waitForTimeout(seconds * 1000);
const result = await page.evaluate(() => {
  const { frameTimes, view, draws, frames, frameStart } = window.lirraPage;
  const sorted = [...frameTimes].sort((a, b) => a - b);
  const wall = (performance.now() - frameStart) / 1000;
  return {
    nodes: view.numNodes,
    links: view.links.length,
    arrows: window.lirraPage.arrows().length,
    meanMs: sorted.reduce((a, b) => a + b, 0) / sorted.length,
    p95Ms: sorted[Math.floor(sorted.length * 0.95)],
    draws,
    displayFramesPerSecond: frames / wall,
  };
});
const eventsPerSecond = (bridge.state.events - eventsBefore) / seconds;
console.log(
  `${result.nodes} nodes, ${result.links} links, ${result.arrows} arrows at the end: frame ${result.meanMs.toFixed(2)} ms mean, ${result.p95Ms.toFixed(2)} ms p95 ` +
    `(last ${Math.min(120, result.draws - drawsBefore)} frames); ` +
    `${((result.draws - drawsBefore) / seconds).toFixed(1)} frames drawn per s of ` +
    `${result.displayFramesPerSecond.toFixed(1)} display frames; ${Math.round(eventsPerSecond)} events per s`,
);
if (page.errors.length) console.log('page errors:', page.errors);
await browser.close();
await bridge.close();
await run?.stop().catch(() => {});
await sim?.close();
process.exit(0);
