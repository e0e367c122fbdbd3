// The bridge's two connections to a running simulator: events come in on the
// event port and each must be answered with one byte before the simulator
// goes on; commands go out on the command port and are answered with one
// byte each, in order. Withholding the event acknowledgement is how the
// bridge pauses, single-steps and slows the simulation. A lost connection is
// retried until the simulator is back.
//
// The bridge acknowledges ahead: it keeps acknowledgements written beyond
// the events it has received, so the simulator reads each one already there
// instead of waiting a round trip per event. Running free it keeps `window`
// of them ahead. Under a speed limit it keeps as many ahead as the events
// expected before the run would pass the limit (plus a short batch), so the
// run keeps its pace without running ahead of the wall clock. A pause takes
// hold once those written ahead are used up, at most `window` events later;
// stepping answers each event on its own.
//
// The ports are open to every user of the machine, and another user's
// process may hold them first: the bridge speaks only with a simulator of
// its own user (or root's). It does not connect while the ports are another
// user's, and once connected it reads and writes nothing before the sockets
// that accepted it are known to be of that user. A refusal is said once, and
// the bridge goes on retrying quietly, since the user's own run may take the
// ports once the other one has gone.
//
// How a run ended shows in how its connections close: at the end of its
// time the simulator closes its side of the event connection first and
// waits for the front end to close it, its command port still open; a
// simulator that is interrupted or dies closes both at once.

import { EventEmitter } from 'node:events';
import net from 'node:net';
import { setTimeout as sleep } from 'node:timers/promises';

import { endsOf, listenerOwner, readTcpTables, sameUser, serverOwner } from './peer_user.js';
import { COMMAND_PORT, EVENT_PORT, MessageReader, TICKS_PER_SECOND } from './wire.js';

const ACK = Buffer.from([0]);
// How long the command port must stay open after the event port closed for
// the close to count as the end of the run's time. The simulator waits a
// quarter of a second for the front end's close.
const END_CHECK_MS = 80;
const JOIN_WAIT_MS = 1000;
// Under a speed limit, acknowledgements ahead cover the events expected in
// this much wall-clock time past the limit, so that they go out in batches.
const LIMIT_BATCH_MS = 20;
// Under a speed limit at most this many acknowledgements go ahead: enough to
// cover the round trip at a limited pace, few enough that a run turning quiet
// all at once is carried only a little past its limit by them.
const LIMIT_WINDOW = 64;
// A run slower than its limit keeps at most this much lead: a later quiet
// stretch does not let it run free for long to catch up.
const LIMIT_MAX_LEAD_MS = 100;

export const ENDED_TIME_LIMIT = 'time limit';
export const ENDED_CLOSED = 'closed';

export class SimLink extends EventEmitter {
  constructor({
    host = '127.0.0.1',
    commandPort = COMMAND_PORT,
    eventPort = EVENT_PORT,
    retryMs = 1000,
    paused = false,
    window = 256,
    log = () => {}, // takes the line that says a simulator was refused
    tcpTables = readTcpTables, // the kernel's tables of TCP sockets, as text
    // Awaited with those tables once a run's ports are known to be the
    // user's, before its first acknowledgement: the simulator is still
    // there to be looked at, however short its run. At most JOIN_WAIT_MS.
    beforeRun = null,
  } = {}) {
    super();
    this.log = log;
    this.beforeRun = beforeRun;
    this.tcpTables = tcpTables;
    this.refused = ''; // why the last attempt refused the simulator's ports, if it did
    this.saidRefusal = ''; // said once until it changes or a run is connected
    this.host = host;
    this.commandPort = commandPort;
    this.eventPort = eventPort;
    this.retryMs = retryMs;
    this.connected = false;
    this.attempts = 0;
    this.lastError = '';
    this.lost = false; // the last connection failed rather than ended a run
    this.ended = null; // {time, how} of the run the last connection ended with
    this.eventSocket = null;
    this.commandSocket = null;
    this.pendingCommands = []; // waiting for their acknowledgement byte, oldest first
    this.paused = paused; // from the start: nothing runs until a page resumes
    this.stepping = false;
    this.stepFrom = 0;
    this.speedLimit = 0; // simulated seconds per wall-clock second; 0: none
    this.anchor = null; // {sim ticks, wall ms} the speed limit measures from
    this.window = window;
    // The times of the latest events, oldest overwritten first: under a
    // limit, as many acknowledgements go ahead as events came in the same
    // stretch of simulated time just before.
    this.recent = new Float64Array(Math.max(1, window));
    this.recentCount = 0;
    this.credit = 0; // acknowledgements written ahead of their events
    this.heldAcks = 0;
    this.heldTime = 0;
    this.limitTimer = null;
    this.endTimer = null;
    this.lastEventTime = 0;
    this.eventsSeen = 0; // on the current connection
    this.stopped = true;
    this.retryTimer = null;
  }

