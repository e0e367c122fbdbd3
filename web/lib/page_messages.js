// What a page may send the bridge, checked before anything acts on it. The
// page sends only well-formed messages, but whatever comes over its socket
// must cost the sender an error reply, never the bridge or the run.

import { MAX_NODES } from './run_state.js';
import * as wire from './wire.js';

// Far more than any message of the page (a command is under 200
// characters); a longer one is not parsed. The WebSocket itself takes
// frames of at most MAX_FRAME_BYTES and closes the connection on a larger
// one.
export const MAX_MESSAGE_CHARS = 4096;
export const MAX_FRAME_BYTES = 64 * 1024;
// Simulated seconds per wall-clock second. Far beyond what any run reaches;
// the pacing's arithmetic stays finite below it.
export const MAX_SPEED_LIMIT = 1e6;
const MAX_ID_CHARS = 64;

const isRecord = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);

// The type of a message as a reply may quote it.
function quoted(value) {
  const text = JSON.stringify(value) ?? String(value);
  return text.length > 40 ? `${text.slice(0, 40)}…` : text;
}

// A page's message: {msg} for one the bridge acts on ({type} for pause,
// resume and step, with `limit` for speed, with `id` and `command` for a
// command), {error} with the reason otherwise. `data` is the frame's text
// (a string or a Buffer of UTF-8).
export function readPageMessage(data, isBinary = false) {
  if (isBinary) return { error: 'binary messages are not understood: send a JSON object as text' };
  const text = String(data);
  if (text.length > MAX_MESSAGE_CHARS) return { error: `a message holds at most ${MAX_MESSAGE_CHARS} characters` };
  let msg;
  try {
    msg = JSON.parse(text);
  } catch {
    return { error: 'a message must be JSON' };
  }
  if (!isRecord(msg)) return { error: 'a message must be a JSON object' };
  switch (msg.type) {
    case 'pause':
    case 'resume':
    case 'step':
      return { msg: { type: msg.type } };
    case 'speed': {
      const { limit } = msg;
      if (typeof limit !== 'number' || !(limit <= MAX_SPEED_LIMIT)) {
        return { error: `a speed limit is a number up to ${MAX_SPEED_LIMIT} (0 or less: none)` };
      }
      return { msg: { type: 'speed', limit: limit > 0 ? limit : 0 } };
    }
    case 'command': {
      const { id } = msg;
      const idOk =
        (typeof id === 'string' && id.length > 0 && id.length <= MAX_ID_CHARS) || Number.isSafeInteger(id);
      if (!idOk) return { error: `a command needs an id: a string of 1 to ${MAX_ID_CHARS} characters or a whole number` };
      return { msg: { type: 'command', id, command: msg.command } };
    }
    case undefined:
      return { error: 'a message needs a type' };
    default:
      return { error: `unknown message type ${quoted(msg.type)}` };
  }
}

// A node the run has: below its count once the start-up event gave it,
// below the node limit before.
function checkNode(what, node, run) {
  if (!Number.isInteger(node) || node < 0 || node >= MAX_NODES) {
    throw new RangeError(`${what} must be from 0 to ${MAX_NODES - 1}`);
  }
  if (run.countKnown && node >= run.numNodes) {
    const n = run.numNodes;
    throw new RangeError(
      n === 0 ? 'the run has no nodes' : `the run has ${n} node${n === 1 ? '' : 's'} (0 to ${n - 1}): there is no node ${node}`,
    );
  }
}

// The bytes of a page's command for a run of which `run` tells whether its
// node count is known and what it is. Throws RangeError for a command that
// is not an object, of an unknown kind, with a value that does not fit its
// field or a node the run does not have.
export function commandBytes(c, run) {
  if (!isRecord(c)) throw new RangeError('a command must be an object');
  checkNode('node', c.node, run);
  const node = c.node;
  switch (c.command) {
    case 'on':
      return wire.turnOnCommand(node);
    case 'off':
      return wire.turnOffCommand(node);
    case 'radio':
    case 'uart': {
      const msg = wire.intMsgKesMsg({ addr: c.addr ?? wire.KES_BCAST_ADDR, val: c.val, src: c.src });
      return c.command === 'radio' ? wire.radioMsgSendCommand(node, msg) : wire.uartMsgSendCommand(node, msg);
    }
    case 'link':
      checkNode('receiving node', c.to, run);
      return wire.setLinkProbCommand(node, c.to, c.prob);
    case 'adc':
      return wire.setAdcPortValueCommand(node, c.port, c.value);
    default:
      throw new RangeError(`unknown command ${quoted(c.command)}`);
  }
}
