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
import { FakeSim, OTHER_USER, tcpTables } from './fake_sim.js';

// Resolves true when `promise` settles within `ms`, false otherwise.
async function settlesWithin(promise, ms) {
  return Promise.race([promise.then(() => true), sleep(ms).then(() => false)]);
}

// The colour of the canvas pixel at CSS position (x, y), as [r, g, b].
// A stand-in simulator, a bridge on it and the page open in a browser, the
// page known to the bridge.
async function pageOnFakeSim(options = {}) {
  const sim = await new FakeSim().listen();
  const bridge = await startBridge({
    port: 0,
    ...options,
    sim: { commandPort: sim.commandPort, eventPort: sim.eventPort, retryMs: 200, window: WINDOW, tcpTables },
    flushMs: 20,
  });
  let browser;
  try {
    await sim.waitForEventClient();
    browser = await launch();
    const page = await openPage(browser, bridge.url);
    await page.waitForFunction(() => window.lirraPage.view.pageId > 0);
    return { sim, bridge, browser, page };
  } catch (error) {
    // Nothing may keep the test process alive after a failed start.
    await browser?.close();
    await bridge.close();
    await sim.close();
    throw error;
  }
}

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
    const [x, y] = window.lirraPage.nodeXY(n);
    const g = window.lirraPage.geometry();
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
    ({ sim, bridge, browser, page } = await pageOnFakeSim({ lossyFile: lossy }));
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

  test('a run that ends stays on screen as ended on every page, and the next run comes in', async () => {
    const second = await openPage(browser, bridge.url);
    await second.waitForFunction(() => window.lirraPage.view.numNodes === 4);
    const { commandPort, eventPort } = sim;
    const cases = [
      [() => sim.finish(), /^run ended at 0:00:00\.032 \(time limit\)$/],
      [() => sim.close(), /^run ended at 0:00:00\.032 \(simulator closed\)$/],
    ];
    for (const [end, text] of cases) {
      await end();
      for (const p of [page, second]) {
        await p.waitForFunction(() => document.getElementById('sim-status').dataset.state === 'ended');
        assert.match(await p.textContent('#sim-status'), text);
        assert.equal(await p.getAttribute('#sim-status', 'class'), 'badge ended');
        assert.equal(await p.textContent('#sim-speed'), '–', 'a finished run has no speed');
        assert.equal(await p.evaluate(() => window.lirraPage.view.leds[0]), 5, 'the last state stays');
      }
      sim = await new FakeSim().listen({ commandPort, eventPort });
      await sim.waitForEventClient();
      await page.waitForFunction(() => document.getElementById('sim-status').dataset.state === 'connected');
      await sim.debug(0, 128_000, 'AM: the same run goes on\n');
    }
    await sim.init(6);
    await sim.debug(5, 100, 'LEDS: Green on.\n');
    for (const p of [page, second]) {
      await p.waitForFunction(() => window.lirraPage.view.numNodes === 6 && window.lirraPage.view.leds[5] === 2);
    }
    assert.deepEqual(second.errors, []);
    await second.close();
  });

  test('a simulator that turns the bridge away shows in red', async () => {
    const { commandPort, eventPort } = sim;
    await sim.close();
    sim = await new FakeSim().listen({ commandPort, eventPort });
    sim.refuse = true;
    await page.waitForFunction(() => document.getElementById('sim-status').dataset.state === 'lost', null, { timeout: 5000 });
    assert.equal(await page.getAttribute('#sim-status', 'class'), 'badge bad');
    assert.match(await page.textContent('#sim-status'), /LOST/);
    sim.refuse = false;
    await sim.waitForEventClient();
    await page.waitForFunction(() => document.getElementById('sim-status').dataset.state === 'connected');
  });

  test("a simulator of another user shows in red as refused, until the user's own is back", async () => {
    const { commandPort, eventPort } = sim;
    await sim.close();
    sim.otherUser = true;
    await sim.listen({ commandPort, eventPort });
    await page.waitForFunction(() => document.getElementById('sim-status').dataset.state === 'refused', null, { timeout: 5000 });
    assert.equal(await page.getAttribute('#sim-status', 'class'), 'badge bad');
    assert.equal(
      await page.textContent('#sim-status'),
      `simulator: REFUSED — its ports belong to user ${OTHER_USER}, not to the bridge's user`,
    );
    sim.otherUser = false;
    await page.waitForFunction(() => document.getElementById('sim-status').dataset.state === 'connected');
  });
});

