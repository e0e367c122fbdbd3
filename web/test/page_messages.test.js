import { test, describe } from 'node:test';
import assert from 'node:assert/strict';

import { MAX_MESSAGE_CHARS, commandBytes, readPageMessage } from '../lib/page_messages.js';
import * as wire from '../lib/wire.js';

describe('messages from a page', () => {
  test('every bad shape gets a reason and nothing to act on', () => {
    const cases = [
      ['null', /must be a JSON object/],
      ['5', /must be a JSON object/],
      ['1e400', /must be a JSON object/],
      ['"pause"', /must be a JSON object/],
      ['true', /must be a JSON object/],
      ['[]', /must be a JSON object/],
      ['[{"type":"pause"}]', /must be a JSON object/],
      ['', /must be JSON/],
      ['{"type":', /must be JSON/],
      ['NaN', /must be JSON/],
      ["{'type':'pause'}", /must be JSON/],
      ['['.repeat(2040) + ']'.repeat(2040), /must be a JSON object/],
      ['{}', /needs a type/],
      ['{"type":null}', /unknown message type null/],
      ['{"type":5}', /unknown message type 5/],
      ['{"type":["pause"]}', /unknown message type \["pause"\]/],
      ['{"type":"reboot"}', /unknown message type "reboot"/],
      [JSON.stringify({ type: 'x'.repeat(1000) }), /unknown message type "x{39}…$/],
      ['{"type":"PAUSE"}', /unknown message type/],
      ['{"type":"speed"}', /speed limit is a number/],
      ['{"type":"speed","limit":"2"}', /speed limit is a number/],
      ['{"type":"speed","limit":null}', /speed limit is a number/],
      ['{"type":"speed","limit":1e400}', /speed limit is a number/],
      ['{"type":"speed","limit":1e7}', /speed limit is a number/],
      ['{"type":"command","command":{"command":"on","node":1}}', /needs an id/],
      ['{"type":"command","id":"","command":{}}', /needs an id/],
      ['{"type":"command","id":1.5,"command":{}}', /needs an id/],
      ['{"type":"command","id":{"a":1},"command":{}}', /needs an id/],
      [JSON.stringify({ type: 'command', id: 'i'.repeat(65), command: {} }), /needs an id/],
      [' '.repeat(MAX_MESSAGE_CHARS + 1), /at most 4096 characters/],
    ];
    for (const [text, reason] of cases) {
      for (const data of [text, Buffer.from(text)]) {
        const got = readPageMessage(data, false);
        assert.equal(got.msg, undefined, text.slice(0, 60));
        assert.match(got.error, reason, text.slice(0, 60));
      }
    }
    assert.match(readPageMessage(Buffer.from('{"type":"pause"}'), true).error, /binary messages/);
  });

  test('good messages come out with what the bridge needs and nothing else', () => {
    const cases = [
      ['{"type":"pause","node":3}', { type: 'pause' }],
      ['{"type":"resume"}', { type: 'resume' }],
      ['{"type":"step"}', { type: 'step' }],
      ['{"type":"speed","limit":2.5}', { type: 'speed', limit: 2.5 }],
      ['{"type":"speed","limit":0}', { type: 'speed', limit: 0 }],
      ['{"type":"speed","limit":-3}', { type: 'speed', limit: 0 }], // none, as an empty box says
      ['{"type":"speed","limit":1e6}', { type: 'speed', limit: 1e6 }],
      ['{"type":"command","id":"7","command":{"command":"on","node":1}}', { type: 'command', id: '7', command: { command: 'on', node: 1 } }],
      ['{"type":"command","id":7,"command":null}', { type: 'command', id: 7, command: null }],
    ];
    for (const [text, msg] of cases) assert.deepEqual(readPageMessage(text), { msg }, text);
  });
});

describe('commands from a page', () => {
  const before = { countKnown: false, numNodes: 0 };
  const three = { countKnown: true, numNodes: 3 };

  test('every bad command is refused with its reason', () => {
    const cases = [
      [null, before, /must be an object/],
      [5, before, /must be an object/],
      ['on', before, /must be an object/],
      [[], before, /must be an object/],
      [{}, before, /node must be from 0 to 999/],
      [{ command: 'on' }, before, /node must be from 0 to 999/],
      [{ command: 'on', node: '1' }, before, /node must be from 0 to 999/],
      [{ command: 'on', node: null }, before, /node must be from 0 to 999/],
      [{ command: 'on', node: 1.5 }, before, /node must be from 0 to 999/],
      [{ command: 'on', node: -1 }, before, /node must be from 0 to 999/],
      [{ command: 'on', node: 1000 }, before, /node must be from 0 to 999/],
      [{ command: 'on', node: 1e300 }, before, /node must be from 0 to 999/],
      [{ command: 'on', node: 3 }, three, /the run has 3 nodes \(0 to 2\): there is no node 3/],
      [{ command: 'on', node: 0 }, { countKnown: true, numNodes: 0 }, /the run has no nodes/],
      [{ command: 'reboot', node: 1 }, before, /unknown command "reboot"/],
      [{ command: { a: 1 }, node: 1 }, before, /unknown command \{"a":1\}/],
      [{ node: 1 }, before, /unknown command undefined/],
      [{ command: 'radio', node: 1, val: 70000, src: 0 }, before, /val must be an integer from 0 to 65535/],
      [{ command: 'radio', node: 1, val: '9', src: 0 }, before, /val must be an integer/],
      [{ command: 'uart', node: 1, val: 9 }, before, /src must be an integer/],
      [{ command: 'uart', node: 1, val: 9, src: 1, addr: -1 }, before, /addr must be an integer/],
      [{ command: 'uart', node: 1, val: 9, src: 1, addr: 'all' }, before, /addr must be an integer/],
      [{ command: 'link', node: 1, to: 2, prob: 1.5 }, before, /probability must be from 0 to 1/],
      [{ command: 'link', node: 1, to: 2, prob: '0.5' }, before, /probability must be from 0 to 1/],
      [{ command: 'link', node: 1, to: 2 }, before, /probability must be from 0 to 1/],
      [{ command: 'link', node: 1, prob: 0.5 }, before, /receiving node must be from 0 to 999/],
      [{ command: 'link', node: 1, to: 3, prob: 0.5 }, three, /there is no node 3/],
      [{ command: 'adc', node: 1, port: 256, value: 1 }, before, /port must be an integer from 0 to 255/],
      [{ command: 'adc', node: 1, port: 1, value: 1e20 }, before, /value must be an integer from 0 to 65535/],
      [{ command: 'adc', node: 1, port: 1 }, before, /value must be an integer/],
    ];
    for (const [command, run, reason] of cases) {
      assert.throws(() => commandBytes(command, run), { name: 'RangeError', message: reason }, JSON.stringify(command));
    }
  });

  test('a good command is its bytes', () => {
    assert.deepEqual(commandBytes({ command: 'off', node: 2 }, three), wire.turnOffCommand(2));
    assert.deepEqual(
      commandBytes({ command: 'radio', node: 999, val: 9, src: 1 }, before),
      wire.radioMsgSendCommand(999, wire.intMsgKesMsg({ addr: wire.KES_BCAST_ADDR, val: 9, src: 1 })),
    );
  });
});
