import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import http from 'node:http';
import { mkdtemp, rm, writeFile } from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { setTimeout as sleep } from 'node:timers/promises';

import WebSocket from 'ws';

import { startBridge } from '../lib/bridge.js';
import { MAX_FRAME_BYTES } from '../lib/page_messages.js';
import { LED_GREEN, LED_RED, LED_YELLOW, NODE_OFF, NODE_ON, NODE_UNKNOWN } from '../lib/run_state.js';
import * as wire from '../lib/wire.js';
import { FakeSim, OTHER_USER, tcpTables } from './fake_sim.js';

const BIN = fileURLToPath(new URL('../bin/lirra-web.js', import.meta.url));

// A page's view of the bridge: every message it got, and the nodes as the
// snapshot and the updates since describe them.
class Page {
  constructor(bridge, { origin = `http://127.0.0.1:${bridge.port}` } = {}) {
    this.messages = [];
    this.nodes = new Map();
    this.log = [];
    this.waiters = [];
    this.ws = new WebSocket(`ws://127.0.0.1:${bridge.port}/ws`, { origin });
    this.ws.on('message', (data) => {
      const msg = JSON.parse(data.toString());
      this.messages.push(msg);
      if (msg.type === 'hello') {
        this.nodes.clear();
        this.pageId = msg.pageId;
        this.log = msg.snapshot.log.map((l) => l[3]);
        for (const r of msg.snapshot.nodes) this.nodes.set(r[0], r);
        this.status = msg.status;
        this.time = msg.snapshot.time;
      } else if (msg.type === 'update') {
        for (const r of msg.delta.nodes) this.nodes.set(r[0], r);
        this.log.push(...msg.delta.log.map((l) => l[3]));
        this.time = msg.delta.time;
      } else if (msg.type === 'status') {
        this.status = msg.status;
      }
      for (const w of this.waiters.splice(0)) w();
    });
    this.opened = new Promise((resolve, reject) => {
      this.ws.once('open', resolve);
      this.ws.once('unexpected-response', (_req, res) => reject(new Error(`HTTP ${res.statusCode}`)));
      this.ws.once('error', reject);
    });
  }

  node(n) {
    const r = this.nodes.get(n);
    return r && { power: r[1], leds: r[2], counter: r[3], sent: r[4], started: r[5] };
  }

  async until(pred, what, ms = 3000) {
    const end = Date.now() + ms;
    while (!pred()) {
      if (Date.now() > end) throw new Error(`page never saw ${what}`);
      await Promise.race([new Promise((r) => this.waiters.push(r)), sleep(50)]);
    }
  }

  command(id, command) {
    this.ws.send(JSON.stringify({ type: 'command', id, command }));
  }

  reply(id) {
    return this.messages.find((m) => (m.type === 'ack' || m.type === 'failed') && m.id === id);
  }

  close() {
    this.ws.close();
  }
}

// Acknowledgements the test bridges write ahead of the events: few, so that
// a test sees where they run out.
const WINDOW = 4;

async function setUp({ paused = false, ...options } = {}) {
  const sim = await new FakeSim().listen();
  const bridge = await startBridge({
    port: 0,
    sim: { commandPort: sim.commandPort, eventPort: sim.eventPort, retryMs: 100, paused, window: WINDOW },
    flushMs: 20,
    ...options,
  });
  await sim.waitForEventClient();
  return { sim, bridge };
}

// Resolves true when `promise` settles within `ms`, false otherwise.
async function settlesWithin(promise, ms) {
  return Promise.race([promise.then(() => true), sleep(ms).then(() => false)]);
}

async function until(pred, what, ms = 5000) {
  const end = Date.now() + ms;
  while (!pred()) {
    if (Date.now() > end) throw new Error(`never saw ${what}`);
    await sleep(20);
  }
}