describe('what the page shows is true', () => {
  let sim, bridge, browser, page;

  before(async () => {
    ({ sim, bridge, browser, page } = await pageOnFakeSim());
  });

  after(async () => {
    await browser?.close();
    await bridge?.close();
    await sim?.close();
  });

  const ON_BODY = [0x3a, 0x4a, 0x66];
  const OFF_MARK = [0xc0, 0x50, 0x50];
  const UNKNOWN_RING = [0x6a, 0x74, 0x84];

  // On: a lit disc; off: a dark disc struck through; not heard from: an
  // empty dashed ring. A node that sends is on, boot line or not.
  test('a node is drawn on only once it started or sent, and an off node unlike one not heard from', async () => {
    await sim.init(4);
    // What `lirra -s=1 3` sends: the boot-scheduling line with the last node's number.
    await sim.debug(3, 0, 'BOOT: Scheduling for boot at 0:0:1.54583175.\n');
    await sim.debug(0, 6_183_327, 'BOOT: Mote booting at time 0:0:1.54583175.\n');
    await sim.debug(0, 6_183_327, 'LEDS: initialized.\n');
    await sim.radioSent(1, 6_200_000);
    await sim.debug(2, 6_300_000, 'LEDS: initialized.\n');
    await page.waitForFunction(() => window.lirraPage.view.power[0] === 1 && window.lirraPage.view.power[1] === 1);
    await page.fill('#f-power [name=node]', '2');
    await page.click('#f-power button[value=off]');
    await page.waitForFunction(() => window.lirraPage.view.power[2] === 2);
    await page.waitForTimeout(100); // the next frame
    for (const [n, dx, dy, want, state] of [
      [0, 0, 0.6, ON_BODY, 'on'],
      [1, 0, 0.6, ON_BODY, 'on'],
      [2, 0, 0, OFF_MARK, 'off'],
      [3, 1, 0, UNKNOWN_RING, 'not heard from'],
    ]) {
      const p = await nodePlace(page, n);
      near(await pixelAt(page, p.x + dx * (p.r - 1), p.y + dy * p.r), want, `node ${n}'s look`);
      await page.mouse.click(p.pageX, p.pageY);
      assert.equal(await page.textContent('#detail-power'), state, `node ${n}`);
    }
    // Inside the ring of a node not heard from nothing is drawn; an off
    // node's disc is filled.
    const alpha = (x, y) =>
      page.evaluate(([x, y]) => {
        const c = document.getElementById('nodes');
        const dpr = c.width / c.clientWidth;
        return c.getContext('2d').getImageData(Math.round(x * dpr), Math.round(y * dpr), 1, 1).data[3];
      }, [x, y]);
    const unknown = await nodePlace(page, 3);
    const off = await nodePlace(page, 2);
    assert.equal(await alpha(unknown.x, unknown.y + unknown.r * 0.6), 0);
    assert.equal(await alpha(off.x, off.y + off.r * 0.75), 255);
    // The run the next tests take up: three nodes, node 0 booted.
    await sim.init(3);
    await sim.debug(0, 6_183_327, 'LEDS: initialized.\n');
    await page.waitForFunction(() => window.lirraPage.view.numNodes === 3 && window.lirraPage.view.power[0] === 1);
  });

  test('a command for a node the run does not have is refused in every form and adds no node', async () => {
    const before = sim.commands.length;
    const cases = [
      ['#f-power', { node: '12' }, 'button[value=off]'],
      ['#f-inject', { node: '3' }, 'button'],
      ['#f-link', { node: '0', to: '3' }, 'button'],
      ['#f-adc', { node: '999' }, 'button'],
    ];
    for (const [form, values, button] of cases) {
      for (const [name, value] of Object.entries(values)) await page.fill(`${form} [name=${name}]`, value);
      await page.click(`${form} ${button}`);
      await page.waitForFunction((f) => document.querySelector(`${f} output`).dataset.state === 'failed', form);
      assert.match(await page.textContent(`${form} output`), /^refused: the run has 3 nodes \(0 to 2\): there is no node (12|3|999)$/, form);
    }
    // The bridge refuses them too, whatever a page sends.
    await page.evaluate(() => {
      const ws = new WebSocket(`ws://${location.host}/ws`);
      ws.onopen = () => ws.send(JSON.stringify({ type: 'command', id: 'x', command: { command: 'off', node: 12 } }));
    });
    await sleep(300);
    assert.equal(sim.commands.length, before, 'a command was sent');
    assert.equal(await page.evaluate(() => window.lirraPage.view.numNodes), 3);
    assert.equal(bridge.state.numNodes, 3);
    for (const f of ['#f-power', '#f-inject', '#f-link', '#f-adc']) await page.fill(`${f} [name=node]`, '0');
    await page.fill('#f-link [name=to]', '1');
  });

  test('under a speed limit acknowledgements are still written ahead', async () => {
    await page.fill('#speed-limit', '1000');
    await page.press('#speed-limit', 'Enter');
    await page.waitForFunction(() => window.lirraPage.view.status.speedLimit === 1000);
    let most = 0;
    for (let i = 0; i < 200; i++) {
      await sim.debug(0, 7_000_000 + i, 'AM: dense\n');
      // Past those written ahead before the limit was set.
      if (i > 2 * WINDOW) most = Math.max(most, sim.acksAhead);
    }
    // Answered one by one, none would ever be there ahead of its event.
    assert.ok(most >= WINDOW - 1, `at most ${most} acknowledgements were written ahead`);
  });

  test('the speed limit box shows the bridge limit on every page, and none after a bridge restart', async () => {
    assert.equal(await page.inputValue('#speed-limit'), '1000');
    await page.fill('#speed-limit', '4');
    await page.press('#speed-limit', 'Enter');
    await page.waitForFunction(() => window.lirraPage.view.status.speedLimit === 4);
    const second = await openPage(browser, bridge.url);
    await second.waitForFunction(() => window.lirraPage.view.status?.speedLimit === 4);
    assert.equal(await second.inputValue('#speed-limit'), '4');
    await second.close();

    const port = bridge.port;
    await bridge.close();
    bridge = await startBridge({
      port,
      sim: { commandPort: sim.commandPort, eventPort: sim.eventPort, retryMs: 200, window: WINDOW },
      flushMs: 20,
    });
    await page.waitForFunction(() => window.lirraPage.view.status?.connected && window.lirraPage.view.status.speedLimit === 0, null, {
      timeout: 10_000,
    });
    assert.equal(await page.inputValue('#speed-limit'), '');
  });

  test('a new run after another reads no negative rates, and the forms start blank', async () => {
    await sim.init(3);
    await page.click('#f-power button[value=on]');
    await page.waitForFunction(() => document.querySelector('#f-power output').dataset.state === 'ok');
    for (let i = 0; i < 30; i++) await sim.debug(0, 4_000_000 * 40 + i * 4_000_000, 'AM: a long first run\n');
    await page.waitForTimeout(600);
    await page.evaluate(() => {
      window.seenRates = [];
      new MutationObserver(() => window.seenRates.push(document.getElementById('sim-speed').textContent)).observe(
        document.getElementById('sim-speed'),
        { childList: true, characterData: true, subtree: true },
      );
    });
    await sim.init(3);
    await page.waitForFunction(() => window.lirraPage.view.time === 0);
    assert.equal(await page.textContent('#f-power output'), '', 'the last run acknowledgement still shows');
    for (let i = 0; i < 20; i++) {
      await sim.debug(0, i * 40_000, 'AM: the second run\n');
      await sleep(50);
    }
    const seen = await page.evaluate(() => window.seenRates);
    assert.ok(seen.length > 0);
    for (const text of seen) assert.doesNotMatch(text, /^[-−]/, `the bar read ${text}`);
  });

  test('messages sent are listed with their fields and filtered by node; a packet dump is one log entry', async () => {
    await sim.radioSent(1, 8_000_000, { addr: 0xffff, val: 7, src: 1 });
    await sim.radioSent(2, 8_000_100, { addr: 1, val: 9, src: 2 });
    await sim.send(
      wire.encodeEvent(wire.AM_UARTMSGSENTEVENT, 0, 8_000_200n, { message: { addr: 0x7e, type: 9, length: 2, data: [1, 2] } }),
    );
    await page.waitForFunction(() => document.querySelectorAll('#sent-rows tr').length === 3);
    const rows = () =>
      page.$$eval('#sent-rows tr', (trs) => trs.map((tr) => [...tr.children].filter((td) => td.offsetParent !== null).map((td) => td.textContent)));
    assert.deepEqual(await rows(), [
      ['0:00:02.000', 'radio', '1', 'broadcast', '4', '4', '7', '1', 'no'],
      ['0:00:02.000', 'radio', '2', '1', '4', '4', '9', '2', 'no'],
      ['0:00:02.000', 'UART', '0', 'UART', '9', '2', '', '', ''],
    ]);
    await page.fill('#sent-node', '1');
    assert.deepEqual(
      (await rows()).map((r) => [r[2], r[3]]),
      [
        ['1', 'broadcast'],
        ['2', '1'],
      ],
    );
    await page.fill('#sent-node', '');

    const before = await page.evaluate(() => window.lirraPage.view.log.length);
    await sim.debug(2, 8_000_300, 'Sending message: ffff, 4\n\t');
    for (let b = 0; b < wire.KES_MSG_LENGTH; b++) await sim.debug(2, 8_000_300, 'ff ');
    await sim.debug(2, 8_000_300, '\n');
    await sim.debug(2, 8_000_400, 'AM: after the dump\n');
    await page.waitForFunction(() => document.getElementById('log').textContent.includes('AM: after the dump'));
    assert.equal(await page.evaluate(() => window.lirraPage.view.log.length), before + 2);
    // Folded into its line until the bytes are asked for.
    assert.match(await page.textContent('#log'), /Sending message: ffff, 4 \[44 bytes\]\n.*AM: after the dump$/);
    await page.check('#log-bytes');
    assert.match(await page.textContent('#log'), /Sending message: ffff, 4\n\t(ff ){44}\n.*AM: after the dump$/);
    await page.uncheck('#log-bytes');

    // Each node's clock set-up line shows only when asked for.
    await sim.debug(1, 8_000_500, 'Clock initialized for mote 1 to 3811 ticks.\n');
    await sim.debug(1, 8_000_500, 'AM: after the clock\n');
    await page.waitForFunction(() => document.getElementById('log').textContent.includes('AM: after the clock'));
    assert.doesNotMatch(await page.textContent('#log'), /Clock initialized/);
    await page.check('#log-clock');
    assert.match(await page.textContent('#log'), /Clock initialized for mote 1 to 3811 ticks\.\n.*AM: after the clock$/);
    await page.uncheck('#log-clock');
  });

  test("another application's run lists its messages by type and bytes and shows none of the session protocol's readings", async () => {
    const bar = () => page.$$eval('#bar > *', (els) => els.map((e) => JSON.stringify(e.getBoundingClientRect())));
    const shown = (selector) => page.isVisible(selector);
    const sessionParts = ['#sent th:nth-child(7)', '#sent th:nth-child(8)', '#detail-counter', '#chart-counter', '#session', '#show-tree'];
    // The messages' pane shows every column it has without scrolling sideways.
    const fits = () => page.$eval('#sent-box', (box) => box.scrollWidth <= box.clientWidth);
    await sim.init(3);
    await page.waitForFunction(() => document.body.dataset.application === 'unknown');
    const barBefore = await bar();
    // Until a run shows its application, the IntMsg form is there (a run
    // held at its start) and its readings are not.
    assert.ok(await shown('#f-inject'));
    for (const part of sessionParts) assert.equal(await shown(part), false, part);

    const beacon = { addr: 0xffff, type: 20, length: 8, data: [1, 0, 7, 0, 0, 0, 1, 0] };
    await sim.send(wire.encodeEvent(wire.AM_RADIOMSGSENTEVENT, 1, 4_000_000n, { message: beacon }));
    await sim.send(wire.encodeEvent(wire.AM_RADIOMSGSENTEVENT, 2, 4_000_100n, { message: { ...beacon, type: 4, length: 4 } }));
    await sim.debug(0, 4_000_200, 'Counter: Value is 3\n'); // no session protocol's run for all that
    await page.waitForFunction(() => document.querySelectorAll('#sent-rows tr').length === 2 && window.lirraPage.view.counter[0] === 3);
    assert.equal(await page.evaluate(() => document.body.dataset.application), 'other');
    const rows = await page.$$eval('#sent-rows tr', (trs) =>
      trs.map((tr) => [tr.title.split(',')[0], ...[...tr.children].filter((td) => td.offsetParent !== null).map((td) => td.textContent)]),
    );
    assert.deepEqual(rows, [
      ['AM type 20', '0:00:01.000', 'radio', '1', 'broadcast', '20', '8', 'no', '01 00 07 00 00 00 01 00'],
      ['AM type 4', '0:00:01.000', 'radio', '2', 'broadcast', '4', '4', 'no', '01 00 07 00'],
    ]);
    for (const part of [...sessionParts, '#f-inject']) assert.equal(await shown(part), false, part);
    assert.deepEqual(await bar(), barBefore, 'the bar moved');
    assert.ok(await fits(), await page.$eval('#sent-box', (b) => `${b.scrollWidth} > ${b.clientWidth}`));
    const p = await nodePlace(page, 0);
    await page.mouse.move(p.pageX, p.pageY);
    await page.waitForSelector('#tooltip:not([hidden])');
    assert.doesNotMatch(await page.textContent('#tooltip'), /responders/);
    await page.mouse.move(0, 0);

    // The session protocol's next run shows them all again.
    await sim.init(3);
    await sim.radioSent(1, 4_000_000, { val: 2, src: 1 });
    await sim.debug(0, 4_000_100, 'Counter: Value is 1\n');
    await page.waitForFunction(() => document.body.dataset.application === 'session' && window.lirraPage.view.counter[0] === 1);
    await page.waitForFunction(() => document.querySelectorAll('#sent-rows tr').length === 1);
    for (const part of [...sessionParts, '#f-inject']) assert.ok(await shown(part), part);
    assert.equal(await shown('#sent th.data'), false, 'its IntMsg shows its value and source, not bytes');
    assert.ok(await fits());
    assert.match(await page.getAttribute('#sent-rows tr', 'title'), /^IntMsg, 44 bytes/);
    assert.equal(await page.textContent('#detail-counter'), '1');
  });

  test('the nodes use the width, zoom enlarges their LEDs, the bar keeps its place, the chart leaves out the second under way', async () => {
    const bar = () => page.$$eval('#bar > *', (els) => els.map((e) => JSON.stringify(e.getBoundingClientRect())));
    const barBefore = await bar();
    await sim.init(30);
    for (let n = 0; n < 30; n++) await sim.debug(n, 100, 'LEDS: initialized.\n');
    for (let sec = 0; sec < 3; sec++) for (let k = 0; k < 4; k++) await sim.radioSent(k, sec * 4_000_000 + 1000 + k);
    await sim.radioSent(0, 3 * 4_000_000 + 5); // the second under way has one so far
    await page.waitForFunction(() => window.lirraPage.view.numNodes === 30);
    await page.waitForTimeout(700);
    const width = await page.evaluate(() => document.getElementById('nodes').clientWidth);
    const xs = [];
    for (let n = 0; n < 30; n++) xs.push((await nodePlace(page, n)).x);
    assert.ok(Math.max(...xs) - Math.min(...xs) > 0.8 * width, `nodes span ${Math.min(...xs)} to ${Math.max(...xs)} of ${width}`);

    const r0 = (await nodePlace(page, 0)).r;
    const p = await nodePlace(page, 7);
    await page.mouse.move(p.pageX, p.pageY);
    await page.mouse.wheel(0, -600);
    await page.waitForTimeout(100);
    const zoomed = await nodePlace(page, 7);
    assert.ok(zoomed.r > 2 * r0, `radius ${r0} became ${zoomed.r}`);
    assert.ok(Math.hypot(zoomed.x - p.x, zoomed.y - p.y) < 2, 'the node under the pointer stays there');
    await page.dblclick('#nodes', { position: { x: 5, y: 5 } });

    await page.click('#pause');
    await page.waitForFunction(() => document.getElementById('pause').textContent === 'Resume');
    assert.deepEqual(await bar(), barBefore, 'the bar moved');
    // Each item holds its longest usual text whole: the paused badge, six
    // figures of events, the limit box's placeholder.
    const cut = await page.evaluate(() => {
      const rate = document.getElementById('event-rate');
      rate.textContent = '171,171';
      const limit = document.getElementById('speed-limit');
      const style = getComputedStyle(limit);
      const ctx = document.createElement('canvas').getContext('2d');
      ctx.font = `${style.fontSize} ${style.fontFamily}`;
      const room = limit.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight);
      const badge = document.getElementById('page-status');
      return {
        badge: [badge.textContent, badge.scrollWidth > badge.clientWidth],
        rate: rate.scrollWidth > rate.clientWidth,
        limit: [limit.placeholder, ctx.measureText(limit.placeholder).width > room],
      };
    });
    assert.deepEqual(cut, { badge: ['bridge: run PAUSED', false], rate: false, limit: ['none', false] });
    await page.click('#pause');

    const data = await page.evaluate(() => window.lirraPage.packetChartData());
    assert.deepEqual(data[0], [0, 1, 2]);
    assert.deepEqual(data[1], [4, 4, 4]);
    assert.deepEqual(page.errors, []);
  });
});

