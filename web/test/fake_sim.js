// A stand-in for the simulator's two ports: it accepts front ends, sends
// events one at a time and waits for each client's one-byte acknowledgement
// before the next, as the simulator does, and records and acknowledges the
// commands it receives. Tests drive it directly; run as a script it plays a
// busy run of N nodes for measuring the page.

import net from 'node:net';
import { setTimeout as sleep } from 'node:timers/promises';
import { fileURLToPath } from 'node:url';

import { readTcpTables } from '../lib/peer_user.js';
import * as wire from '../lib/wire.js';

export const OTHER_USER = 65534;

// The ports of stand-ins that pose as another user's.
const foreignPorts = new Set();

// The kernel's tables of TCP sockets, but with the stand-ins' ends of their
// connections on posing ports shown as another user's, as if that user had
// taken the ports and accepted the bridge (their listening sockets stay as
// they are).
export async function tcpTables() {
  const tables = await readTcpTables();
  const hex = new Set([...foreignPorts].map((p) => p.toString(16).toUpperCase().padStart(4, '0')));
  const rewrite = (text) =>
    text
      .split('\n')
      .map((line, i) => {
        const f = line.trim().split(/\s+/);
        if (i === 0 || f.length < 10 || f[3] !== '01' || !hex.has(f[1].split(':')[1])) return line;
        f[7] = String(OTHER_USER);
        return f.join(' ');
      })
      .join('\n');
  return { tcp: rewrite(tables.tcp), tcp6: rewrite(tables.tcp6) };
}

export class FakeSim {
  constructor() {
    this.eventClients = new Set();
    this.commandClients = new Set();
    this.commands = []; // {header, fields}
    this.commandWaiters = [];
    this.queue = Promise.resolve();
    this.acked = 0; // events acknowledged by every client
    this.received = 0; // bytes from front ends on both ports, ever
  }

  // Whether this stand-in poses as another user's simulator (see
  // tcpTables), kept by port: a bridge reads one function for all, and the
  // stand-in may pose before it listens again on the ports it had. Closing
  // ends it.
  get otherUser() {
    return foreignPorts.has(this.eventPort);
  }

  set otherUser(on) {
    for (const port of [this.commandPort, this.eventPort]) {
      if (on) foreignPorts.add(port);
      else foreignPorts.delete(port);
    }
  }

  async listen({ commandPort = 0, eventPort = 0 } = {}) {
    this.eventServer = net.createServer((s) => this.addEventClient(s));
    this.commandServer = net.createServer((s) => this.addCommandClient(s));
    await Promise.all([
      new Promise((r) => this.eventServer.listen(eventPort, '127.0.0.1', r)),
      new Promise((r) => this.commandServer.listen(commandPort, '127.0.0.1', r)),
    ]);
    this.eventPort = this.eventServer.address().port;
    this.commandPort = this.commandServer.address().port;
    return this;
  }

  addEventClient(socket) {
    if (this.refuse) {
      socket.destroy(); // as the simulator turns away a fifth front end
      return;
    }
    socket.setNoDelay(true);
    const client = { socket, waiting: null, pendingAcks: 0 };
    socket.on('data', (chunk) => {
      this.received += chunk.length;
      client.pendingAcks += chunk.length;
      while (client.pendingAcks > 0 && client.waiting) {
        client.pendingAcks--;
        const w = client.waiting;
        client.waiting = null;
        w();
      }
    });
    const drop = () => {
      this.eventClients.delete(client);
      client.waiting?.();
      client.waiting = null;
    };
    socket.on('close', drop);
    socket.on('error', drop);
    this.eventClients.add(client);
    this.onEventClient?.(client);
  }

  addCommandClient(socket) {
    socket.setNoDelay(true);
    const reader = new wire.MessageReader();
    this.commandClients.add(socket);
    socket.on('data', (chunk) => {
      this.received += chunk.length;
      for (const { header, payload } of reader.push(chunk)) {
        const cmd = { header, fields: wire.decodePayload(header.msgType, payload), payload };
        this.commands.push(cmd);
        if (!this.holdCommandAcks) socket.write(Buffer.from([0x2a]));
        for (const w of this.commandWaiters.splice(0)) w();
      }
    });
    socket.on('close', () => this.commandClients.delete(socket));
    socket.on('error', () => this.commandClients.delete(socket));
  }

