import { test, describe } from 'node:test';
import assert from 'node:assert/strict';

import { graphLayout, gridLayout, parseLossyFile, parsePositionsCsv, positionsLayout } from '../lib/layout.js';
import {
  APP_OTHER,
  APP_SESSION,
  APP_UNKNOWN,
  LED_GREEN,
  LED_RED,
  LED_YELLOW,
  NODE_OFF,
  NODE_ON,
  NODE_UNKNOWN,
  RunState,
  SENT_RADIO,
  SENT_UART,
} from '../lib/run_state.js';
import * as wire from '../lib/wire.js';

function event(msgType, moteID, time, fields) {
  const [msg] = new wire.MessageReader().push(wire.encodeEvent(msgType, moteID, BigInt(time), fields));
  return msg;
}
const line = (node, time, text) => event(wire.AM_DEBUGMSGEVENT, node, time, { debugMessage: `${text}\n` });
// One debug event's text as the simulator sends it, newline or not.
const piece = (node, time, text) => event(wire.AM_DEBUGMSGEVENT, node, time, { debugMessage: text });

describe('RunState', () => {
  test('LED lines set and clear their own bit only', () => {
    const cases = [
      [['LEDS: Red on.'], LED_RED],
      [['LEDS: Red on.', 'LEDS: Yellow on.'], LED_RED | LED_YELLOW],
      [['LEDS: Red on.', 'LEDS: Green on.', 'LEDS: Red off.'], LED_GREEN],
      [['LEDS: Yellow on.', 'LEDS: Yellow on.', 'LEDS: Yellow off.'], 0],
      [['LEDS: Green on.', 'LEDS: Red on.', 'LEDS: initialized.'], 0],
      [['LEDS: Red on.', 'RADIO: Red on.', 'leds: green on.'], LED_RED], // not LED lines
    ];
    for (const [lines, expected] of cases) {
      const s = new RunState({ nodes: 3 });
      lines.forEach((text, i) => s.handleEvent(line(2, i, text)));
      assert.equal(s.leds[2], expected, lines.join(' / '));
      assert.equal(s.leds[1], 0);
    }
  });

  test('response counts, sessions and node 0 chart series come from the application lines', () => {
    const s = new RunState({ nodes: 4 });
    s.handleEvent(line(0, 40_000_000, 'A new session started. The sequence # is 2'));
    s.handleEvent(line(0, 44_000_000, 'Response from 1, relay for 1'));
    s.handleEvent(line(0, 44_000_000, 'Counter: Value is 1'));
    s.handleEvent(line(3, 46_000_000, 'Counter: Value is 5'));
    s.handleEvent(line(0, 48_000_000, 'Counter: Value is 2'));
    assert.equal(s.session, 2);
    assert.equal(s.counter[0], 2);
    assert.equal(s.counter[3], 5);
    assert.equal(s.counter[1], -1);
    assert.deepEqual(s.counterSeries, [
      [10, 0],
      [11, 1],
      [12, 2],
    ]);
  });

  test('packets are counted per simulated second of their send', () => {
    const s = new RunState({ nodes: 2 });
    const sent = (node, time) => event(wire.AM_RADIOMSGSENTEVENT, node, time, { message: {} });
    for (const t of [4_000_000, 4_100_000, 7_999_999, 8_000_000, 16_000_000]) s.handleEvent(sent(1, t));
    assert.equal(s.packetsFirstSecond, 1);
    assert.deepEqual(s.packets, [3, 1, 0, 1]);
    assert.equal(s.sent[1], 5);
  });

  test('a node is on once seen starting, off once turned off, and unknown before', () => {
    const cases = [
      // The start-up lines carry the last node's number, booting or not.
      [['BOOT: Scheduling for boot at 0:0:1.54583175.', 'LEDS: Red on.', 'Counter: Value is 1'], NODE_UNKNOWN],
      [['LEDS: initialized.'], NODE_ON],
      [['BOOT: Mote booting at time 0:0:1.54583175.'], NODE_ON],
      [['LEDS: initialized.', 'off', 'LEDS: Red on.'], NODE_OFF], // a late line of the node does not turn it on
      [['off', 'LEDS: initialized.'], NODE_ON],
      [['on'], NODE_ON],
    ];
    for (const [steps, expected] of cases) {
      const s = new RunState();
      s.handleEvent(event(wire.AM_VANTRELINITEVENT, 0xffff, 0, { numMotes: 3 }));
      steps.forEach((step, i) => {
        if (step === 'on' || step === 'off') s.setPower(2, step === 'on');
        else s.handleEvent(line(2, i, step));
      });
      assert.equal(s.power[2], expected, steps.join(' / '));
    }
  });

  test('after the start-up event neither events nor commands add nodes', () => {
    const s = new RunState();
    s.handleEvent(event(wire.AM_VANTRELINITEVENT, 0xffff, 0, { numMotes: 3 }));
    s.setPower(12, false);
    s.handleEvent(line(7, 5, 'LEDS: initialized.'));
    s.handleEvent(event(wire.AM_RADIOMSGSENTEVENT, 9, 6, { message: {} }));
    assert.equal(s.numNodes, 3);
    assert.equal(s.snapshot().nodes.length, 3);
    assert.equal(s.power[12], NODE_UNKNOWN);
    assert.equal(s.logTail().length, 1, 'the line is still logged');
  });

  test('lines sent in pieces are put together per node, and a packet dump is one entry', () => {
    const s = new RunState({ nodes: 2 });
    const bytes = ['ff', 'ff', '04', '7d', '04', '02', ...Array(38).fill('00')];
    s.handleEvent(piece(0, 100, 'Sending message: ffff, 4\n\t'));
    bytes.forEach((b, i) => {
      s.handleEvent(piece(0, 100, `${b} `));
      if (i === 5) s.handleEvent(piece(1, 101, 'LEDS: Red on.\nLEDS: Green o')); // another node meanwhile
    });
    s.handleEvent(piece(0, 100, '\n'));
    s.handleEvent(piece(1, 102, 'n.\nAM_type = 4\n'));
    assert.deepEqual(
      s.logTail().map(([, node, time, text]) => [node, time, text]),
      [
        [1, 101, 'LEDS: Red on.'],
        [0, 100, `Sending message: ffff, 4\n\t${bytes.join(' ')} `],
        [1, 101, 'LEDS: Green on.'],
        [1, 102, 'AM_type = 4'],
      ],
    );
    assert.equal(s.leds[1], LED_RED | LED_GREEN);
  });

  test('every message sent is listed with its header and, for an IntMsg, its value and source', () => {
    const s = new RunState({ nodes: 3 });
    const intMsg = { ...wire.decodeKesMsg(wire.intMsgKesMsg({ addr: 0xffff, val: 513, src: 2 })), ack: 1, crc: 1 };
    s.handleEvent(event(wire.AM_RADIOMSGSENTEVENT, 2, 4_000_000, { message: intMsg }));
    s.handleEvent(event(wire.AM_UARTMSGSENTEVENT, 1, 4_000_100, { message: { addr: 0x7e, type: 9, length: 2, data: [1, 2] } }));
    const [radio, uart] = s.flush().sentList;
    assert.deepEqual(radio.slice(0, 10), [0, 4_000_000, SENT_RADIO, 2, 0xffff, wire.AM_INTMSG, 4, 513, 2, 1]);
    assert.equal(radio[10], wire.encodeKesMsg({ ...intMsg }).toString('hex'));
    assert.deepEqual(uart.slice(0, 10), [1, 4_000_100, SENT_UART, 1, 0x7e, 9, 2, null, null, 0]);
    assert.equal(s.flush().sentList.length, 0);
    assert.equal(s.snapshot().sentList.length, 2);
  });

  test("the run is the session protocol's by its IntMsg or its lines, another's by another radio type", () => {
    const radio = (type) => ({ addr: 0xffff, type, length: 8, data: [1, 0, 7, 0, 0, 0, 1, 0] });
    const sent = (node, type) => event(wire.AM_RADIOMSGSENTEVENT, node, 1000, { message: radio(type) });
    const uart = (type) => event(wire.AM_UARTMSGSENTEVENT, 0, 1000, { message: { addr: 0x7e, type, length: 0 } });
    const cases = [
      [[], APP_UNKNOWN],
      [[line(1, 5, 'LEDS: Red on.'), uart(9)], APP_UNKNOWN], // LEDs and UART messages tell nothing
      [[sent(1, 4)], APP_SESSION],
      [[line(0, 5, 'A new session started. The sequence # is 2')], APP_SESSION],
      [[line(2, 5, 'Counter: Value is 1')], APP_SESSION],
      [[sent(1, 20)], APP_OTHER],
      [[sent(1, 4), sent(2, 21)], APP_OTHER], // the session protocol sends IntMsg alone
      [[sent(2, 21), sent(1, 4), line(0, 5, 'Counter: Value is 1')], APP_OTHER],
    ];
    for (const [events, want] of cases) {
      const s = new RunState({ nodes: 3 });
      for (const e of events) s.handleEvent(e);
      assert.equal(s.flush().application, want, JSON.stringify(events.map((e) => e.header.msgType)));
      assert.equal(s.snapshot().application, want);
    }
    const s = new RunState({ nodes: 3 });
    s.handleEvent(sent(1, 20));
    s.handleEvent(event(wire.AM_VANTRELINITEVENT, 0xffff, 0, { numMotes: 3 }));
    assert.equal(s.snapshot().application, APP_UNKNOWN, 'a new run is not yet known');
  });

  test('the start-up event begins a new run with its node count', () => {
    const s = new RunState({ nodes: 2 });
    s.handleEvent(line(1, 100, 'LEDS: Red on.'));
    const runId = s.runId;
    s.handleEvent(event(wire.AM_VANTRELINITEVENT, 0xffff, 0, { numMotes: 30 }));
    assert.equal(s.numNodes, 30);
    assert.equal(s.leds[1], 0);
    assert.equal(s.time, 0);
    assert.notEqual(s.runId, runId);
  });

  test('nodes outside the simulator tables are logged but not indexed', () => {
    const s = new RunState({ nodes: 2 });
    s.handleEvent(line(0xffff, 5, 'LEDS: Red on.'));
    s.handleEvent(line(1000, 6, 'LEDS: Red on.'));
    assert.equal(s.numNodes, 2);
    assert.deepEqual(
      s.logTail().map((l) => l[1]),
      [0xffff, 1000],
    );
  });

  test('nodes heard from mid-run grow the node count', () => {
    const s = new RunState();
    s.handleEvent(line(41, 5, 'LEDS: Green on.'));
    assert.equal(s.numNodes, 42);
    assert.deepEqual(s.snapshot().nodes.at(-1).slice(0, 7), [41, NODE_UNKNOWN, LED_GREEN, -1, 0, -1, -1]);
  });

  test('clock set-up lines are kept apart and never push other lines out of the log', () => {
    const s = new RunState({ logLines: 3, nodes: 2 });
    s.handleEvent(line(0, 1, 'Counter: Value is 1'));
    for (let i = 0; i < 10; i++) s.handleEvent(line(i % 2, 2 + i, `Clock initialized for mote ${i % 2} to ${i} ticks.`));
    const d = s.flush();
    assert.deepEqual(d.log.map((l) => l[3]), ['Counter: Value is 1']);
    assert.equal(d.logSkipped, 0);
    assert.deepEqual(d.quietLog.map((l) => [l[1], l[2]]), [[1, 9], [0, 10], [1, 11]], 'the last three, with node and time');
    assert.deepEqual(s.snapshot().quietLog, d.quietLog);
    assert.deepEqual(s.flush().quietLog, []);
  });

  test('the log keeps the last lines only and a flush says how many went by unseen', () => {
    const s = new RunState({ logLines: 5, nodes: 1 });
    for (let i = 0; i < 3; i++) s.handleEvent(line(0, i, `line ${i}`));
    assert.deepEqual(
      s.flush().log.map((l) => l[3]),
      ['line 0', 'line 1', 'line 2'],
    );
    for (let i = 3; i < 12; i++) s.handleEvent(line(0, i, `line ${i}`));
    const d = s.flush();
    assert.deepEqual(
      d.log.map((l) => l[3]),
      ['line 7', 'line 8', 'line 9', 'line 10', 'line 11'],
    );
    assert.equal(d.logSkipped, 4);
    assert.equal(s.flush().log.length, 0);
  });

  test('a flush carries each changed node once and nothing for unchanged ones', () => {
    const s = new RunState({ nodes: 10 });
    s.flush();
    s.handleEvent(line(3, 1, 'LEDS: Red on.'));
    s.handleEvent(line(3, 2, 'LEDS: Green on.'));
    s.handleEvent(line(7, 3, 'Counter: Value is 1'));
    assert.deepEqual(
      s.flush().nodes.map((r) => r.slice(0, 7)),
      [
        [3, NODE_UNKNOWN, LED_RED | LED_GREEN, -1, 0, -1, -1],
        [7, NODE_UNKNOWN, 0, 1, 0, -1, -1],
      ],
    );
    s.handleEvent(line(3, 4, 'LEDS: Red on.')); // no change
    assert.deepEqual(s.flush().nodes, []);
  });
});