// Nodes where they stand, their links, packets and the session protocol's
// tree, from a positions file and a connectivity file.
describe("each node's statistics and the colouring by one of them", () => {
  let sim, bridge, browser, page;

  before(async () => {
    ({ sim, bridge, browser, page } = await pageOnFakeSim());
  });

  after(async () => {
    await browser?.close();
    await bridge?.close();
    await sim?.close();
  });

  const S = 4_000_000;
  const LOW = [0x44, 0x01, 0x54]; // the scale's ends
  const HIGH = [0xfd, 0xe7, 0x25];
  const ON_BODY = [0x3a, 0x4a, 0x66];
  const body = async (n) => {
    const p = await nodePlace(page, n);
    return pixelAt(page, p.x, p.y + 0.6 * p.r);
  };
  const text = (id) => page.textContent(id);

  test('the panel adds up what the events tell, and the colouring follows the run', async () => {
    await sim.init(3);
    for (let n = 0; n < 3; n++) await sim.debug(n, 0, 'LEDS: initialized.\n');
    await sim.debug(1, 1 * S, 'LEDS: Red on.\n');
    await sim.radioSent(1, 2 * S, { ack: 1 });
    await sim.radioSent(1, 2.5 * S);
    for (let k = 0; k < 3; k++) await sim.radioSent(2, 3 * S + k, { ack: 1 });
    await sim.debug(0, 5 * S, 'tick\n');
    await page.waitForFunction(() => window.lirraPage.view.time === 5 * 4_000_000 && window.lirraPage.view.sent[2] === 3);
    const p = await nodePlace(page, 1);
    await page.mouse.click(p.pageX, p.pageY);
    assert.equal(await text('#detail-sent'), '2 (1 acknowledged)');
    assert.equal(await text('#detail-led-time'), 'red 4.000 s, green 0.000 s, yellow 0.000 s');
    assert.equal(await text('#detail-on'), '5.000 s, 1 start');
    // Time on and the lit LED grow with the clock, with no event of the node.
    await sim.debug(0, 7 * S, 'tick\n');
    await page.waitForFunction(() => document.getElementById('detail-on').textContent === '7.000 s, 1 start');
    assert.equal(await text('#detail-led-time'), 'red 6.000 s, green 0.000 s, yellow 0.000 s');

    assert.equal(await page.isVisible('#colour-scale'), false);
    await page.selectOption('#colour-by', 'acked');
    await page.waitForFunction(() => document.getElementById('colour-max').textContent === '3');
    assert.equal(await text('#colour-min'), '0');
    near(await body(2), HIGH, 'node 2, most acknowledged');
    near(await body(0), LOW, 'node 0, none acknowledged');
    for (let k = 0; k < 5; k++) await sim.radioSent(0, 8 * S + k, { ack: 1 });
    await page.waitForFunction(() => document.getElementById('colour-max').textContent === '5');
    assert.equal(await text('#colour-min'), '1');
    near(await body(0), HIGH, 'node 0, now the most acknowledged');
    near(await body(1), LOW, 'node 1, now the least');

    await page.selectOption('#colour-by', 'none');
    await page.waitForFunction(() => document.getElementById('colour-scale').hidden);
    await page.waitForTimeout(100); // the next frame
    near(await body(0), ON_BODY, 'node 0 uncoloured');
    assert.deepEqual(page.errors, []);
  });
});