  start() {
    this.stopped = false;
    this.connect();
  }

  stop() {
    this.stopped = true;
    clearTimeout(this.retryTimer);
    this.dropConnections('bridge stopped');
  }

  status() {
    return {
      connected: this.connected,
      attempts: this.attempts,
      error: this.lastError,
      lost: this.lost,
      refused: this.refused,
      ended: this.ended,
      paused: this.paused,
      held: this.heldAcks > 0,
      speedLimit: this.speedLimit,
      address: `${this.host}:${this.commandPort}/${this.eventPort}`,
    };
  }

  // Refuses a simulator whose ports belong to `others` (user ids other than
  // the bridge's and root's; -1: the user cannot be told), saying so once;
  // returns the reason.
  refuse(others) {
    const uids = [...new Set(others)];
    this.refused = uids.includes(-1)
      ? 'the user of its ports cannot be told'
      : `its ports belong to user ${uids.join(' and ')}, not to the bridge's user`;
    const reason = `not speaking with the simulator at ${this.host}:${this.commandPort}/${this.eventPort}: ${this.refused}`;
    if (reason !== this.saidRefusal) this.log(reason);
    this.saidRefusal = reason;
    return reason;
  }

  retry() {
    if (this.stopped) return;
    clearTimeout(this.retryTimer);
    this.retryTimer = setTimeout(() => this.connect(), this.retryMs);
  }

  async connect() {
    if (this.stopped) return;
    this.attempts++;
    // Ports another user listens on are not even connected to, so that the
    // other user's simulator is not disturbed every second. Nobody
    // listening: the attempt goes ahead and fails as it does.
    const tables = await this.tcpTables().catch(() => ({}));
    if (this.stopped) return;
    const host = this.host;
    const listeners = [this.commandPort, this.eventPort].map((port) => listenerOwner(tables, { address: host, port }));
    const taken = listeners.filter((uid) => uid !== -1 && !sameUser(uid));
    if (taken.length > 0) {
      this.lastError = this.refuse(taken);
      this.emit('status', this.status());
      this.retry();
      return;
    }
    const reader = new MessageReader();
    // Half open, so that the end of the run's time can be told from the
    // process going away before this side closes.
    const eventSocket = net.connect({ host, port: this.eventPort, allowHalfOpen: true });
    const commandSocket = net.connect({ host, port: this.commandPort });
    this.eventSocket = eventSocket;
    this.commandSocket = commandSocket;
    let up = 0;
    const onConnect = async () => {
      if (++up !== 2 || this.eventSocket !== eventSocket) return;
      // Nothing is read or written before the other ends are known to be
      // the user's: until then the sockets only buffer what comes.
      const ends = [commandSocket, eventSocket].map(endsOf);
      const after = await this.tcpTables().catch(() => ({}));
      if (this.eventSocket !== eventSocket) return;
      const others = ends.map((e) => serverOwner(after, e)).filter((uid) => !sameUser(uid));
      if (others.length > 0) {
        this.lose(eventSocket, this.refuse(others), 'EACCES');
        return;
      }
      this.refused = '';
      this.saidRefusal = '';
      this.connected = true;
      this.attempts = 0;
      this.lastError = '';
      this.lost = false;
      this.ended = null;
      this.heldAcks = 0;
      this.credit = 0;
      this.anchor = null;
      this.eventsSeen = 0;
      this.lastEventTime = 0;
      this.recentCount = 0;
      eventSocket.on('data', (chunk) => {
        if (this.eventSocket !== eventSocket) return;
        for (const msg of reader.push(chunk)) this.onEvent(msg);
        this.decide();
      });
      commandSocket.on('data', (chunk) => {
        if (this.commandSocket !== commandSocket) return;
        for (let i = 0; i < chunk.length; i++) {
          const entry = this.pendingCommands.shift();
          if (entry) this.emit('commandAck', entry);
        }
      });
      this.emit('status', this.status());
      if (this.beforeRun) {
        // Events are read meanwhile; only their acknowledgements wait.
        this.joining = true;
        Promise.race([this.beforeRun(after).catch(() => {}), sleep(JOIN_WAIT_MS, undefined, { ref: false })]).then(() => {
          if (this.eventSocket !== eventSocket) return;
          this.joining = false;
          this.decide();
        });
      }
      this.decide();
    };
    for (const socket of [eventSocket, commandSocket]) {
      socket.setNoDelay(true);
      socket.on('connect', onConnect);
      socket.on('error', (err) => this.lose(eventSocket, err.code || err.message, err.code));
      socket.on('close', () => this.lose(eventSocket, 'connection closed by the simulator'));
    }
    eventSocket.on('end', () => {
      if (this.eventSocket !== eventSocket || this.endTimer) return;
      this.endTimer = setTimeout(() => {
        this.endTimer = null;
        const how = this.eventsSeen > 0 ? ENDED_TIME_LIMIT : null;
        this.lose(eventSocket, 'the run reached its time limit', null, how);
      }, END_CHECK_MS);
    });
  }