describe('bridge and pages', () => {
  let sim, bridge;
  before(async () => ({ sim, bridge } = await setUp()));
  after(async () => {
    await bridge.close();
    await sim.close();
  });

  test('events are acknowledged at once and reach every page as node state', async () => {
    const first = new Page(bridge);
    await first.opened;
    await sim.init(5);
    await sim.debug(0, 100, 'LEDS: initialized.\n');
    await sim.debug(0, 200, 'LEDS: Red on.\n');
    await sim.debug(0, 200, 'LEDS: Green on.\n');
    await sim.debug(0, 300, 'LEDS: Red off.\n');
    await sim.debug(0, 400, 'Counter: Value is 2\n');
    await sim.debug(3, 500, 'LEDS: Yellow on.\n');
    await sim.radioSent(2, 600);
    await sim.radioSent(2, 700);
    await first.until(() => first.node(2)?.sent === 2, 'node 2 send twice');
    assert.deepEqual(first.node(0), { power: NODE_ON, leds: LED_GREEN, counter: 2, sent: 0, started: 100 });
    assert.deepEqual(first.node(3), { power: NODE_UNKNOWN, leds: LED_YELLOW, counter: -1, sent: 0, started: -1 });
    assert.equal(first.nodes.size, 5);
    assert.ok(first.log.includes('Counter: Value is 2'));
    assert.equal(first.time, 700);

    // A page opened later starts from the same state.
    const second = new Page(bridge);
    await second.opened;
    await second.until(() => second.nodes.size === 5, 'the snapshot');
    assert.deepEqual(second.node(0), first.node(0));
    assert.deepEqual(second.node(2), first.node(2));
    await sim.debug(1, 800, 'LEDS: Red on.\n');
    await first.until(() => first.node(1)?.leds === LED_RED, 'node 1 red on the first page');
    await second.until(() => second.node(1)?.leds === LED_RED, 'node 1 red on the second page');
    first.close();
    second.close();
  });

  test('running free, acknowledgements are there before the events', async () => {
    const end = Date.now() + 2000;
    while (sim.acksAhead < WINDOW && Date.now() < end) await sleep(10);
    assert.equal(sim.acksAhead, WINDOW, 'written ahead once connected');
    for (let i = 0; i < 3 * WINDOW; i++) {
      assert.equal(await settlesWithin(sim.debug(0, 5000 + i, 'AM: free\n'), 1000), true);
    }
    await sleep(50);
    assert.ok(sim.acksAhead >= WINDOW / 2, `only ${sim.acksAhead} acknowledgements left ahead`);
  });

  test('pause withholds the acknowledgement, a step runs to the next instant, resume lets go', async () => {
    const page = new Page(bridge);
    await page.opened;
    page.ws.send(JSON.stringify({ type: 'pause' }));
    await page.until(() => page.status?.paused, 'the paused status');

    // The pause holds once the acknowledgements written ahead are used up.
    const { passed, held } = await sim.debugUntilHeld(0, 10_000, 'AM: one\n', WINDOW);
    assert.ok(passed <= WINDOW, `${passed} events went through the pause`);
    assert.equal(sim.acksAhead, 0);

    page.ws.send(JSON.stringify({ type: 'step' }));
    assert.equal(await settlesWithin(held, 1000), true, 'the step did not release the held event');
    // Events at the same instant go through; the first later one is held.
    assert.equal(await settlesWithin(sim.debug(0, 10_000, 'AM: two\n'), 1000), true);
    const later = sim.debug(0, 10_400, 'AM: three\n');
    assert.equal(await settlesWithin(later, 300), false, 'the step ran past the next instant');

    page.ws.send(JSON.stringify({ type: 'resume' }));
    assert.equal(await settlesWithin(later, 1000), true, 'resume did not release the event');
    assert.equal(await settlesWithin(sim.debug(0, 20_000, 'AM: four\n'), 1000), true);
    page.close();
  });

  test('a speed limit holds events until the wall clock catches up', async () => {
    const page = new Page(bridge);
    await page.opened;
    page.ws.send(JSON.stringify({ type: 'speed', limit: 1 }));
    await page.until(() => page.status?.speedLimit === 1, 'the speed limit');
    // 1.2 simulated seconds, an event every tenth; the first WINDOW may go
    // through on the acknowledgements written ahead before the limit.
    const start = Date.now();
    for (let i = 1; i <= 12; i++) await sim.debug(0, 20_000 + i * 400_000, 'AM: a tenth later\n');
    const waited = Date.now() - start;
    page.ws.send(JSON.stringify({ type: 'speed', limit: 0 }));
    assert.ok(waited >= 600, `1.2 simulated seconds at 1x took only ${waited} ms`);
    page.close();
  });

  test('commands from a page reach the command port as their bytes and report the acknowledgement', async () => {
    const page = new Page(bridge);
    await page.opened;
    const cases = [
      [{ command: 'off', node: 3 }, wire.AM_TURNOFFMOTECOMMAND, 3, {}],
      [{ command: 'on', node: 3 }, wire.AM_TURNONMOTECOMMAND, 3, {}],
      [{ command: 'link', node: 1, to: 4, prob: 0.5 }, wire.AM_SETLINKPROBCOMMAND, 1, { moteReceiver: 4, scaledProb: 5000 }],
      [{ command: 'adc', node: 2, port: 1, value: 700 }, wire.AM_SETADCPORTVALUECOMMAND, 2, { port: 1, value: 700 }],
    ];
    const before = sim.commands.length;
    cases.forEach(([command], i) => page.command(`c${i}`, command));
    page.command('r', { command: 'radio', node: 4, addr: 4, val: 9, src: 1 });
    page.command('u', { command: 'uart', node: 0, val: 11, src: 2 });
    const got = (await sim.waitForCommands(before + cases.length + 2)).slice(before);
    cases.forEach(([, type, node, fields], i) => {
      assert.equal(got[i].header.msgType, type, `case ${i}`);
      assert.equal(got[i].header.moteID, node, `case ${i}`);
      assert.equal(got[i].header.time, 0n, `case ${i}: commands act now`);
      assert.deepEqual(got[i].fields, fields, `case ${i}`);
    });
    const [radio, uart] = got.slice(cases.length);
    assert.equal(radio.header.msgType, wire.AM_RADIOMSGSENDCOMMAND);
    assert.equal(radio.fields.message.addr, 4);
    assert.equal(radio.fields.message.type, wire.AM_INTMSG);
    assert.deepEqual(wire.decodeIntMsg(radio.fields.message.data), { val: 9, src: 1 });
    assert.equal(uart.header.msgType, wire.AM_UARTMSGSENDCOMMAND);
    assert.equal(uart.fields.message.addr, wire.KES_BCAST_ADDR);
    assert.deepEqual(wire.decodeIntMsg(uart.fields.message.data), { val: 11, src: 2 });
    for (const id of ['c0', 'c1', 'c2', 'c3', 'r', 'u']) {
      await page.until(() => page.reply(id), `the acknowledgement of ${id}`);
      assert.equal(page.reply(id).type, 'ack', id);
      assert.equal(page.reply(id).pageId, page.pageId, id);
    }
    page.close();
  });

  test('a command with a value outside its field is refused before it is sent', async () => {
    const page = new Page(bridge);
    await page.opened;
    const before = sim.commands.length;
    const bad = [
      { command: 'off', node: 1000 },
      { command: 'on', node: -1 },
      { command: 'link', node: 1, to: 2, prob: 1.5 },
      { command: 'link', node: 1, to: 1000, prob: 0.5 },
      { command: 'adc', node: 1, port: 256, value: 1 },
      { command: 'radio', node: 1, val: 70000, src: 0 },
      { command: 'reboot', node: 1 },
    ];
    bad.forEach((command, i) => page.command(`bad${i}`, command));
    for (let i = 0; i < bad.length; i++) {
      await page.until(() => page.reply(`bad${i}`), `the refusal of case ${i}`);
      assert.equal(page.reply(`bad${i}`).type, 'failed', `case ${i}`);
    }
    await sleep(100);
    assert.equal(sim.commands.length, before);
    page.close();
  });

  test('a node turned off stays off for its late events until it boots again', async () => {
    const page = new Page(bridge);
    await page.opened;
    await sim.debug(4, 30_000, 'LEDS: initialized.\n');
    await page.until(() => page.node(4)?.power === NODE_ON, 'node 4 on');
    page.command('off4', { command: 'off', node: 4 });
    await page.until(() => page.reply('off4'), 'the acknowledgement');
    await page.until(() => page.node(4)?.power === NODE_OFF, 'node 4 off');
    await sim.debug(4, 30_100, 'LEDS: Red off.\n');
    await sleep(100);
    assert.equal(page.node(4).power, NODE_OFF);
    await sim.debug(4, 40_000, 'LEDS: initialized.\n');
    await page.until(() => page.node(4)?.power === NODE_ON, 'node 4 on after its boot');
    assert.equal(page.node(4).started, 40_000);
    page.close();
  });
});

