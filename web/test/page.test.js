// The page in headless Chromium, against the bridge and a stand-in
// simulator: what it draws, what its controls send, and how it shows a lost
// simulator.

import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtemp, rm, writeFile } from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';

import { startBridge } from '../lib/bridge.js';
import * as wire from '../lib/wire.js';
import { launch, openPage } from './browser.js';
import { FakeSim } from './fake_sim.js';

// Resolves true when `promise` settles within `ms`, false otherwise.
async function settlesWithin(promise, ms) {
  return Promise.race([promise.then(() => true), sleep(ms).then(() => false)]);
}

// The colour of the canvas pixel at CSS position (x, y), as [r, g, b].
function pixelAt(page, x, y) {
  return page.evaluate(
    ([x, y]) => {
      const canvas = document.getElementById('nodes');
      const dpr = canvas.width / canvas.clientWidth;
      const d = canvas.getContext('2d').getImageData(Math.round(x * dpr), Math.round(y * dpr), 1, 1).data;
      return [d[0], d[1], d[2]];
    },
    [x, y],
  );
}

// Where the page draws node n: the centre of its disc in CSS pixels of the
// canvas (x, y) and of the page (pageX, pageY), and its radius.
function nodePlace(page, n) {
  return page.evaluate((n) => {
    const { view, geometry } = window.lirraPage;
    const g = geometry();
    const x = g.ox + view.positions[n][0] * g.scale;
    const y = g.oy + view.positions[n][1] * g.scale;
    const rect = document.getElementById('nodes').getBoundingClientRect();
    return { x, y, pageX: rect.left + x, pageY: rect.top + y, r: g.radius };
  }, n);
}

const near = (got, want, what) =>
  assert.ok(
    got.every((v, i) => Math.abs(v - want[i]) <= 12),
    `${what}: pixel ${got} is not ${want}`,
  );
// Acknowledgements the bridge writes ahead of the events: few, so that a
// pause holds soon.
const WINDOW = 4;
const RED = [0xff, 0x4d, 0x4d];
const YELLOW = [0xff, 0xd2, 0x3d];
const DARK = [0x11, 0x15, 0x1b];