  // The end of a connection: a run that ended (its time limit, or the
  // simulator closing its ports once events had come), or a failure (an
  // error, or a close before any event: the simulator turned this front end
  // away). Before both ports were up it is only another attempt.
  lose(eventSocket, reason, code = null, how = null) {
    if (this.eventSocket !== eventSocket) return; // an earlier attempt
    if (this.connected) {
      const closing = code === null || code === 'ECONNRESET' || code === 'EPIPE';
      if (how === null && closing && this.eventsSeen > 0) how = ENDED_CLOSED;
      if (how !== null) {
        this.ended = { time: this.lastEventTime, how };
        this.lost = false;
      } else {
        this.lost = true;
        if (this.eventsSeen === 0 && code === null) {
          reason = 'the simulator closed the connection before sending any event (are all its front-end places taken?)';
        }
      }
    }
    if (code !== 'EACCES') this.refused = '';
    this.dropConnections(reason);
    this.emit('status', this.status());
    this.retry();
  }

  dropConnections(reason) {
    this.connected = false;
    this.lastError = reason;
    const { eventSocket, commandSocket } = this;
    this.joining = false;
    this.eventSocket = null;
    this.commandSocket = null;
    eventSocket?.destroy();
    commandSocket?.destroy();
    this.heldAcks = 0;
    this.credit = 0;
    clearTimeout(this.limitTimer);
    clearTimeout(this.endTimer);
    this.endTimer = null;
    const failed = this.pendingCommands;
    this.pendingCommands = [];
    for (const entry of failed) this.emit('commandFailed', entry, reason);
  }

  // Writes one command's bytes; `entry` comes back with its acknowledgement.
  // Returns false when no simulator is connected.
  sendCommand(bytes, entry) {
    if (!this.connected) return false;
    this.pendingCommands.push(entry);
    this.commandSocket.write(bytes);
    return true;
  }

  // The event is counted against the acknowledgements written ahead, or held
  // for decide(), which runs once per piece the socket delivered.
  onEvent(msg) {
    const time = Number(msg.header.time);
    if (time < this.lastEventTime) this.recentCount = 0; // a new run, from time 0
    this.lastEventTime = time;
    this.recent[this.recentCount++ % this.recent.length] = time;
    this.eventsSeen++;
    if (this.credit > 0) {
      this.credit--; // acknowledged before it came
    } else {
      this.heldAcks++;
      this.heldTime = this.lastEventTime;
    }
    this.emit('event', msg);
  }

