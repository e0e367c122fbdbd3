// What the bridge knows about the run, built from the simulator's events:
// per-node LEDs, on/off and response count, packets sent, the statistics
// that the events show as they grow (see nodeStats), simulated time,
// which application the run is, a bounded log, a bounded list of the
// messages sent and the two chart series. Pages get a snapshot once and then
// the changes since the previous flush, at most a few times a second, so the
// cost of drawing does not grow with the event rate.

import {
  AM_DEBUGMSGEVENT,
  AM_INTMSG,
  AM_RADIOMSGSENTEVENT,
  AM_UARTMSGSENTEVENT,
  AM_VANTRELINITEVENT,
  KES_BCAST_ADDR,
  TICKS_PER_SECOND,
  decodePayload,
} from './wire.js';

export const MAX_NODES = 1000;
export const LED_RED = 1;
export const LED_GREEN = 2;
export const LED_YELLOW = 4;

// Node on/off as the page shows it: unknown until the node is seen starting
// (its boot line or "LEDS: initialized.") or turned on by a command the
// simulator acknowledged; other lines do not tell, since the simulator's
// start-up lines carry the last node's number whether it runs or not.
export const NODE_UNKNOWN = 0;
export const NODE_ON = 1;
export const NODE_OFF = 2;

// The LEDs in the order of their statistics: red, green, yellow.
const LED_BITS = [LED_RED, LED_GREEN, LED_YELLOW];

const LED_LINES = new Map([
  ['LEDS: Red on.', [LED_RED, true]],
  ['LEDS: Red off.', [LED_RED, false]],
  ['LEDS: Green on.', [LED_GREEN, true]],
  ['LEDS: Green off.', [LED_GREEN, false]],
  ['LEDS: Yellow on.', [LED_YELLOW, true]],
  ['LEDS: Yellow off.', [LED_YELLOW, false]],
]);
const COUNTER_PREFIX = 'Counter: Value is ';
const SESSION_PREFIX = 'A new session started. The sequence # is ';
const BOOT_PREFIX = 'BOOT: Mote booting at time ';
const LEDS_INITIALIZED = 'LEDS: initialized.';
const RESPONSE_PREFIX = 'Response from ';
// Lines that come by the thousand and say little: the hardware's clock set
// up again for each timer. They are kept apart, so that they never push
// the other lines out of the bounded log; a page shows them when asked.
const QUIET_LINE = /^Clock initialized for mote /;

export const SENT_RADIO = 1;
export const SENT_UART = 2;

// Which application the run is, as far as its events tell: the session
// protocol's nodes send only IntMsg over the radio and print its session
// and counter lines; a radio message of another type is another
// application's. The page shows the session protocol's readings only for
// its runs.
export const APP_UNKNOWN = 'unknown';
export const APP_SESSION = 'session';
export const APP_OTHER = 'other';

// How many simulated seconds of packet counts and how many points of node 0's
// count the charts keep.
const CHART_SECONDS = 3600;
const COUNTER_POINTS = 2000;

export class RunState {
  constructor({ logLines = 2000, packetLines = logLines, nodes = 0 } = {}) {
    this.logCapacity = logLines;
    this.sentCapacity = packetLines;
    this.reset(nodes);
    this.countKnown = false;
  }