describe('per-node statistics as the events come', () => {
  const S = wire.TICKS_PER_SECOND;
  const radio = (node, time, ack) =>
    event(wire.AM_RADIOMSGSENTEVENT, node, time, { message: { addr: 0xffff, type: 4, length: 4, ack, data: Buffer.from([2, 0, 0, 0]) } });
  const tick = (time) => event(wire.AM_DEBUGMSGEVENT, 0, time, { debugMessage: 'x' }); // moves the clock only

  // Each case: the events of node 1 (a line, a packet sent, or a command the
  // simulator acknowledged), then its statistics at the last event's time.
  const cases = [
    {
      what: 'a boot prints two start lines and counts once; time on runs to now',
      steps: [[1 * S, 'BOOT: Mote booting at time 0:0:1.0.'], [1 * S, 'LEDS: initialized.'], [4 * S, 'tick']],
      want: { starts: 1, onSeconds: 3 },
    },
    {
      what: 'a turn-off stops time on and darkens the LEDs, a turn-on starts again',
      steps: [[0, 'LEDS: initialized.'], [S, 'LEDS: Red on.'], [2 * S, 'tick'], [2 * S, 'off'], [5 * S, 'tick'], [5 * S, 'on'], [6 * S, 'LEDS: initialized.'], [7 * S, 'tick']],
      want: { starts: 2, onSeconds: 4, ledSeconds: [1, 0, 0] },
    },
    {
      what: 'each LED adds its own intervals, the one still lit up to now; a repeated line changes nothing',
      steps: [[0, 'LEDS: initialized.'], [S, 'LEDS: Green on.'], [S, 'LEDS: Yellow on.'], [2 * S, 'LEDS: Green on.'], [3 * S, 'LEDS: Green off.'], [4 * S, 'LEDS: Green on.'], [4.5 * S, 'LEDS: initialized.'], [5 * S, 'LEDS: Yellow on.'], [6 * S, 'tick']],
      want: { ledSeconds: [0, 2.5, 4.5] },
    },
    {
      what: 'packets sent count, and of them those acknowledged; a node heard only sending has no time on',
      steps: [[S, 'sent'], [2 * S, 'acked'], [3 * S, 'acked']],
      want: { sent: 3, acked: 2, starts: 0, onSeconds: null },
    },
    {
      what: 'the responder count is the last counter line, null before any',
      steps: [[S, 'LEDS: initialized.'], [2 * S, 'Counter: Value is 3'], [3 * S, 'Counter: Value is 4']],
      want: { responders: 4 },
    },
    { what: 'nothing heard', steps: [[S, 'tick']], want: { sent: 0, starts: 0, onSeconds: null, ledSeconds: [0, 0, 0], responders: null } },
  ];
  for (const { what, steps, want } of cases) {
    test(what, () => {
      const s = new RunState();
      s.handleEvent(event(wire.AM_VANTRELINITEVENT, 0xffff, 0, { numMotes: 3 }));
      for (const [time, step] of steps) {
        if (step === 'tick') s.handleEvent(tick(time));
        else if (step === 'on' || step === 'off') s.setPower(1, step === 'on');
        else if (step === 'sent' || step === 'acked') s.handleEvent(radio(1, time, step === 'acked' ? 1 : 0));
        else s.handleEvent(line(1, time, step));
      }
      const got = s.nodeStats(1);
      for (const [key, value] of Object.entries(want)) assert.deepEqual(got[key], value, key);
    });
  }

  test('the records pages get carry the parts, which give the same figures later in the run', () => {
    const s = new RunState({ nodes: 2 });
    s.handleEvent(line(1, 0, 'LEDS: initialized.'));
    s.handleEvent(line(1, S, 'LEDS: Red on.'));
    const [stats] = s.flush().nodes.find((r) => r[0] === 1).slice(7);
    assert.deepEqual(stats, [0, 1, 0, 0, 0, 0, 0, S, -1, -1]);
    s.handleEvent(tick(3 * S)); // no change of node 1: nothing sent, yet its times grew
    assert.deepEqual(s.flush().nodes, []);
    assert.deepEqual([s.nodeStats(1).onSeconds, s.nodeStats(1).ledSeconds[0]], [3, 2]);
  });
});

