import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';

import * as wire from '../lib/wire.js';

const examples = JSON.parse(
  readFileSync(new URL('../../tests/data/wire_examples.json', import.meta.url), 'utf8'),
);

// A KES_Msg as the shared table writes it: `data` as hex of up to 29 bytes.
function tableMessage(m) {
  return { ...m, data: Buffer.concat([Buffer.from(m.data, 'hex'), Buffer.alloc(29)]).subarray(0, 29) };
}

function tableFields(fields) {
  return fields.message ? { ...fields, message: tableMessage(fields.message) } : fields;
}

describe('shared byte examples', () => {
  test('every type code has the payload length of the table', () => {
    for (const t of examples.types) {
      assert.equal(wire[t.name], t.code, t.name);
      assert.equal(wire.PAYLOAD_LENGTH[t.code], t.payload_length, t.name);
    }
  });

  test('time fields', () => {
    for (const { ticks, hex } of examples.times) {
      const header = wire.encodeHeader({ msgType: 0, moteID: 0, time: BigInt(ticks), payLoadLen: 0 });
      assert.equal(header.subarray(4, 12).toString('hex'), hex, `encode ${ticks}`);
      assert.equal(wire.decodeHeader(header).time, BigInt(ticks), `decode ${ticks}`);
    }
  });

  for (const ex of examples.messages) {
    test(ex.name, () => {
      const bytes = Buffer.from(ex.hex, 'hex');
      const [got, ...rest] = new wire.MessageReader().push(bytes);
      assert.deepEqual(rest, []);
      assert.deepEqual({ ...got.header, time: Number(got.header.time) }, ex.header);
      if (ex.record) {
        assert.deepEqual(wire.decodePayload(ex.header.msgType, got.payload), tableFields(ex.fields));
      }
      if (!ex.decode_only) {
        const payload = ex.record ? wire.encodePayload(ex.header.msgType, tableFields(ex.fields)) : Buffer.alloc(0);
        const encoded = wire.encodeMessage({ ...ex.header, time: BigInt(ex.header.time) }, payload);
        assert.equal(encoded.toString('hex'), ex.hex);
      }
    });
  }
});

describe('command builders', () => {
  // Each builder against the table entry whose bytes it must produce.
  const byName = Object.fromEntries(examples.messages.map((m) => [m.name, m.hex]));
  const cases = [
    ['turn on node 5 now', () => wire.turnOnCommand(5)],
    ['turn off node 5 at 10 s', () => wire.turnOffCommand(5, 40_000_000)],
    ['link 3 to 7 at probability 0.25', () => wire.setLinkProbCommand(3, 7, 0.25)],
    ['ADC port 1 of node 4 set to 512', () => wire.setAdcPortValueCommand(4, 1, 512)],
    [
      'radio message for node 2',
      () => wire.radioMsgSendCommand(2, { addr: 2, type: 4, group: 125, length: 4, data: [5, 0, 3, 0] }),
    ],
    [
      'UART message for node 1',
      () =>
        wire.uartMsgSendCommand(
          1,
          { addr: 126, type: 4, group: 17, length: 4, data: [5, 0, 3, 0], strength: 515, sendSecurityMode: 1, receiveSecurityMode: 2 },
          4_000_000,
        ),
    ],
    ['start-up event for 10 nodes', () => wire.encodeInitEvent(10)],
  ];
  for (const [name, build] of cases) {
    test(name, () => assert.equal(build().toString('hex'), byName[name]));
  }

  test('an injected IntMsg carries val and src little-endian at the start of data', () => {
    const msg = wire.decodeKesMsg(wire.intMsgKesMsg({ addr: 0xffff, val: 0x0102, src: 7 }));
    assert.equal(msg.addr, 0xffff);
    assert.equal(msg.type, wire.AM_INTMSG);
    assert.equal(msg.length, 4);
    assert.deepEqual(wire.decodeIntMsg(msg.data), { val: 0x0102, src: 7 });
  });

  test('probabilities scale by 10000 and refuse values outside 0 to 1', () => {
    assert.equal(wire.scaleProbability(1), 10000);
    assert.equal(wire.scaleProbability(0.29), 2900); // 0.29 * 10000 is 2899.99...
    for (const bad of [-0.1, 1.5, NaN, '0.5']) assert.throws(() => wire.scaleProbability(bad), RangeError);
  });

  test('fields that do not fit their width are refused, not wrapped', () => {
    assert.throws(() => wire.turnOnCommand(65536), RangeError);
    assert.throws(() => wire.turnOnCommand(-1), RangeError);
    assert.throws(() => wire.setAdcPortValueCommand(1, 256, 0), RangeError);
    assert.throws(() => wire.setAdcPortValueCommand(1, 0, 70000), RangeError);
    assert.throws(() => wire.encodeKesMsg({ data: new Array(30).fill(0) }), RangeError);
  });
});

describe('debug lines', () => {
  test('a line longer than 511 characters is cut to 511 and stays terminated', () => {
    const payload = wire.encodeDebugMessage('x'.repeat(600));
    assert.equal(payload.length, 512);
    assert.equal(payload[511], 0);
    assert.equal(wire.decodeDebugMessage(payload), 'x'.repeat(511));
  });

  test('a payload without a terminator decodes to all its bytes', () => {
    assert.equal(wire.decodeDebugMessage(Buffer.from('abc')), 'abc');
  });
});

describe('MessageReader', () => {
  const stream = Buffer.concat(examples.messages.map((m) => Buffer.from(m.hex, 'hex')));

  function readInChunks(size) {
    const reader = new wire.MessageReader();
    const out = [];
    for (let i = 0; i < stream.length; i += size) out.push(...reader.push(stream.subarray(i, i + size)));
    return { out, reader };
  }

  test('split reads of every size give the same messages as one read', () => {
    const whole = new wire.MessageReader().push(stream);
    assert.equal(whole.length, examples.messages.length);
    for (const size of [1, 2, 13, 14, 15, 527, 1000]) {
      const { out, reader } = readInChunks(size);
      assert.deepEqual(out, whole, `chunks of ${size}`);
      assert.equal(reader.buffered, 0);
    }
  });

  test('a message cut short stays buffered until its last byte', () => {
    const reader = new wire.MessageReader();
    const msg = wire.setLinkProbCommand(3, 7, 0.25);
    assert.deepEqual(reader.push(msg.subarray(0, msg.length - 1)), []);
    assert.equal(reader.buffered, msg.length - 1);
    const [got] = reader.push(msg.subarray(msg.length - 1));
    assert.equal(got.header.msgType, wire.AM_SETLINKPROBCOMMAND);
    assert.deepEqual(wire.decodePayload(got.header.msgType, got.payload), { moteReceiver: 7, scaledProb: 2500 });
  });

  test('a payload shorter than its record decodes to no fields', () => {
    assert.equal(wire.decodePayload(wire.AM_SETLINKPROBCOMMAND, Buffer.alloc(4)), null);
    assert.equal(wire.decodePayload(wire.AM_DEBUGMSGEVENT, Buffer.alloc(100)), null);
    assert.equal(wire.decodePayload(42, Buffer.alloc(0)), null);
  });
});