  reset(numNodes = 0) {
    this.numNodes = Math.min(numNodes, MAX_NODES);
    // Set by the start-up event: from then on the count is the run's, and
    // neither events nor commands for other nodes add any.
    this.countKnown = true;
    this.leds = new Uint8Array(MAX_NODES);
    this.power = new Uint8Array(MAX_NODES);
    this.counter = new Int32Array(MAX_NODES).fill(-1); // -1: never printed one
    this.sent = new Uint32Array(MAX_NODES);
    this.started = new Float64Array(MAX_NODES).fill(-1); // ticks of its latest start; -1: not seen
    // The statistics that grow with time are kept as the ticks of the
    // intervals already closed and the start of the one under way (-1:
    // none), so that a reader adds the open part up to any time.
    this.acked = new Uint32Array(MAX_NODES); // radio packets sent that were acknowledged
    this.starts = new Uint32Array(MAX_NODES);
    this.onTicks = new Float64Array(MAX_NODES);
    this.onSince = new Float64Array(MAX_NODES).fill(-1);
    this.ledTicks = new Float64Array(3 * MAX_NODES); // node * 3 + LED, LEDs as in LED_BITS
    this.ledSince = new Float64Array(3 * MAX_NODES).fill(-1);
    // The session protocol's tree: the node each node joined the latest
    // session through (-1: none known), and that session's number.
    this.parent = new Int16Array(MAX_NODES).fill(-1);
    this.treeSession = 0;
    // The text of each node's line begun but not yet ended by a newline: the
    // message layer prints a packet dump one byte per debug call.
    this.partial = new Map();
    this.changed = new Uint8Array(MAX_NODES);
    this.changedList = [];
    this.time = 0; // ticks of the latest event
    this.events = 0;
    this.session = 0;
    this.application = APP_UNKNOWN;
    this.log = new Array(this.logCapacity);
    this.logNext = 0; // sequence number of the next line
    this.logFlushed = 0;
    this.quiet = new LogRing(this.logCapacity);
    this.sentLog = new Array(this.sentCapacity); // messages sent, as sentRecord() gives them
    this.sentNext = 0;
    this.sentFlushed = 0;
    this.packetsFirstSecond = 0;
    this.packets = []; // packets sent in simulated second packetsFirstSecond + i
    this.packetsFlushedLength = 0;
    this.packetsDirtyFrom = Infinity;
    this.counterSeries = []; // [seconds, count] of node 0
    this.counterFlushed = 0;
    this.counterDropped = 0;
    this.runId = (this.runId ?? 0) + 1;
  }

  markChanged(node) {
    if (!this.changed[node]) {
      this.changed[node] = 1;
      this.changedList.push(node);
    }
  }

  // Whether an event's node has a place in the tables. Without a start-up
  // event (a bridge that came in mid-run) the count grows to the highest
  // node heard from.
  seeNode(node) {
    if (node >= MAX_NODES) return false;
    if (node < this.numNodes) return true;
    if (this.countKnown) return false;
    this.numNodes = node + 1;
    return true;
  }

  // A turn-on or turn-off the simulator acknowledged. Never adds a node. A
  // node turned off has its LEDs dark, and its time on stops.
  setPower(node, on) {
    if (node >= this.numNodes) return;
    this.power[node] = on ? NODE_ON : NODE_OFF;
    if (on) this.seeStart(node, this.time);
    else {
      this.setLeds(node, this.time, 0);
      if (this.onSince[node] >= 0) {
        this.onTicks[node] += Math.max(0, this.time - this.onSince[node]);
        this.onSince[node] = -1;
      }
    }
    this.markChanged(node);
  }

  // A start seen (a boot line or a turn-on): counted once until the node is
  // turned off again, since a boot prints more than one such line.
  seeStart(node, time) {
    if (this.onSince[node] >= 0) return;
    this.starts[node]++;
    this.onSince[node] = time;
  }

  // The LEDs become `leds` at `time`: each one that goes on or off opens or
  // closes its interval of on time.
  setLeds(node, time, leds) {
    const before = this.leds[node];
    if (leds === before) return;
    for (let k = 0; k < 3; k++) {
      const bit = LED_BITS[k];
      const i = 3 * node + k;
      if (leds & bit && !(before & bit)) this.ledSince[i] = time;
      else if (!(leds & bit) && before & bit && this.ledSince[i] >= 0) {
        this.ledTicks[i] += Math.max(0, time - this.ledSince[i]);
        this.ledSince[i] = -1;
      }
    }
    this.leds[node] = leds;
    this.markChanged(node);
  }

  // A node's statistics as of simulated time `time` (ticks): what the events
  // tell as they come. Time on is null while the node has not been seen
  // starting (no boot line and no turn-on), since its start is then unknown.
  nodeStats(node, time = this.time) {
    const open = (ticks, since) => (ticks + (since >= 0 ? Math.max(0, time - since) : 0)) / TICKS_PER_SECOND;
    const seen = this.starts[node] > 0;
    return {
      sent: this.sent[node],
      acked: this.acked[node],
      starts: this.starts[node],
      onSeconds: seen ? open(this.onTicks[node], this.onSince[node]) : null,
      ledSeconds: [0, 1, 2].map((k) => open(this.ledTicks[3 * node + k], this.ledSince[3 * node + k])),
      responders: this.counter[node] >= 0 ? this.counter[node] : null,
    };
  }