  // How many of the latest events came at most `span` ticks before the latest
  // one (0: at its instant). Their times only grow, so a binary search over
  // them finds it.
  eventsWithin(span) {
    const size = this.recent.length;
    const kept = Math.min(this.recentCount, size);
    const newest = (k) => this.recent[(this.recentCount - 1 - k) % size]; // k = 0: the latest
    const from = this.lastEventTime - span;
    let lo = 0;
    let hi = kept;
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      if (newest(mid) >= from) lo = mid + 1;
      else hi = mid;
    }
    return lo;
  }

  // Writes acknowledgements ahead until `target` are outstanding.
  fill(target) {
    const missing = target - this.credit;
    if (missing <= 0) return;
    this.eventSocket.write(missing === 1 ? ACK : Buffer.alloc(missing));
    this.credit += missing;
  }

  // Answers the held events and writes acknowledgements ahead, or keeps them
  // while paused, while a step has reached a later time, or while the run is
  // ahead of its speed limit. Running free this writes on every piece the
  // event socket delivered: the simulator's socket may hold back a small
  // message until the previous one is acknowledged by TCP, and data sent
  // back carries that acknowledgement without waiting for the kernel's
  // delayed one.
  decide() {
    if (!this.connected || !this.eventSocket || this.joining) return;
    clearTimeout(this.limitTimer);
    this.limitTimer = null;
    if (this.paused) {
      if (!this.stepping || this.heldAcks === 0) return;
      if (this.heldTime > this.stepFrom) {
        this.stepping = false; // the step ends at the first later instant
        this.emit('status', this.status());
        return;
      }
      this.release();
      return;
    }
    if (this.speedLimit === 0) {
      this.release();
      this.fill(this.window);
      return;
    }
    const now = Date.now();
    const perMs = (this.speedLimit * TICKS_PER_SECOND) / 1000; // ticks the limit allows per wall ms
    if (!this.anchor) this.anchor = { sim: this.lastEventTime, wall: now };
    let lead = this.anchor.sim + (now - this.anchor.wall) * perMs - this.lastEventTime;
    const maxLead = LIMIT_MAX_LEAD_MS * perMs;
    if (lead > maxLead) {
      this.anchor = { sim: this.lastEventTime + maxLead, wall: now };
      lead = maxLead;
    }
    const ahead = lead + LIMIT_BATCH_MS * perMs; // simulated ticks the run may still go
    if (ahead <= 0) {
      if (this.heldAcks > 0) this.limitTimer = setTimeout(() => this.decide(), Math.ceil(-ahead / perMs) + 1);
      return;
    }
    // As many as came in the same stretch of simulated time just before
    // (events at one instant included: a packet received by a whole cell
    // prints thousands at once). None expected, and each event waits for its
    // own answer, which at such a rate costs little. Where the run turns
    // quiet all at once, those written ahead may carry it that many events
    // past the limit; the lead then holds it back.
    this.release();
    this.fill(Math.min(this.window, LIMIT_WINDOW, this.eventsWithin(ahead)));
  }

  release() {
    if (this.heldAcks === 0 || !this.eventSocket) return;
    this.eventSocket.write(this.heldAcks === 1 ? ACK : Buffer.alloc(this.heldAcks));
    this.heldAcks = 0;
  }

  pause() {
    this.paused = true;
    this.stepping = false;
    clearTimeout(this.limitTimer);
    this.emit('status', this.status());
  }

  resume() {
    this.paused = false;
    this.stepping = false;
    this.anchor = null;
    this.emit('status', this.status());
    this.decide();
  }

  // Lets the simulation run to the next simulated instant that raises an
  // event: every event at the current time is acknowledged, the first later
  // one is held. Pauses first when running.
  step() {
    if (!this.paused) {
      this.pause();
      return;
    }
    this.stepping = true;
    this.stepFrom = this.heldAcks > 0 ? this.heldTime : this.lastEventTime;
    this.emit('status', this.status());
    this.release();
  }

  setSpeedLimit(limit) {
    this.speedLimit = limit > 0 ? limit : 0;
    this.anchor = null;
    this.emit('status', this.status());
    this.decide();
  }
}