describe('who may connect', () => {
  let sim, bridge;
  before(async () => ({ sim, bridge } = await setUp()));
  after(async () => {
    await bridge.close();
    await sim.close();
  });

  test('the bridge listens on the loopback address only', () => {
    assert.equal(bridge.address.address, '127.0.0.1');
  });

  function get(pathName, host) {
    return new Promise((resolve, reject) => {
      http
        .get({ host: '127.0.0.1', port: bridge.port, path: pathName, headers: { host } }, (res) => {
          res.resume();
          resolve(res.statusCode);
        })
        .on('error', reject);
    });
  }

  test('pages are served to the loopback host names only', async () => {
    const p = bridge.port;
    assert.equal(await get('/', `127.0.0.1:${p}`), 200);
    assert.equal(await get('/', `localhost:${p}`), 200);
    assert.equal(await get('/vendor/uPlot.iife.min.js', `127.0.0.1:${p}`), 200);
    assert.equal(await get('/', `attacker.example:${p}`), 403);
    assert.equal(await get('/../package.json', `127.0.0.1:${p}`), 404);
  });

  test('a WebSocket is accepted only from the page own origin', async () => {
    const p = bridge.port;
    const cases = [
      [`http://127.0.0.1:${p}`, true],
      [`http://localhost:${p}`, false], // the host it connects to is 127.0.0.1
      ['http://attacker.example', false],
      [`http://127.0.0.1:${p + 1}`, false],
      ['null', false],
    ];
    for (const [origin, ok] of cases) {
      const page = new Page(bridge, { origin });
      const opened = await page.opened.then(
        () => true,
        () => false,
      );
      assert.equal(opened, ok, origin);
      page.close();
    }
  });
});