  // One event from the simulator: {header, payload} as the wire reader gives.
  handleEvent({ header, payload }) {
    this.events++;
    const node = header.moteID;
    const type = header.msgType;
    if (type === AM_VANTRELINITEVENT) {
      const body = decodePayload(type, payload);
      // A start-up event begins a new run: everything known so far is stale.
      this.reset(body ? Math.max(0, body.numMotes) : 0);
      this.events = 1;
      return;
    }
    const time = Number(header.time);
    if (time > this.time) this.time = time;
    if (type === AM_DEBUGMSGEVENT) {
      const body = decodePayload(type, payload);
      if (body) this.handleText(node, time, body.debugMessage);
    } else if (type === AM_RADIOMSGSENTEVENT || type === AM_UARTMSGSENTEVENT) {
      const body = decodePayload(type, payload);
      if (body) this.addSent(type === AM_RADIOMSGSENTEVENT ? SENT_RADIO : SENT_UART, node, time, body.message, payload);
      if (body && type === AM_RADIOMSGSENTEVENT) this.seeRadioType(body.message.type);
      if (!this.seeNode(node)) return;
      // A node that sends runs, whether or not the run prints boot lines.
      if (this.power[node] === NODE_UNKNOWN) {
        this.power[node] = NODE_ON;
        this.markChanged(node);
      }
      if (type === AM_RADIOMSGSENTEVENT) {
        this.sent[node]++;
        if (body?.message.ack) this.acked[node]++;
        this.markChanged(node);
        this.countPacket(time);
        if (body && body.message.type === AM_INTMSG && body.message.length >= 4) this.seeIntMsg(node, body.message);
      }
    }
  }

  // One debug event's text, which may be a whole line, several, or a piece
  // of one. Lines are put together per node as standard output shows them;
  // a line followed by a tab-indented one (a packet dump under its "Sending
  // message" or "Received message" line) stays one entry with it, so the 44
  // bytes of a dump make one log entry, not 44.
  handleText(node, time, text) {
    const pending = this.partial.get(node);
    let begun = time; // the time of the line under way: that of its first piece
    if (pending !== undefined) {
      text = pending.text + text;
      begun = pending.time;
    }
    let from = 0;
    for (;;) {
      let nl = text.indexOf('\n', from);
      while (nl >= 0 && text[nl + 1] === '\t') nl = text.indexOf('\n', nl + 1);
      if (nl < 0) break;
      this.handleLine(node, begun, text.slice(from, nl));
      begun = time;
      from = nl + 1;
    }
    if (from < text.length) this.partial.set(node, { text: from ? text.slice(from) : text, time: begun });
    else if (pending !== undefined) this.partial.delete(node);
  }

  handleLine(node, time, line) {
    this.addLog(node, time, line);
    if (!this.seeNode(node)) return;
    const led = LED_LINES.get(line);
    if (led) {
      const [bit, on] = led;
      const before = this.leds[node];
      this.setLeds(node, time, on ? before | bit : before & ~bit);
      return;
    }
    if (line.startsWith(COUNTER_PREFIX)) {
      const value = parseInt(line.slice(COUNTER_PREFIX.length), 10);
      if (Number.isFinite(value)) this.setCounter(node, time, value);
    } else if (line.startsWith(RESPONSE_PREFIX)) {
      // "Response from C, relay for O" at node P: C answers through P.
      const child = parseInt(line.slice(RESPONSE_PREFIX.length), 10);
      if (Number.isInteger(child) && child >= 0 && child < this.numNodes) this.setParent(child, node);
    } else if (line.startsWith(SESSION_PREFIX)) {
      const seq = parseInt(line.slice(SESSION_PREFIX.length), 10);
      if (Number.isFinite(seq)) {
        this.session = seq;
        if (seq > this.treeSession) this.newTree(seq);
      }
      this.setCounter(node, time, 0);
    } else if (line === LEDS_INITIALIZED || line.startsWith(BOOT_PREFIX)) {
      // A boot or a turn-on: the node runs again and its LEDs start dark.
      this.power[node] = NODE_ON;
      if (line === LEDS_INITIALIZED) this.setLeds(node, time, 0);
      this.seeStart(node, time);
      this.started[node] = time;
      this.markChanged(node);
    }
  }