describe("the session protocol's tree and nodes heard sending", () => {
  const sent = (node, time, { addr = wire.KES_BCAST_ADDR, val, type = wire.AM_INTMSG } = {}) => {
    const message = { ...wire.decodeKesMsg(wire.intMsgKesMsg({ addr, val, src: node })), crc: 1, group: 125, type };
    return event(wire.AM_RADIOMSGSENTEVENT, node, time, { message });
  };
  const parents = (s) => Array.from(s.parent.slice(0, s.numNodes));

  test("a node's own answer names its parent, a relay's line its child, and a new session starts a new tree", () => {
    const s = new RunState({ nodes: 5 });
    s.handleEvent(sent(0, 1, { val: 2 })); // session 2
    s.handleEvent(sent(1, 2, { val: 2 })); // node 1 passes it on
    s.handleEvent(sent(1, 3, { val: 2 + 2 * 1 + 1, addr: 0 })); // node 1's answer, to node 0
    s.handleEvent(sent(2, 4, { val: 2 + 2 * 3 + 1, addr: 1 })); // node 2 relays node 3's answer: not its own
    s.handleEvent(sent(0, 5, { val: 2 + 2 * 1 + 1, addr: 1 })); // node 0 acknowledges node 1
    s.handleEvent(line(2, 6, 'Response from 4, relay for 4')); // node 4 answered through node 2
    assert.deepEqual(parents(s), [-1, 0, -1, -1, 2]);
    // The tree goes to the page with the node's record.
    assert.equal(s.flush().nodes.find((r) => r[0] === 4)[6], 2);
    s.handleEvent(sent(1, 7, { val: 2 + 2 * 1 + 1, addr: 3 })); // node 1 answers again, through node 3: the latest answer counts
    s.handleEvent(sent(0, 8, { val: 1 })); // an odd broadcast is no session
    assert.deepEqual(parents(s), [-1, 3, -1, -1, 2]);
    s.handleEvent(line(0, 9, 'A new session started. The sequence # is 4'));
    assert.deepEqual(parents(s), [-1, -1, -1, -1, -1]);
    s.handleEvent(sent(3, 10, { val: 4 + 2 * 3 + 1, addr: 9 })); // an address the run lacks
    s.handleEvent(sent(3, 11, { val: 4 + 2 * 3 + 1, addr: 2 }));
    assert.deepEqual(parents(s), [-1, -1, -1, 2, -1]);
  });

  test('a node that sends is on, whether or not it printed a boot line; an off node stays off', () => {
    const s = new RunState({ nodes: 3 });
    s.setPower(2, false);
    s.handleEvent(sent(0, 1, { val: 2 }));
    s.handleEvent(event(wire.AM_UARTMSGSENTEVENT, 1, 2, { message: { ...wire.decodeKesMsg(wire.intMsgKesMsg({ addr: 0x7e, val: 1, src: 1 })) } }));
    s.handleEvent(sent(2, 3, { val: 2 }));
    assert.deepEqual(Array.from(s.power.slice(0, 3)), [NODE_ON, NODE_ON, NODE_OFF]);
  });
});

