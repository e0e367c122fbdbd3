import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import net from 'node:net';

import {
  RefusalLog,
  clientOwner,
  endsOf,
  listenerOwner,
  parseTcpTable,
  readTcpTables,
  sameUser,
  serverOwner,
  socketOwner,
} from '../lib/peer_user.js';

const HEADING =
  '  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n';

// A line of the table as a little-endian machine prints it.
function line(local, remote, state, uid, inode) {
  return `   0: ${local} ${remote} ${state} 00000000:00000000 00:00000000 00000000 ${uid}        0 ${inode} 1 0000000000000000 20 4 30 10 -1\n`;
}

const LO = '0100007F'; // 127.0.0.1
const ANY = '00000000';
const LO6 = '0000000000000000FFFF00000100007F'; // ::ffff:127.0.0.1
const ANY6 = '00000000000000000000000000000000';
const ONE6 = '00000000000000000000000001000000'; // ::1

const ep = (address, port) => ({ address, port });

describe('the table of TCP sockets', () => {
  test('lines parse into ends, state, user and inode; the heading and broken lines are left out', () => {
    const text =
      HEADING +
      line(`${LO}:2958`, `${ANY}:0000`, '0A', 1000, 4242) +
      line(`${LO}:A97C`, `${LO}:2958`, '01', 65534, 0) +
      '   1: 0100007F:2958 0100007F\n' + // cut short
      line(`${LO}:XYZW`, `${ANY}:0000`, '0A', 5, 6) + // not a port
      line(`0100007:2958`, `${ANY}:0000`, '0A', 5, 6) + // seven digits
      line(`${LO}:2958`, `${ANY}:0000`, '0A', 'x', 6); // not a user id
    assert.deepEqual(parseTcpTable(text, { littleEndian: true }), [
      { local: ep('127.0.0.1', 10584), remote: ep('0.0.0.0', 0), state: 0x0a, uid: 1000, inode: 4242 },
      { local: ep('127.0.0.1', 43388), remote: ep('127.0.0.1', 10584), state: 0x01, uid: 65534, inode: 0 },
    ]);
    assert.deepEqual(parseTcpTable('', { littleEndian: true }), []);
    assert.deepEqual(parseTcpTable(HEADING, { littleEndian: true }), []);
  });

  test('addresses read in the byte order of the machine that printed them', () => {
    const cases = [
      [LO, true, '127.0.0.1'],
      ['7F000001', false, '127.0.0.1'],
      [LO6, true, '127.0.0.1'],
      ['00000000000000000000FFFF7F000001', false, '127.0.0.1'],
      [ANY6, true, '::'],
      [ONE6, true, '0:0:0:0:0:0:0:1'],
      ['B80D0120000000000000000001000000', true, '2001:db8:0:0:0:0:0:1'],
    ];
    for (const [hex, littleEndian, address] of cases) {
      const [s] = parseTcpTable(HEADING + line(`${hex}:0050`, `${ANY}:0000`, '0A', 1, 2), { littleEndian });
      assert.deepEqual(s.local, ep(address, 80), hex);
    }
  });

  // The bridge on port 8580, a client on 43388; the simulator's event port
  // 10585 with a front end of port 51000 connected.
  const tcp =
    HEADING +
    line(`${LO}:2184`, `${ANY}:0000`, '0A', 1000, 100) +
    line(`${LO}:A97C`, `${LO}:2184`, '01', 65534, 101) + // the client's socket
    line(`${LO}:2184`, `${LO}:A97C`, '01', 1000, 102) + // the bridge's end of it
    line(`${LO}:A97D`, `${LO}:2184`, '06', 0, 0) + // closed: TIME_WAIT shows root
    line(`${LO}:2959`, `${ANY}:0000`, '0A', 1001, 200) +
    line(`${LO}:2959`, `${LO}:C738`, '01', 0, 0); // accepted, not yet taken by the simulator
  const tcp6 = HEADING + line(`${LO6}:A980`, `${LO6}:2184`, '01', 1002, 103); // an IPv6 socket's client
  const tables = { tcp, tcp6 };
  const opts = { littleEndian: true };

  test('a connection is owned by the user of the socket listed with its ends', () => {
    const cases = [
      ['a client', ep('127.0.0.1', 43388), ep('127.0.0.1', 8580), 65534],
      ['the server end', ep('127.0.0.1', 8580), ep('127.0.0.1', 43388), 1000],
      ['through IPv6, as Node names it', ep('::ffff:127.0.0.1', 43392), ep('::ffff:127.0.0.1', 8580), 1002],
      ['closed, shown as root', ep('127.0.0.1', 43389), ep('127.0.0.1', 8580), -1],
      ['not listed', ep('127.0.0.1', 43390), ep('127.0.0.1', 8580), -1],
      ['ends the other way round', ep('127.0.0.1', 8580), ep('127.0.0.1', 43392), -1],
      ['a listener is no connection', ep('127.0.0.1', 8580), ep('0.0.0.0', 0), -1],
    ];
    for (const [what, local, remote, uid] of cases) assert.equal(socketOwner(tables, local, remote, opts), uid, what);
    // The bridge asks with its own socket's ends.
    const bridgeEnds = { local: ep('127.0.0.1', 8580), remote: ep('127.0.0.1', 43388) };
    assert.equal(clientOwner(tables, bridgeEnds, opts), 65534);
  });

  test('a listening port is owned by the best-placed listener, as the kernel picks it', () => {
    const at = (...lines) => lines.map(([addr, state, uid]) => line(`${addr}:2958`, `${ANY}:0000`, state, uid, 7)).join('');
    const cases = [
      ['nobody', {}, -1],
      ['bound to the address', { tcp: HEADING + at([LO, '0A', 1000]) }, 1000],
      ['wildcard', { tcp: HEADING + at([ANY, '0A', 1001]) }, 1001],
      ['IPv6 wildcard', { tcp6: HEADING + at([ANY6, '0A', 1002]) }, 1002],
      ['mapped address', { tcp6: HEADING + at([LO6, '0A', 1003]) }, 1003],
      ['the address before the wildcard', { tcp: HEADING + at([ANY, '0A', 1001], [LO, '0A', 1000]) }, 1000],
      ['IPv4 wildcard before IPv6 wildcard', { tcp: HEADING + at([ANY, '0A', 1001]), tcp6: HEADING + at([ANY6, '0A', 1002]) }, 1001],
      ['a shared port of one user', { tcp: HEADING + at([LO, '0A', 1000], [LO, '0A', 1000]) }, 1000],
      ['a shared port that disagrees', { tcp: HEADING + at([LO, '0A', 1000], [LO, '0A', 1001]) }, -1],
      ['another address', { tcp: HEADING + at(['0200007F', '0A', 1000]) }, -1],
      ['a connection, not a listener', { tcp: HEADING + at([LO, '01', 1000]) }, -1],
      ['::1 takes no IPv4', { tcp6: HEADING + at([ONE6, '0A', 1000]) }, -1],
    ];
    for (const [what, t, uid] of cases) assert.equal(listenerOwner(t, ep('127.0.0.1', 10584), opts), uid, what);
  });

  test('a server is owned by the socket that accepted the connection, or while queued, by its listener', () => {
    const frontEnd = (port) => ({ local: ep('127.0.0.1', port), remote: ep('127.0.0.1', 10585) });
    assert.equal(serverOwner(tables, frontEnd(51000), opts), 1001, 'queued: the listener');
    const accepted = { tcp: tcp + line(`${LO}:2959`, `${LO}:C739`, '01', 1004, 300), tcp6 };
    assert.equal(serverOwner(accepted, frontEnd(51001), opts), 1004, 'accepted: its socket');
    assert.equal(serverOwner({ tcp: HEADING }, frontEnd(51000), opts), -1, 'nothing listed');
  });

  test('the bridge speaks with its own user and root only', () => {
    const cases = [
      [1000, 1000, true],
      [0, 1000, true],
      [0, 0, true],
      [1001, 1000, false],
      [-1, 1000, false],
      [-1, 0, false],
    ];
    for (const [uid, self, ok] of cases) assert.equal(sameUser(uid, self), ok, `user ${uid} for ${self}`);
  });

  test("this machine's whole tables name this process's user for both ends of every connection", async () => {
    // Enough connections that the table is read in several pieces.
    const server = net.createServer();
    await new Promise((r) => server.listen(0, '127.0.0.1', r));
    const port = server.address().port;
    const serverSides = [];
    server.on('connection', (s) => serverSides.push(s));
    const connect = () =>
      new Promise((resolve) => {
        const c = net.connect(port, '127.0.0.1', () => resolve(c));
      });
    const clients = await Promise.all(Array.from({ length: 100 }, connect));
    try {
      while (serverSides.length < clients.length) await new Promise((r) => setImmediate(r));
      const live = await readTcpTables();
      const me = process.geteuid();
      for (const s of serverSides) assert.equal(clientOwner(live, endsOf(s)), me, `client port ${s.remotePort}`);
      for (const c of clients) assert.equal(serverOwner(live, endsOf(c)), me, `server end of ${c.localPort}`);
      assert.equal(listenerOwner(live, ep('127.0.0.1', port)), me);
    } finally {
      for (const s of [...clients, ...serverSides]) s.destroy();
      server.close();
    }
  });
});

describe('refusal lines', () => {
  test('a burst is one line at once and its count a second later, then at most a line a second', async () => {
    const lines = [];
    let wake = () => {};
    const log = new RefusalLog((text) => {
      lines.push([Date.now(), text]);
      wake();
    });
    const next = (count) =>
      new Promise((resolve) => {
        wake = () => lines.length >= count && resolve();
        wake();
      });
    for (let i = 0; i < 50; i++) log.refuse(`refusing connection ${i}`);
    assert.deepEqual(lines.map(([, t]) => t), ['refusing connection 0']);
    await next(2);
    assert.equal(lines[1][1], 'refused 49 more connections in the last second');
    assert.ok(lines[1][0] - lines[0][0] >= 990, `the count came after ${lines[1][0] - lines[0][0]} ms`);
    log.refuse('refusing connection 50'); // within the second after the count
    assert.equal(lines.length, 2);
    await next(3);
    assert.equal(lines[2][1], 'refused 1 more connection in the last second');
    assert.ok(lines[2][0] - lines[1][0] >= 990);
    log.refuse('refusing connection 51');
    log.close(); // what is counted is said before the bridge ends
    assert.deepEqual(lines.slice(3).map(([, t]) => t), ['refused 1 more connection in the last second']);
  });
});