  // The session protocol's IntMsg over the radio: a broadcast carries the
  // session's number; a node's own answer (the session plus 2 * node + 1)
  // goes to the node it joined the session through, its parent.
  seeIntMsg(node, msg) {
    const val = msg.data.readUInt16LE(0);
    if (msg.addr === KES_BCAST_ADDR) {
      if (val > this.treeSession && (val - this.treeSession) % 2 === 0) this.newTree(val);
    } else if (this.treeSession > 0 && val === this.treeSession + 2 * node + 1 && msg.addr < this.numNodes) {
      this.setParent(node, msg.addr);
    }
  }

  newTree(session) {
    this.treeSession = session;
    for (let n = 0; n < this.numNodes; n++) {
      if (this.parent[n] >= 0) {
        this.parent[n] = -1;
        this.markChanged(n);
      }
    }
  }

  setParent(node, parent) {
    if (node === parent || parent >= this.numNodes || this.parent[node] === parent) return;
    this.parent[node] = parent;
    this.markChanged(node);
  }

  seeRadioType(msgType) {
    if (msgType !== AM_INTMSG) this.application = APP_OTHER;
    else if (this.application === APP_UNKNOWN) this.application = APP_SESSION;
  }

  setCounter(node, time, value) {
    if (this.application === APP_UNKNOWN) this.application = APP_SESSION;
    this.counter[node] = value;
    this.markChanged(node);
    if (node === 0) {
      this.counterSeries.push([time / TICKS_PER_SECOND, value]);
      if (this.counterSeries.length > COUNTER_POINTS) {
        const drop = this.counterSeries.length - COUNTER_POINTS;
        this.counterSeries.splice(0, drop);
        this.counterDropped += drop;
        this.counterFlushed = Math.max(0, this.counterFlushed - drop);
      }
    }
  }

  countPacket(time) {
    const second = Math.floor(time / TICKS_PER_SECOND);
    if (this.packets.length === 0) this.packetsFirstSecond = second;
    let i = second - this.packetsFirstSecond;
    if (i < 0) return; // older than the chart's first second
    while (this.packets.length <= i) this.packets.push(0);
    this.packets[i]++;
    if (i < this.packetsDirtyFrom) this.packetsDirtyFrom = i;
    if (this.packets.length > CHART_SECONDS) {
      const drop = this.packets.length - CHART_SECONDS;
      this.packets.splice(0, drop);
      this.packetsFirstSecond += drop;
      this.packetsDirtyFrom = 0;
    }
  }

  addLog(node, time, text) {
    if (QUIET_LINE.test(text)) {
      this.quiet.add(node, time, text);
      return;
    }
    this.log[this.logNext % this.logCapacity] = [this.logNext, node, time, text];
    this.logNext++;
  }

  // A message the simulator reports sent: [sequence, time, kind, sender,
  // addr, AM type, length, val, src, ack, the 44 bytes in hex]; val and src
  // only for the application's IntMsg, null otherwise.
  addSent(kind, node, time, msg, payload) {
    const int = msg.type === AM_INTMSG && msg.length >= 4;
    this.sentLog[this.sentNext % this.sentCapacity] = [
      this.sentNext,
      time,
      kind,
      node,
      msg.addr,
      msg.type,
      msg.length,
      int ? msg.data.readUInt16LE(0) : null,
      int ? msg.data.readUInt16LE(2) : null,
      msg.ack,
      payload.toString('hex'),
    ];
    this.sentNext++;
  }

  sentTail(count = this.sentCapacity) {
    const first = Math.max(0, this.sentNext - Math.min(count, this.sentCapacity));
    const out = [];
    for (let i = first; i < this.sentNext; i++) out.push(this.sentLog[i % this.sentCapacity]);
    return out;
  }