describe('positions file', () => {
  test('rows in any order give each node its place in metres; blank lines and a BOM are skipped', () => {
    assert.deepEqual(parsePositionsCsv('\ufeffnode, x, y\r\n1,20.5,-3\r\n\r\n0,0,1e2\r\n', 'p.csv'), [
      [0, 100],
      [20.5, -3],
    ]);
  });

  const bad = [
    ['', 'p.csv:1: the header must be node,x,y'],
    ['node,y,x\n0,0,0\n', 'p.csv:1: the header must be node,x,y'],
    ['node,x,y\n', 'p.csv: no nodes'],
    ['node,x,y\n0,0,0\n0,1,1\n', 'p.csv:3: node 0 again (first on line 2)'],
    ['node,x,y\n0,0,0\n2,1,1\n', 'p.csv: 2 rows, but no row for node 1; the nodes are 0 to 1, each once'],
    ['node,x,y\n0,0\n', 'p.csv:2: 2 fields; a row is node,x,y'],
    ['node,x,y\nzero,0,0\n', "p.csv:2: node 'zero' is not a whole number"],
    ['node,x,y\n1000,0,0\n', 'p.csv:2: node 1000 is outside 0 to 999'],
    ['node,x,y\n0,1x,0\n', "p.csv:2: x '1x' is not a number"],
    ['node,x,y\n0,0,NaN\n', "p.csv:2: y 'NaN' is not a number"],
    ['node,x,y\n0,0,100001\n', 'p.csv:2: y 100001 is outside -100000 to 100000'],
    [`node,x,y\n${Array.from({ length: 1001 }, (_, i) => `${i},0,0`).join('\n')}\n`, 'p.csv:1002: more than 1000 nodes'],
  ];
  for (const [text, message] of bad) {
    test(`refused: ${message}`, () => assert.throws(() => parsePositionsCsv(text, 'p.csv'), { message }));
  }

  test('the layout keeps the aspect, and nodes the file lacks go in a grid below', () => {
    const metres = [
      [10, 10],
      [110, 10],
      [10, 60],
    ];
    const all = positionsLayout(3, metres);
    assert.deepEqual(all, { positions: [[0, 0], [1, 0], [0, 0.5]], width: 1, height: 0.5, unplaced: 0 });
    const more = positionsLayout(5, metres);
    assert.equal(more.unplaced, 2);
    assert.deepEqual(more.positions.slice(0, 3), all.positions);
    for (const [x, y] of more.positions.slice(3)) assert.ok(y > 0.5 && x >= 0 && x <= 1, `${x}, ${y}`);
    assert.ok(more.height >= more.positions[4][1]);
    // A run with fewer nodes than the file draws only its own.
    assert.deepEqual(positionsLayout(2, metres).positions, [[0, 0], [1, 0]]);
    // One node, or a line of them, has no extent to scale by.
    assert.deepEqual(positionsLayout(1, [[5, 5]]), { positions: [[0, 0]], width: 0, height: 0, unplaced: 0 });
  });
});