describe('losing the simulator', () => {
  test('the page is told, the bridge retries, and a new run starts afresh', async () => {
    const { sim, bridge } = await setUp();
    const page = new Page(bridge);
    await page.opened;
    await sim.init(3);
    await sim.debug(0, 100, 'LEDS: Red on.\n');
    await page.until(() => page.node(0)?.leds === LED_RED, 'node 0 red');
    const { commandPort, eventPort } = sim;
    sim.holdCommandAcks = true;
    page.command('lost', { command: 'off', node: 1 });
    await sim.waitForCommands(1);
    await sim.close();
    await page.until(() => page.status && !page.status.connected, 'the lost connection');
    await page.until(() => page.reply('lost'), 'the unacknowledged command failing');
    assert.equal(page.reply('lost').type, 'failed');
    page.command('nosim', { command: 'on', node: 1 });
    await page.until(() => page.reply('nosim'), 'a refusal without a simulator');
    assert.equal(page.reply('nosim').reason, 'no simulator connected');

    const again = await new FakeSim().listen({ commandPort, eventPort });
    await again.waitForEventClient();
    await page.until(() => page.status?.connected, 'the connection coming back', 5000);
    await again.init(7);
    await page.until(() => page.nodes.size === 7, 'the new run of 7 nodes');
    assert.equal(page.node(0).leds, 0, 'state of the old run survived the new start-up event');
    page.close();
    await bridge.close();
    await again.close();
  });
});

