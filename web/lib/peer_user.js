// Who is at the other end of a loopback connection. The bridge's page and
// the simulator's two ports listen on 127.0.0.1, which every user of the
// machine can reach, so the bridge serves a connection and trusts a
// simulator only when the socket at the other end belongs to its own user
// (or to root, as the simulator allows too). The kernel's table of TCP
// sockets names each socket's user: /proc/net/tcp, and /proc/net/tcp6 for
// IPv4 reached through an IPv6 socket.

import { open } from 'node:fs/promises';
import os from 'node:os';

const STATE_LISTEN = 0x0a;
const REFUSAL_INTERVAL_MS = 1000;
const HOST_LITTLE_ENDIAN = os.endianness() === 'LE';

// An address field of the table: 8 hex digits (IPv4) or 32 (IPv6), each
// group of 8 a 32-bit word of the address as this machine's memory holds it.
// IPv4 and IPv4 mapped into IPv6 come out dotted, the IPv6 wildcard as '::',
// any other IPv6 address as its eight groups.
function parseAddress(hex, littleEndian) {
  if (!/^(?:[0-9A-F]{8}|[0-9A-F]{32})$/i.test(hex)) return null;
  const bytes = [];
  for (let i = 0; i < hex.length; i += 8) {
    const word = parseInt(hex.slice(i, i + 8), 16);
    const big = [word >>> 24, (word >>> 16) & 0xff, (word >>> 8) & 0xff, word & 0xff];
    bytes.push(...(littleEndian ? big.reverse() : big));
  }
  if (bytes.length === 4) return bytes.join('.');
  const mapped = bytes.slice(0, 10).every((b) => b === 0) && bytes[10] === 0xff && bytes[11] === 0xff;
  if (mapped) return bytes.slice(12).join('.');
  if (bytes.every((b) => b === 0)) return '::';
  const groups = [];
  for (let i = 0; i < 16; i += 2) groups.push(((bytes[i] << 8) | bytes[i + 1]).toString(16));
  return groups.join(':');
}

function parseEndpoint(field, littleEndian) {
  const colon = field.indexOf(':');
  const port = field.slice(colon + 1);
  if (colon < 0 || !/^[0-9A-Fa-f]{4}$/.test(port)) return null;
  const address = parseAddress(field.slice(0, colon), littleEndian);
  return address === null ? null : { address, port: parseInt(port, 16) };
}

// The sockets listed in the text of /proc/net/tcp or /proc/net/tcp6: their
// local and remote ends, state, user id and inode. The heading and any line
// that does not parse are left out.
export function parseTcpTable(text, { littleEndian = HOST_LITTLE_ENDIAN } = {}) {
  const sockets = [];
  for (const line of text.split('\n').slice(1)) {
    // "sl:", local, remote, state, tx:rx queues, timer, retransmits, uid,
    // timeout, inode, ...
    const f = line.trim().split(/\s+/);
    if (f.length < 10 || !/^\d+$/.test(f[7]) || !/^\d+$/.test(f[9]) || !/^[0-9A-Fa-f]{2}$/.test(f[3])) continue;
    const local = parseEndpoint(f[1], littleEndian);
    const remote = parseEndpoint(f[2], littleEndian);
    if (!local || !remote) continue;
    sockets.push({ local, remote, state: parseInt(f[3], 16), uid: Number(f[7]), inode: Number(f[9]) });
  }
  return sockets;
}

// Node names an IPv4 peer of an IPv6 socket '::ffff:a.b.c.d'; the tables
// name it as IPv4.
function plainAddress(address) {
  return typeof address === 'string' ? address.replace(/^::ffff:(?=\d+\.\d+\.\d+\.\d+$)/i, '') : address;
}

const same = (a, b) => a.address === plainAddress(b.address) && a.port === b.port;

// A file of /proc, read until its end: such a file says its size is 0, and
// readFile of Node.js 18 stops after the first piece.
async function readProcFile(file) {
  let handle;
  try {
    handle = await open(file, 'r');
    const pieces = [];
    for (;;) {
      const { bytesRead, buffer } = await handle.read(Buffer.allocUnsafe(1 << 16), 0, 1 << 16, null);
      if (bytesRead === 0) break;
      pieces.push(buffer.subarray(0, bytesRead));
    }
    return Buffer.concat(pieces).toString('latin1');
  } catch {
    return '';
  } finally {
    await handle?.close();
  }
}