describe('the page in a browser', () => {
  let sim, bridge, browser, page, dir;

  before(async () => {
    dir = await mkdtemp(path.join(os.tmpdir(), 'lirra-web-'));
    const lossy = path.join(dir, 'four.nss');
    await writeFile(lossy, '0:1 0.25\n1:0 0.5\n1:2 0.1\n2:3 0.0\n3:2 0.0\n');
    sim = await new FakeSim().listen();
    bridge = await startBridge({
      port: 0,
      lossyFile: lossy,
      sim: { commandPort: sim.commandPort, eventPort: sim.eventPort, retryMs: 200, window: WINDOW },
      flushMs: 20,
    });
    await sim.waitForEventClient();
    browser = await launch();
    page = await openPage(browser, bridge.url);
    await page.waitForFunction(() => window.lirraPage.view.pageId > 0);
  });

  after(async () => {
    await browser?.close();
    await bridge?.close();
    await sim?.close();
    await rm(dir, { recursive: true, force: true });
  });

  test('nodes are drawn with their LEDs, a click shows a node, and a sender flashes', async () => {
    await sim.init(4);
    for (let n = 0; n < 4; n++) await sim.debug(n, 1000 + n, 'LEDS: initialized.\n');
    await sim.debug(0, 2000, 'LEDS: Red on.\n');
    await sim.debug(0, 2001, 'LEDS: Yellow on.\n');
    await sim.debug(0, 2002, 'Counter: Value is 5\n');
    await page.waitForFunction(() => window.lirraPage.view.counter[0] === 5);
    await page.waitForTimeout(100); // the next frame
    const p = await nodePlace(page, 0);
    const ledY = p.y - p.r * 0.25;
    near(await pixelAt(page, p.x - 0.5 * p.r, ledY), RED, 'red LED');
    near(await pixelAt(page, p.x, ledY), DARK, 'green LED');
    near(await pixelAt(page, p.x + 0.5 * p.r, ledY), YELLOW, 'yellow LED');

    const q = await nodePlace(page, 3);
    await page.mouse.click(q.pageX, q.pageY);
    assert.equal(await page.textContent('#detail-node'), '3');
    await page.mouse.click(p.pageX, p.pageY);
    assert.equal(await page.textContent('#detail-node'), '0');
    assert.equal(await page.getAttribute('#detail-leds', 'data-value'), '5');
    assert.equal(await page.textContent('#detail-counter'), '5');
    assert.equal(await page.textContent('#detail-power'), 'on');

    await sim.radioSent(2, 3000);
    await page.waitForFunction(() => window.lirraPage.view.sent[2] === 1);
    assert.ok(await page.evaluate(() => window.lirraPage.view.flashUntil[2] > performance.now() - 1000));
    await page.screenshot({ path: path.join(dir, 'page.png') });
    assert.deepEqual(page.errors, []);
  });

  test('a link shows both directions probabilities on hover', async () => {
    const a = await nodePlace(page, 0);
    const b = await nodePlace(page, 1);
    await page.mouse.move((a.pageX + b.pageX) / 2, (a.pageY + b.pageY) / 2);
    const tip = await page.textContent('#tooltip');
    assert.match(tip, /0 → 1: p 0\.25/);
    assert.match(tip, /1 → 0: p 0\.5/);
    assert.equal(await page.isHidden('#tooltip'), false);
  });

  test('every form sends its command and shows the acknowledgement', async () => {
    const cases = [
      ['#f-power', { node: '2' }, 'button[value=off]', wire.AM_TURNOFFMOTECOMMAND, 2, {}],
      ['#f-power', { node: '2' }, 'button[value=on]', wire.AM_TURNONMOTECOMMAND, 2, {}],
      [
        '#f-inject',
        { node: '1', via: 'uart', addr: '126', val: '7', src: '3' },
        'button',
        wire.AM_UARTMSGSENDCOMMAND,
        1,
        { addr: 126, val: 7, src: 3 },
      ],
      [
        '#f-inject',
        { node: '3', via: 'radio', addr: '65535', val: '9', src: '0' },
        'button',
        wire.AM_RADIOMSGSENDCOMMAND,
        3,
        { addr: 0xffff, val: 9, src: 0 },
      ],
      ['#f-link', { node: '1', to: '2', prob: '0.75' }, 'button', wire.AM_SETLINKPROBCOMMAND, 1, { moteReceiver: 2, scaledProb: 7500 }],
      ['#f-adc', { node: '0', port: '3', value: '1234' }, 'button', wire.AM_SETADCPORTVALUECOMMAND, 0, { port: 3, value: 1234 }],
    ];
    for (const [form, values, button, type, node, fields] of cases) {
      const what = `${form} ${JSON.stringify(values)}`;
      const before = sim.commands.length;
      for (const [name, value] of Object.entries(values)) {
        const field = `${form} [name=${name}]`;
        if (name === 'via') await page.selectOption(field, value);
        else await page.fill(field, value);
      }
      await page.click(`${form} ${button}`);
      const [got] = (await sim.waitForCommands(before + 1)).slice(before);
      assert.equal(got.header.msgType, type, what);
      assert.equal(got.header.moteID, node, what);
      if (got.fields.message) {
        const { addr, data } = got.fields.message;
        assert.deepEqual({ addr, ...wire.decodeIntMsg(data) }, fields, what);
      } else {
        assert.deepEqual(got.fields, fields, what);
      }
      await page.waitForFunction((f) => document.querySelector(`${f} output`).dataset.state === 'ok', form);
      assert.match(await page.textContent(`${form} output`), /^acknowledged at /, what);
    }
    // The link form changed what hovering shows.
    await page.waitForFunction(() => window.lirraPage.view.links.some((l) => l.from === 1 && l.to === 2 && l.prob === 0.75));
  });

  test('a node switched off shows as off until it boots again', async () => {
    await page.fill('#f-power [name=node]', '1');
    await page.click('#f-power button[value=off]');
    // The details box follows at the next frame.
    await page.waitForFunction(() => document.getElementById('detail-power').textContent === 'off');
    await sim.debug(1, 4000, 'BOOT: Mote booting at time 0:0:0.00100000.\n');
    await page.waitForFunction(() => document.getElementById('detail-power').textContent === 'on');
  });

  // The time shown is that of the latest event: the simulation stands at the
  // event whose acknowledgement is held.
  test('pause holds simulated time, step moves it one instant, resume lets the run go', async () => {
    await sim.debug(0, 40_000, 'AM: before the pause\n');
    await page.waitForFunction(() => document.getElementById('sim-time').dataset.ticks === '40000');
    await page.click('#pause');
    await page.waitForFunction(() => document.getElementById('pause').textContent === 'Resume');
    const { passed, held } = await sim.debugUntilHeld(0, 80_000, 'AM: held\n', WINDOW, 400);
    assert.ok(passed <= WINDOW, `${passed} events went through the pause`);
    await page.waitForFunction(() => document.getElementById('sim-time').dataset.ticks === '80000');

    await page.click('#step');
    assert.equal(await settlesWithin(held, 2000), true, 'the step released nothing');
    const next = sim.debug(0, 120_000, 'AM: after the step\n');
    assert.equal(await settlesWithin(next, 400), false, 'the step ran on past one instant');
    assert.equal(await page.getAttribute('#sim-time', 'data-ticks'), '120000');

    await page.click('#pause'); // now labelled Resume
    assert.equal(await settlesWithin(next, 2000), true, 'resume released nothing');
    await page.waitForFunction(() => document.getElementById('pause').textContent === 'Pause');
  });

  test('the speed limit field reaches the bridge', async () => {
    await page.fill('#speed-limit', '2.5');
    await page.press('#speed-limit', 'Enter');
    await page.waitForFunction(() => window.lirraPage.view.status.speedLimit === 2.5);
    await page.fill('#speed-limit', '');
    await page.press('#speed-limit', 'Enter');
    await page.waitForFunction(() => window.lirraPage.view.status.speedLimit === 0);
  });

  test('the log pane shows the lines that match its node and text filters', async () => {
    await sim.debug(2, 130_000, 'AM: from two, alpha\n');
    await sim.debug(3, 130_001, 'AM: from three, alpha\n');
    await sim.debug(2, 130_002, 'AM: from two, beta\n');
    await page.waitForFunction(() => document.getElementById('log').textContent.includes('from two, beta'));
    await page.fill('#log-node', '2');
    let lines = (await page.textContent('#log')).split('\n');
    assert.ok(lines.length >= 2);
    for (const l of lines) assert.match(l, /^\S+\s+2\s/, l);
    await page.fill('#log-text', 'ALPHA');
    lines = (await page.textContent('#log')).split('\n');
    assert.deepEqual(
      lines.map((l) => l.replace(/^\S+\s+2\s+/, '')),
      ['AM: from two, alpha'],
    );
    await page.fill('#log-node', '');
    await page.fill('#log-text', '');
  });

  test('a lost simulator shows on every page, and the run comes back', async () => {
    const second = await openPage(browser, bridge.url);
    await second.waitForFunction(() => window.lirraPage.view.numNodes === 4);
    const { commandPort, eventPort } = sim;
    await sim.close();
    for (const p of [page, second]) {
      await p.waitForFunction(() => document.getElementById('sim-status').textContent.includes('NOT CONNECTED'));
    }
    sim = await new FakeSim().listen({ commandPort, eventPort });
    await sim.waitForEventClient();
    for (const p of [page, second]) {
      await p.waitForFunction(() => document.getElementById('sim-status').textContent.startsWith('simulator: connected'));
    }
    await sim.init(6);
    await sim.debug(5, 100, 'LEDS: Green on.\n');
    for (const p of [page, second]) {
      await p.waitForFunction(() => window.lirraPage.view.numNodes === 6 && window.lirraPage.view.leds[5] === 2);
    }
    assert.deepEqual(second.errors, []);
    await second.close();
  });
});