describe('starting options', () => {
  test('a positions file the bridge cannot use ends it with status 2 and the reason', async () => {
    const dir = await mkdtemp(path.join(os.tmpdir(), 'lirra-web-'));
    try {
      const dup = path.join(dir, 'dup.csv');
      await writeFile(dup, 'node,x,y\n0,0,0\n0,1,1\n');
      const cases = [
        [['--positions', dup], `lirra-web: ${dup}:3: node 0 again (first on line 2)\n`],
        [[`--positions=${path.join(dir, 'none.csv')}`], `lirra-web: cannot read ${path.join(dir, 'none.csv')}: no such file\n`],
        [['--positions'], 'lirra-web: --positions needs a value (see --help)\n'],
        [['--connectivity', dir], `lirra-web: cannot read ${dir}: it is a folder\n`],
      ];
      for (const [args, stderr] of cases) {
        const got = spawnSync(process.execPath, [BIN, '--port=0', ...args], { encoding: 'utf8', timeout: 10_000 });
        assert.deepEqual([got.status, got.stderr, got.stdout], [2, stderr, ''], args.join(' '));
      }
    } finally {
      await rm(dir, { recursive: true, force: true });
    }
  });

  test('a bridge started paused lets nothing run until a page resumes', async () => {
    const { sim, bridge } = await setUp({ paused: true });
    const first = sim.init(3);
    assert.equal(await settlesWithin(first, 300), false, 'the start-up event was acknowledged');
    const page = new Page(bridge);
    await page.opened;
    await page.until(() => page.status?.paused, 'the paused status');
    page.ws.send(JSON.stringify({ type: 'resume' }));
    assert.equal(await settlesWithin(first, 1000), true, 'resume released nothing');
    page.close();
    await bridge.close();
    await sim.close();
  });

  test('links of the lossy file go to the page up to a limit; past it only their count', async () => {
    const dir = await mkdtemp(path.join(os.tmpdir(), 'lirra-web-'));
    try {
      const cases = [
        ['0:1 0.5\n1:0 0.25\n', 2],
        ['0:1 0.5\n1:0 0.25\n1:2 0.0\n', 0],
      ];
      for (const [text, sent] of cases) {
        const file = path.join(dir, 'links.nss');
        await writeFile(file, text);
        const { sim, bridge } = await setUp({ lossyFile: file, maxLinks: 2 });
        const page = new Page(bridge);
        await page.opened;
        await page.until(() => page.messages.some((m) => m.type === 'hello'), 'the first snapshot');
        const { layout } = page.messages.find((m) => m.type === 'hello');
        assert.equal(layout.links.length, sent, text);
        assert.equal(layout.totalLinks, text.trim().split('\n').length, text);
        page.close();
        await bridge.close();
        await sim.close();
      }
    } finally {
      await rm(dir, { recursive: true, force: true });
    }
  });
});

