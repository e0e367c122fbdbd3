// The bridge's two connections to a running simulator: events come in on the
// event port and each must be answered with one byte before the simulator
// goes on; commands go out on the command port and are answered with one
// byte each, in order. Withholding the event acknowledgement is how the
// bridge pauses, single-steps and slows the simulation. A lost connection is
// retried until the simulator is back.
//
// Running free, the bridge acknowledges ahead: it keeps `window` bytes
// written beyond the events it has received. The simulator reads one byte
// after each event and finds it already there, so it does not wait a round
// trip per event. A pause therefore takes hold once those acknowledgements
// are used up, at most `window` events later; stepping and the speed limit
// answer each event on its own.

import { EventEmitter } from 'node:events';
import net from 'node:net';

import { COMMAND_PORT, EVENT_PORT, MessageReader, TICKS_PER_SECOND } from './wire.js';

const ACK = Buffer.from([0]);

export class SimLink extends EventEmitter {
  constructor({
    host = '127.0.0.1',
    commandPort = COMMAND_PORT,
    eventPort = EVENT_PORT,
    retryMs = 1000,
    paused = false,
    window = 256,
  } = {}) {
    super();
    this.host = host;
    this.commandPort = commandPort;
    this.eventPort = eventPort;
    this.retryMs = retryMs;
    this.connected = false;
    this.attempts = 0;
    this.lastError = '';
    this.eventSocket = null;
    this.commandSocket = null;
    this.pendingCommands = []; // waiting for their acknowledgement byte, oldest first
    this.paused = paused; // from the start: nothing runs until a page resumes
    this.stepping = false;
    this.stepFrom = 0;
    this.speedLimit = 0; // simulated seconds per wall-clock second; 0: none
    this.anchor = null; // {sim ticks, wall ms} the speed limit measures from
    this.window = window;
    this.credit = 0; // acknowledgements written ahead of their events
    this.heldAcks = 0;
    this.heldTime = 0;
    this.limitTimer = null;
    this.lastEventTime = 0;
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
    clearTimeout(this.limitTimer);
    this.dropConnections('bridge stopped');
  }

  status() {
    return {
      connected: this.connected,
      attempts: this.attempts,
      error: this.lastError,
      paused: this.paused,
      held: this.heldAcks > 0,
      speedLimit: this.speedLimit,
      address: `${this.host}:${this.commandPort}/${this.eventPort}`,
    };
  }

  connect() {
    if (this.stopped) return;
    this.attempts++;
    const reader = new MessageReader();
    const eventSocket = net.connect({ host: this.host, port: this.eventPort });
    const commandSocket = net.connect({ host: this.host, port: this.commandPort });
    this.eventSocket = eventSocket;
    this.commandSocket = commandSocket;
    let up = 0;
    const onConnect = () => {
      if (++up === 2 && this.eventSocket === eventSocket) {
        this.connected = true;
        this.attempts = 0;
        this.lastError = '';
        this.heldAcks = 0;
        this.credit = 0;
        this.anchor = null;
        this.emit('status', this.status());
        this.topUp();
      }
    };
    for (const socket of [eventSocket, commandSocket]) {
      socket.setNoDelay(true);
      socket.on('connect', onConnect);
      socket.on('error', (err) => this.lose(eventSocket, err.code || err.message));
      socket.on('close', () => this.lose(eventSocket, 'connection closed by the simulator'));
    }
    eventSocket.on('data', (chunk) => {
      if (this.eventSocket !== eventSocket) return;
      for (const msg of reader.push(chunk)) this.onEvent(msg);
      this.topUp();
    });
    commandSocket.on('data', (chunk) => {
      if (this.commandSocket !== commandSocket) return;
      for (let i = 0; i < chunk.length; i++) {
        const entry = this.pendingCommands.shift();
        if (entry) this.emit('commandAck', entry);
      }
    });
  }

  lose(eventSocket, reason) {
    if (this.eventSocket !== eventSocket) return; // an earlier attempt
    this.dropConnections(reason);
    this.emit('status', this.status());
    if (!this.stopped) {
      clearTimeout(this.retryTimer);
      this.retryTimer = setTimeout(() => this.connect(), this.retryMs);
    }
  }

  dropConnections(reason) {
    this.connected = false;
    this.lastError = reason;
    const { eventSocket, commandSocket } = this;
    this.eventSocket = null;
    this.commandSocket = null;
    eventSocket?.destroy();
    commandSocket?.destroy();
    this.heldAcks = 0;
    this.credit = 0;
    clearTimeout(this.limitTimer);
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

  // The acknowledgement goes out before the event is looked at: the
  // simulator waits for it, and the bridge's own work then overlaps the
  // simulator's.
  onEvent(msg) {
    this.lastEventTime = Number(msg.header.time);
    if (this.credit > 0) {
      this.credit--; // acknowledged before it came
    } else {
      this.heldAcks++;
      this.heldTime = this.lastEventTime;
      this.decide();
    }
    this.emit('event', msg);
  }

  running() {
    return !this.paused && this.speedLimit === 0;
  }

  // Running free: fills the acknowledgements ahead up to the window again,
  // once for every piece the event socket delivered. Answering every piece
  // at once matters: the simulator's socket may hold back a small message
  // until the previous one is acknowledged by TCP, and data sent back carries
  // that acknowledgement without waiting for the kernel's delayed one.
  topUp() {
    if (!this.running() || !this.connected || !this.eventSocket) return;
    const missing = this.window - this.credit;
    if (missing <= 0) return;
    this.eventSocket.write(missing === 1 ? ACK : Buffer.alloc(missing));
    this.credit += missing;
  }

  // Acknowledges the held events now, or keeps them while paused, while a
  // step has reached a later time, or while the speed limit is ahead.
  decide() {
    if (this.heldAcks === 0) return;
    if (this.paused) {
      if (!this.stepping) return;
      if (this.heldTime > this.stepFrom) {
        this.stepping = false; // the step ends at the first later instant
        this.emit('status', this.status());
        return;
      }
    } else if (this.speedLimit > 0) {
      const now = Date.now();
      if (!this.anchor) this.anchor = { sim: this.heldTime, wall: now };
      const due = this.anchor.wall + ((this.heldTime - this.anchor.sim) / (this.speedLimit * TICKS_PER_SECOND)) * 1000;
      if (due > now + 1) {
        clearTimeout(this.limitTimer);
        this.limitTimer = setTimeout(() => this.decide(), due - now);
        return;
      }
      // Far behind (a long quiet stretch without events): measure afresh
      // instead of letting the next events through unpaced.
      if (now - due > 1000) this.anchor = { sim: this.heldTime, wall: now };
    }
    this.release();
    this.topUp();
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
    this.topUp();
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
    clearTimeout(this.limitTimer);
    this.emit('status', this.status());
    this.decide();
    this.topUp();
  }
}