describe('the network where it stands', () => {
  let sim, bridge, browser, page, dir;
  // Nodes 0 to 3 at the corners of a rectangle twice as wide as high, and a
  // fifth node the file does not place.
  const POSITIONS = 'node,x,y\n0,0,0\n1,100,0\n2,0,50\n3,100,50\n';
  const LINKS = '0:2 0.00001\n1:3 0.05\n0:1 0.0002\n3:0 0.6\n';
  const GREEN = [61, 220, 106];
  const RED = [255, 77, 77];

  before(async () => {
    dir = await mkdtemp(path.join(os.tmpdir(), 'lirra-web-'));
    await writeFile(path.join(dir, 'p.csv'), POSITIONS);
    await writeFile(path.join(dir, 'l.nss'), LINKS);
    ({ sim, bridge, browser, page } = await pageOnFakeSim({
      positionsFile: path.join(dir, 'p.csv'),
      lossyFile: path.join(dir, 'l.nss'),
    }));
    await sim.init(5);
    await page.waitForFunction(() => window.lirraPage.view.numNodes === 5);
    await page.waitForTimeout(100);
  });

  after(async () => {
    await browser?.close();
    await bridge?.close();
    await sim?.close();
    await rm(dir, { recursive: true, force: true });
  });

  test('each node is drawn at its position with the aspect kept, one without a position in a grid below, said so', async () => {
    const p = [];
    for (let n = 0; n < 5; n++) p.push(await nodePlace(page, n));
    const close = (a, b, what) => assert.ok(Math.abs(a - b) < 1, `${what}: ${a} is not ${b}`);
    close(p[0].y, p[1].y, 'nodes 0 and 1 in a row');
    close(p[0].x, p[2].x, 'nodes 0 and 2 in a column');
    close(p[1].x - p[0].x, 2 * (p[2].y - p[0].y), 'the rectangle twice as wide as high');
    assert.ok(p[1].x > p[0].x && p[2].y > p[0].y, 'x to the right, y downwards');
    assert.ok(p[4].y > p[2].y + p[4].r, `node 4 at ${p[4].y} is not below the placed nodes (${p[2].y})`);
    assert.match(await page.textContent('#node-count'), /node 4 has no position: in a grid below/);
    // The picture is centred and fits the canvas.
    const box = await page.evaluate(() => [document.getElementById('nodes').clientWidth, document.getElementById('nodes').clientHeight]);
    for (const q of p) assert.ok(q.x - q.r >= 0 && q.x + q.r <= box[0] && q.y - q.r >= 0 && q.y + q.r <= box[1], 'inside');
  });

  test('links are coloured by their bit-error probability', async () => {
    const mid = async (a, b) => {
      const [p, q] = [await nodePlace(page, a), await nodePlace(page, b)];
      return pixelAt(page, (p.x + q.x) / 2, (p.y + q.y) / 2);
    };
    // A faint line's pixel comes back with its alpha rounded: its hue tells
    // the class, as the nearest of the four colours scaled to full strength.
    const classes = [GREEN, [190, 220, 60], [255, 170, 60], RED];
    const unit = (c) => c.map((v) => v / Math.max(...c));
    const hue = (c) => {
      const u = unit(c);
      const d = classes.map((k) => unit(k).reduce((sum, v, i) => sum + (v - u[i]) ** 2, 0));
      return d.indexOf(Math.min(...d));
    };
    assert.equal(hue(await mid(0, 2)), 0, 'link 0 to 2 at 0.00001');
    assert.equal(hue(await mid(0, 1)), 1, 'link 0 to 1 at 0.0002');
    assert.equal(hue(await mid(1, 3)), 3, 'link 1 to 3 at 0.05');
  });

  test("a packet is an arrow to each node the sender's links reach, or to the node it is addressed to, and fades", async () => {
    const arrows = () => page.evaluate(() => window.lirraPage.arrows().map(([a, b]) => `${a}>${b}`).sort());
    await sim.radioSent(0, 1_000_000);
    await page.waitForFunction(() => window.lirraPage.arrows().length === 2);
    assert.deepEqual(await arrows(), ['0>1', '0>2']);
    // Drawn: the arrow from 0 to 2 lights the middle of the link.
    const [a, b] = [await nodePlace(page, 0), await nodePlace(page, 2)];
    const lit = await pixelAt(page, a.x, (a.y + b.y) / 2);
    assert.ok(lit.every((v) => v > 150), `arrow pixel ${lit}`);
    await page.waitForFunction(() => window.lirraPage.arrows().length === 0);
    const faded = await pixelAt(page, a.x, (a.y + b.y) / 2);
    assert.ok(faded[1] > faded[0] && faded[1] < 230, `the faint link again, once the arrow faded: ${faded}`);

    // Node 3's only link carries nothing (0.6); a unicast goes to its address.
    await sim.radioSent(3, 1_100_000);
    await sim.radioSent(1, 1_100_000, { addr: 2 });
    await page.waitForFunction(() => window.lirraPage.arrows().length === 1);
    assert.deepEqual(await arrows(), ['1>2']);
  });

  test("the session protocol's tree is a layer, from its answers and its lines", async () => {
    // The IntMsgs above made it the session protocol's run.
    assert.equal(await page.isVisible('#show-tree'), true);
    await sim.radioSent(0, 2_000_000, { val: 2 }); // node 0 starts session 2
    await sim.radioSent(2, 2_100_000, { val: 2 + 2 * 2 + 1, addr: 0 }); // node 2 answers through node 0
    await sim.debug(2, 2_200_000, 'Response from 4, relay for 4\n'); // node 4 answers through node 2
    await sim.radioSent(4, 2_200_000, { val: 2, addr: 0xffff });
    await page.waitForFunction(() => window.lirraPage.view.parent[4] === 2);
    assert.deepEqual(await page.evaluate(() => Array.from(window.lirraPage.view.parent.slice(0, 5))), [-1, -1, 0, -1, 2]);
    await page.check('#show-tree');
    await page.waitForFunction(() => window.lirraPage.arrows().length === 0);
    // Between nodes 2 and 4 there is no link: only the tree draws there.
    const [c, d] = [await nodePlace(page, 2), await nodePlace(page, 4)];
    const t = 0.4;
    near(await pixelAt(page, c.x + t * (d.x - c.x), c.y + t * (d.y - c.y)), [0xff, 0x9f, 0x43], 'the tree from 4 to 2');
    await page.uncheck('#show-tree');
    await page.waitForTimeout(100);
    near(await pixelAt(page, c.x + t * (d.x - c.x), c.y + t * (d.y - c.y)), [0, 0, 0], 'nothing there without the tree');
    assert.deepEqual(page.errors, []);
  });

  test('the charts take their pane at 1600 by 1000', async () => {
    const big = await openPage(browser, bridge.url, { width: 1600, height: 1000 });
    try {
      await big.waitForFunction(() => window.lirraPage.view.pageId > 0);
      await big.waitForSelector('#chart-packets canvas');
      const [w, h] = await big.evaluate(() => {
        const c = document.querySelector('#chart-packets canvas');
        return [c.clientWidth, c.clientHeight];
      });
      assert.ok(w >= 540 && h >= 160, `the packets chart is ${w} by ${h}`);
    } finally {
      await big.close();
    }
  });
});