describe('messages a page should not send', () => {
  test('each gets an error reply, and the bridge goes on serving', async () => {
    const { sim, bridge } = await setUp();
    try {
      const page = new Page(bridge);
      await page.opened;
      await page.until(() => page.pageId, 'the first snapshot');
      const errors = () => page.messages.filter((m) => m.type === 'error');
      const bad = [
        'null',
        '5',
        '"pause"',
        '[]',
        '{}',
        '{"type":5}',
        '{"type":"pause"',
        '{"type":"speed","limit":1e400}',
        '{"type":"command","command":{"command":"on","node":1}}',
        'x'.repeat(5000),
      ];
      for (const text of bad) page.ws.send(text);
      page.ws.send(Buffer.from('{"type":"pause"}'), { binary: true });
      await page.until(() => errors().length === bad.length + 1, 'an error reply to each');
      assert.equal(errors()[0].reason, 'a message must be a JSON object');
      assert.equal(errors().at(-1).reason, 'binary messages are not understood: send a JSON object as text');
      // Commands with an id are answered for that id.
      page.command('null', null);
      page.command('far', { command: 'off', node: 1e300 });
      await page.until(() => page.reply('null') && page.reply('far'), 'the refusals of both commands');
      assert.equal(page.reply('far').reason, 'node must be from 0 to 999');

      // The run is still steered from this page.
      page.ws.send(JSON.stringify({ type: 'pause' }));
      await page.until(() => page.status?.paused, 'the paused status');
      page.ws.send(JSON.stringify({ type: 'resume' }));
      await page.until(() => page.status?.paused === false, 'the run resumed');
      page.command('on', { command: 'on', node: 1 });
      await page.until(() => page.reply('on'), 'the acknowledgement');
      assert.equal(page.reply('on').type, 'ack');
      assert.equal(sim.commands.length, 1);

      // A frame past what the socket takes closes this page's connection;
      // the bridge serves the next page.
      const closed = new Promise((resolve) => page.ws.once('close', resolve));
      page.ws.send('x'.repeat(MAX_FRAME_BYTES + 1));
      assert.equal(await closed, 1009);
      const next = new Page(bridge);
      await next.opened;
      await next.until(() => next.pageId, 'the snapshot of the next page');
      next.close();
    } finally {
      await bridge.close();
      await sim.close();
    }
  });
});

describe('a simulator of another user', () => {
  test('whose sockets accepted the bridge is refused before a byte goes to it, said once', async () => {
    const sim = await new FakeSim().listen();
    sim.otherUser = true;
    const lines = [];
    const bridge = await startBridge({
      port: 0,
      sim: { commandPort: sim.commandPort, eventPort: sim.eventPort, retryMs: 50, tcpTables },
      flushMs: 20,
      log: (line) => lines.push(line),
    });
    try {
      await sim.waitForEventClient();
      sim.init(3); // never acknowledged
      const page = new Page(bridge);
      await page.opened;
      await page.until(() => page.status?.refused && page.status.attempts >= 3, 'three refused attempts');
      const reason = `not speaking with the simulator at 127.0.0.1:${sim.commandPort}/${sim.eventPort}: its ports belong to user ${OTHER_USER}, not to the bridge's user`;
      assert.equal(page.status.error, reason);
      assert.equal(page.status.connected, false);
      assert.deepEqual(lines, [reason]);
      assert.equal(page.nodes.size, 0, 'the start-up event reached the page');
      page.close();
    } finally {
      await bridge.close();
    }
    await until(() => sim.eventClients.size === 0 && sim.commandClients.size === 0, 'the bridge gone');
    assert.equal(sim.received, 0, 'bytes were sent to the simulator');
    await sim.close();
  });
});

// Connections made by another user: a child process under user 65534, which
// only root outside a user namespace can start.
const OTHER = OTHER_USER;
const asOther = ['setpriv', `--reuid=${OTHER}`, `--regid=${OTHER}`, '--clear-groups'];
const canSwitchUser = spawnSync(asOther[0], [...asOther.slice(1), 'true']).status === 0;