describe('lossy connectivity file', () => {
  const cases = [
    ['0:1 0.25\n1:0 0.5\n', [[0, 1, 0.25], [1, 0, 0.5]]],
    ['  0:1:0.1 \t2:3 1.0\n', [[0, 1, 0.1], [2, 3, 1]]],
    ['0:0 0.5\n1:2 0.0\n', [[1, 2, 0]]], // a node to itself is skipped
    ['0:1 0.25\n1:x 0.5\n2:3 0.1\n', [[0, 1, 0.25]]], // reading stops at the malformed entry
    ['0:1 0.25\n1:2 0.5', [[0, 1, 0.25]]], // the last entry needs a blank after it
    ['0:1 -0.5\n', []],
    ['0 :1 0.5\n', []],
    ['', []],
  ];
  for (const [text, expected] of cases) {
    test(JSON.stringify(text), () => {
      assert.deepEqual(
        parseLossyFile(text).map((l) => [l.from, l.to, l.prob]),
        expected,
      );
    });
  }
});

describe('layout', () => {
  const inside = (pos) => pos.every(([x, y]) => x >= 0 && x <= 1 && y >= 0 && y <= 1);
  const key = (pos) => new Set(pos.map(([x, y]) => `${x.toFixed(4)},${y.toFixed(4)}`)).size;

  test('a grid places every node apart inside the square', () => {
    for (const n of [1, 2, 7, 100, 1000]) {
      const pos = gridLayout(n);
      assert.equal(pos.length, n);
      assert.ok(inside(pos), `${n} nodes`);
      assert.equal(key(pos), n, `${n} nodes`);
    }
  });

  test('nodes that hear each other are drawn closer than nodes that do not', () => {
    // Two cliques of five with no link between them, and one link-free node.
    const links = [];
    for (const group of [[0, 1, 2, 3, 4], [5, 6, 7, 8, 9]]) {
      for (const a of group) for (const b of group) if (a !== b) links.push({ from: a, to: b, prob: 0 });
    }
    const pos = graphLayout(11, links);
    assert.ok(inside(pos));
    assert.equal(key(pos), 11);
    const d = (a, b) => Math.hypot(pos[a][0] - pos[b][0], pos[a][1] - pos[b][1]);
    let within = 0;
    let across = 0;
    for (let a = 0; a < 5; a++) {
      for (let b = 0; b < 5; b++) {
        if (a !== b) within += d(a, b) + d(a + 5, b + 5);
        across += d(a, b + 5);
      }
    }
    assert.ok(within / 40 < (across / 25) * 0.6, `within ${within / 40}, across ${across / 25}`);
    assert.deepEqual(graphLayout(11, links), pos, 'the same links give the same picture');
  });
});