// Both tables as text, '' for one that cannot be read.
export async function readTcpTables() {
  const [tcp, tcp6] = await Promise.all([readProcFile('/proc/net/tcp'), readProcFile('/proc/net/tcp6')]);
  return { tcp, tcp6 };
}

function allSockets(tables, options) {
  return [...parseTcpTable(tables.tcp ?? '', options), ...parseTcpTable(tables.tcp6 ?? '', options)];
}

// The user id of the socket with local end `local` and remote end `remote`
// ({address, port}), or -1 when it is not listed or has no process: a
// socket its program closed, or one still waiting in a listener's queue to
// be accepted, is listed with inode 0 and shown as root's, whoever it is.
export function socketOwner(tables, local, remote, options) {
  const found = allSockets(tables, options).find(
    (s) => s.state !== STATE_LISTEN && same(s.local, local) && same(s.remote, remote),
  );
  return found && found.inode !== 0 ? found.uid : -1;
}

// The user id of the listening socket that takes connections to `to`
// ({address, port}), or -1 when none listens there. As the kernel chooses,
// one bound to that very address is preferred to a wildcard one, and an IPv4
// socket to an IPv6 one; where several share the best place (a port shared
// with SO_REUSEPORT, which only one user can do) and disagree, -1.
export function listenerOwner(tables, to, options) {
  const address = plainAddress(to.address);
  const rank = (s, v6) => {
    if (s.state !== STATE_LISTEN || s.local.port !== to.port) return 0;
    if (s.local.address === address) return v6 ? 3 : 4;
    if (s.local.address === (v6 ? '::' : '0.0.0.0')) return v6 ? 1 : 2;
    return 0;
  };
  const ranked = [
    ...parseTcpTable(tables.tcp ?? '', options).map((s) => [rank(s, false), s.uid]),
    ...parseTcpTable(tables.tcp6 ?? '', options).map((s) => [rank(s, true), s.uid]),
  ];
  const best = Math.max(0, ...ranked.map(([r]) => r));
  if (best === 0) return -1;
  const uids = new Set(ranked.filter(([r]) => r === best).map(([, uid]) => uid));
  return uids.size === 1 ? [...uids][0] : -1;
}

// The ends of a connected socket as the tables name them, taken while it is
// open (a closed socket has none).
export function endsOf(socket) {
  return {
    local: { address: socket.localAddress, port: socket.localPort },
    remote: { address: socket.remoteAddress, port: socket.remotePort },
  };
}

// The user of the process that connected to this server: the owner of the
// socket at the other end, whose own ends are the other way round.
export function clientOwner(tables, { local, remote }, options) {
  return socketOwner(tables, remote, local, options);
}

// The user of the server this client connected to: the owner of the socket
// that accepted the connection, or, while it waits in the server's queue,
// the owner of the listening socket that holds it.
export function serverOwner(tables, { local, remote }, options) {
  const uid = socketOwner(tables, remote, local, options);
  return uid >= 0 ? uid : listenerOwner(tables, remote, options);
}

// A process of this user, or root, may be spoken with.
export function sameUser(uid, self = process.geteuid()) {
  return uid >= 0 && (uid === self || uid === 0);
}

// Refusals, one line each, but at most one line a second: the first of a
// burst is written at once, the rest are counted and their number written
// a second later (and so on while they go on).
export class RefusalLog {
  constructor(write) {
    this.write = write;
    this.timer = null;
    this.repeats = 0;
  }

  refuse(line) {
    if (this.timer) {
      this.repeats++;
      return;
    }
    this.write(line);
    this.startWindow();
  }

  startWindow() {
    this.timer = setTimeout(() => {
      this.timer = null;
      if (this.repeats === 0) return;
      this.flush();
      this.startWindow();
    }, REFUSAL_INTERVAL_MS);
  }

  flush() {
    const n = this.repeats;
    this.repeats = 0;
    if (n > 0) this.write(`refused ${n} more connection${n === 1 ? '' : 's'} in the last second`);
  }

  // Writes what is still counted; no line comes after.
  close() {
    clearTimeout(this.timer);
    this.timer = null;
    this.flush();
  }
}