// Runs `script` (CommonJS, its arguments from process.argv[1]) under user
// 65534 and resolves to its standard output once it printed `lines` lines;
// the child goes on until stop().
function runAsOther(script, args, lines) {
  const child = spawn(asOther[0], [...asOther.slice(1), process.execPath, '-e', script, ...args], {
    cwd: '/',
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  let out = '';
  const printed = new Promise((resolve, reject) => {
    child.stdout.on('data', (d) => {
      out += d;
      if (out.split('\n').length > lines) resolve(out.trim().split('\n'));
    });
    child.on('exit', (code) => reject(new Error(`the child ended (${code}) after printing ${JSON.stringify(out)}`)));
  });
  return { printed, stop: () => child.kill() };
}

// The status line of each request sent on its own connection to the port.
const ASK = `
const net = require('net');
const port = Number(process.argv[1]);
const ask = (request) => new Promise((resolve) => {
  const s = net.connect(port, '127.0.0.1', () => s.write(request));
  let got = '';
  s.on('data', (d) => { got += d; if (got.includes('\\r\\n')) { s.destroy(); resolve(got.split('\\r\\n')[0]); } });
  s.on('error', (e) => resolve(e.code));
  s.on('close', () => resolve(got || 'closed'));
});
(async () => {
  for (const request of process.argv.slice(2)) console.log(await ask(request));
})();
`;

// Listens on two free ports, prints them, and sends each front end on the
// second (its event port) the bytes given in hex.
const IMPOSTOR = `
const net = require('net');
const event = Buffer.from(process.argv[1], 'hex');
const command = net.createServer(() => {}).listen(0, '127.0.0.1', () => {
  const events = net.createServer((s) => s.write(event)).listen(0, '127.0.0.1', () => {
    console.log(command.address().port + ' ' + events.address().port);
  });
});
`;

const otherUserSkip = canSwitchUser
  ? false
  : 'running a client under another user id needs root outside a user namespace (setpriv)';

describe("users other than the bridge's", { skip: otherUserSkip }, () => {
  test('are refused the page and its WebSocket, with a line for the first and a count for the rest', async () => {
    const lines = [];
    const { sim, bridge } = await setUp({ log: (line) => lines.push(line) });
    const p = bridge.port;
    const requests = [
      `GET / HTTP/1.1\r\nHost: 127.0.0.1:${p}\r\nConnection: close\r\n\r\n`,
      `GET /ws HTTP/1.1\r\nHost: 127.0.0.1:${p}\r\nOrigin: http://127.0.0.1:${p}\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n`,
    ];
    const other = runAsOther(ASK, [String(p), ...requests], requests.length);
    try {
      assert.deepEqual(await other.printed, ['HTTP/1.1 403 Forbidden', 'HTTP/1.1 403 Forbidden']);
      await until(() => lines.length === 2, 'the line of the refusal and the count', 3000);
      assert.deepEqual(lines, [
        `refusing connection on port ${p} from user ${OTHER}: not the bridge's user`,
        'refused 1 more connection in the last second',
      ]);
      // The bridge's own user is served as before.
      const page = new Page(bridge);
      await page.opened;
      page.close();
    } finally {
      other.stop();
      await bridge.close();
      await sim.close();
    }
  });

  test('holding the simulator ports is not connected to, and said once', async () => {
    const other = runAsOther(IMPOSTOR, [wire.encodeInitEvent(7).toString('hex')], 1);
    const lines = [];
    let bridge;
    try {
      const [commandPort, eventPort] = (await other.printed)[0].split(' ').map(Number);
      bridge = await startBridge({ port: 0, sim: { commandPort, eventPort, retryMs: 50 }, log: (line) => lines.push(line) });
      const page = new Page(bridge);
      await page.opened;
      await page.until(() => page.status?.refused && page.status.attempts >= 3, 'three refused attempts');
      const reason = `not speaking with the simulator at 127.0.0.1:${commandPort}/${eventPort}: its ports belong to user ${OTHER}, not to the bridge's user`;
      assert.equal(page.status.error, reason);
      assert.deepEqual(lines, [reason]);
      assert.equal(page.nodes.size, 0);
      page.close();
    } finally {
      other.stop();
      await bridge?.close();
    }
  });
});