  // Resolves once `count` commands have arrived.
  async waitForCommands(count) {
    while (this.commands.length < count) await new Promise((r) => this.commandWaiters.push(r));
    return this.commands.slice(0, count);
  }

  // Sends one event to every event client; resolves when all have
  // acknowledged it. Events go out strictly one after another.
  send(bytes) {
    const run = this.queue.then(async () => {
      await Promise.all(
        [...this.eventClients].map(
          (client) =>
            new Promise((resolve) => {
              client.waiting = resolve;
              client.socket.write(bytes);
              if (client.pendingAcks > 0) {
                client.pendingAcks--;
                client.waiting = null;
                resolve();
              }
            }),
        ),
      );
      this.acked++;
    });
    this.queue = run;
    return run;
  }

  // Sends debug lines until one is not acknowledged within `ms`: after a
  // pause the acknowledgements written ahead still let some through.
  // Resolves to how many went through and the held line's promise.
  async debugUntilHeld(node, time, text, max, ms = 300) {
    for (let passed = 0; passed <= max; passed++) {
      const event = this.debug(node, time, text);
      const settled = await Promise.race([event.then(() => true), sleep(ms).then(() => false)]);
      if (!settled) return { passed, held: event };
    }
    throw new Error(`${max + 1} events went through a pause`);
  }

  // The acknowledgement bytes the first event client has sent ahead, unread.
  get acksAhead() {
    return [...this.eventClients][0]?.pendingAcks ?? 0;
  }

  debug(node, time, text) {
    return this.send(wire.encodeEvent(wire.AM_DEBUGMSGEVENT, node, BigInt(time), { debugMessage: text }));
  }

  radioSent(node, time, { addr = wire.KES_BCAST_ADDR, val = 2, src = node, ack = 0 } = {}) {
    const message = { ...wire.decodeKesMsg(wire.intMsgKesMsg({ addr, val, src })), crc: 1, group: 125, ack };
    return this.send(wire.encodeEvent(wire.AM_RADIOMSGSENTEVENT, node, BigInt(time), { message }));
  }

  init(numMotes) {
    return this.send(wire.encodeInitEvent(numMotes));
  }

  // Resolves when a front end is connected to the event port.
  async waitForEventClient() {
    if (this.eventClients.size > 0) return;
    await new Promise((r) => {
      this.onEventClient = () => {
        this.onEventClient = null;
        r();
      };
    });
  }

  // Ends the run as the simulator does at the end of its time: it closes its
  // side of the event connections first and the ports only a while later.
  async finish(ms = 250) {
    for (const c of this.eventClients) c.socket.end();
    await sleep(ms);
    await this.close();
  }

  async close() {
    this.otherUser = false;
    for (const c of this.eventClients) c.socket.destroy();
    for (const s of this.commandClients) s.destroy();
    await Promise.all([
      new Promise((r) => this.eventServer.close(r)),
      new Promise((r) => this.commandServer.close(r)),
    ]);
  }
}

// A busy run for measuring the page: every node changes its LEDs and a
// quarter of them send a packet in every round, as fast as the front ends
// acknowledge. Runs until stop() of the returned handle.
export function playBusyRun(sim, numNodes) {
  let running = true;
  const done = (async () => {
    while (running) {
      await sim.waitForEventClient();
      await sim.init(numNodes);
      let time = 0;
      const colours = ['Red', 'Green', 'Yellow'];
      for (let round = 0; running && sim.eventClients.size > 0; round++) {
        for (let n = 0; n < numNodes && running && sim.eventClients.size > 0; n++) {
          time += 400;
          const colour = colours[(n + round) % 3];
          await sim.debug(n, time, `LEDS: ${colour} ${round % 2 ? 'off' : 'on'}.\n`);
          if (n % 4 === round % 4) await sim.radioSent(n, time);
        }
      }
    }
  })();
  return {
    async stop() {
      running = false;
      await done;
    },
  };
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const [nodes = '1000', commandPort = String(wire.COMMAND_PORT), eventPort = String(wire.EVENT_PORT)] =
    process.argv.slice(2);
  const sim = await new FakeSim().listen({ commandPort: Number(commandPort), eventPort: Number(eventPort) });
  console.log(`fake simulator of ${nodes} nodes on ports ${sim.commandPort}/${sim.eventPort}`);
  playBusyRun(sim, Number(nodes));
}