  logTail(count = this.logCapacity) {
    const first = Math.max(0, this.logNext - Math.min(count, this.logCapacity));
    const out = [];
    for (let i = first; i < this.logNext; i++) out.push(this.log[i % this.logCapacity]);
    return out;
  }

  // A node as pages get it; its last element holds the statistics' parts:
  // acknowledged, starts, on ticks and since, then each LED's ticks and
  // since, as nodeStats reads them.
  nodeRecord(n) {
    const l = 3 * n;
    return [
      n,
      this.power[n],
      this.leds[n],
      this.counter[n],
      this.sent[n],
      this.started[n],
      this.parent[n],
      [this.acked[n], this.starts[n], this.onTicks[n], this.onSince[n],
        this.ledTicks[l], this.ledTicks[l + 1], this.ledTicks[l + 2],
        this.ledSince[l], this.ledSince[l + 1], this.ledSince[l + 2]],
    ];
  }

  snapshot() {
    const nodes = [];
    for (let n = 0; n < this.numNodes; n++) nodes.push(this.nodeRecord(n));
    return {
      runId: this.runId,
      numNodes: this.numNodes,
      countKnown: this.countKnown,
      time: this.time,
      events: this.events,
      session: this.session,
      application: this.application,
      nodes,
      log: this.logTail(),
      quietLog: this.quiet.tail(),
      sentList: this.sentTail(),
      packets: { first: this.packetsFirstSecond, counts: this.packets.slice() },
      counter: this.counterSeries.slice(),
    };
  }

  // The changes since the previous flush. Log lines that scrolled out of the
  // bounded log before a flush are counted in `logSkipped`.
  flush() {
    const nodes = this.changedList.map((n) => this.nodeRecord(n));
    for (const n of this.changedList) this.changed[n] = 0;
    this.changedList = [];
    const firstKept = Math.max(this.logFlushed, this.logNext - this.logCapacity);
    const logSkipped = firstKept - this.logFlushed;
    const log = this.logTail(this.logNext - firstKept);
    this.logFlushed = this.logNext;
    let packets = null;
    if (this.packetsDirtyFrom !== Infinity || this.packets.length !== this.packetsFlushedLength) {
      const from = Math.min(this.packetsDirtyFrom, this.packetsFlushedLength, this.packets.length);
      packets = { first: this.packetsFirstSecond, from, counts: this.packets.slice(from) };
      this.packetsDirtyFrom = Infinity;
      this.packetsFlushedLength = this.packets.length;
    }
    const firstSent = Math.max(this.sentFlushed, this.sentNext - this.sentCapacity);
    const sentSkipped = firstSent - this.sentFlushed;
    const sentList = this.sentTail(this.sentNext - firstSent);
    this.sentFlushed = this.sentNext;
    const counter = this.counterSeries.slice(this.counterFlushed);
    this.counterFlushed = this.counterSeries.length;
    return {
      runId: this.runId,
      numNodes: this.numNodes,
      countKnown: this.countKnown,
      time: this.time,
      events: this.events,
      session: this.session,
      application: this.application,
      nodes,
      log,
      logSkipped,
      quietLog: this.quiet.flush(),
      sentList,
      sentSkipped,
      packets,
      counter,
    };
  }
}

// A bounded log of [time, node, text]; flush() gives the lines added since
// the last flush that are still kept.
class LogRing {
  constructor(capacity) {
    this.capacity = capacity;
    this.lines = new Array(capacity);
    this.next = 0;
    this.flushed = 0;
  }

  add(node, time, text) {
    this.lines[this.next % this.capacity] = [this.next, node, time, text];
    this.next++;
  }

  tail(count = this.capacity) {
    const out = [];
    for (let i = Math.max(0, this.next - Math.min(count, this.capacity)); i < this.next; i++) {
      out.push(this.lines[i % this.capacity]);
    }
    return out;
  }

  flush() {
    const out = this.tail(this.next - Math.max(this.flushed, this.next - this.capacity));
    this.flushed = this.next;
    return out;
  }
}
