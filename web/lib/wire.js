// The bytes of lirra's front-end protocol: a 14-byte big-endian header
// (type, node, 64-bit signed time in ticks, payload length) and a fixed
// little-endian payload record per message type. Everything that crosses the
// simulator's two ports is built or taken apart here.

export const COMMAND_PORT = 10584;
export const EVENT_PORT = 10585;
export const HEADER_LENGTH = 14;
export const TICKS_PER_SECOND = 4_000_000;
export const KES_MSG_LENGTH = 44;
export const DATA_LENGTH = 29;
export const DEBUG_MESSAGE_LENGTH = 512;
export const KES_BCAST_ADDR = 0xffff;
export const KES_UART_ADDR = 0x7e;
export const AM_INTMSG = 4;
export const INIT_EVENT_NODE = 0xffff;

export const AM_DEBUGMSGEVENT = 0;
export const AM_RADIOMSGSENTEVENT = 1;
export const AM_UARTMSGSENTEVENT = 2;
export const AM_ADCDATAREADYEVENT = 3;
export const AM_VANTRELINITEVENT = 4;
export const AM_TURNONMOTECOMMAND = 5;
export const AM_TURNOFFMOTECOMMAND = 6;
export const AM_RADIOMSGSENDCOMMAND = 7;
export const AM_UARTMSGSENDCOMMAND = 8;
export const AM_SETLINKPROBCOMMAND = 9;
export const AM_SETADCPORTVALUECOMMAND = 10;

// Payload bytes of each message type, as the simulator sends events and as a
// front end sends commands.
export const PAYLOAD_LENGTH = Object.freeze({
  [AM_DEBUGMSGEVENT]: DEBUG_MESSAGE_LENGTH,
  [AM_RADIOMSGSENTEVENT]: KES_MSG_LENGTH,
  [AM_UARTMSGSENTEVENT]: KES_MSG_LENGTH,
  [AM_ADCDATAREADYEVENT]: 4,
  [AM_VANTRELINITEVENT]: 4,
  [AM_TURNONMOTECOMMAND]: 0,
  [AM_TURNOFFMOTECOMMAND]: 0,
  [AM_RADIOMSGSENDCOMMAND]: KES_MSG_LENGTH,
  [AM_UARTMSGSENDCOMMAND]: KES_MSG_LENGTH,
  [AM_SETLINKPROBCOMMAND]: 8,
  [AM_SETADCPORTVALUECOMMAND]: 4,
});

const UINT16_MAX = 0xffff;
const UINT32_MAX = 0xffffffff;
const PROB_SCALE = 10000;

function checkUint(name, value, max) {
  if (!Number.isInteger(value) || value < 0 || value > max) {
    throw new RangeError(`${name} must be an integer from 0 to ${max}, got ${value}`);
  }
}

function toTime(time) {
  const t = typeof time === 'bigint' ? time : BigInt(Math.trunc(time));
  if (t < -(1n << 63n) || t >= 1n << 63n) throw new RangeError(`time ${time} does not fit 64 bits`);
  return t;
}

// The 14 header bytes. `time` may be a number or a BigInt; `payLoadLen`
// defaults to the length of `payload` when one is given to encodeMessage.
export function encodeHeader({ msgType, moteID, time = 0n, payLoadLen }) {
  checkUint('msgType', msgType, UINT16_MAX);
  checkUint('moteID', moteID, UINT16_MAX);
  checkUint('payLoadLen', payLoadLen, UINT16_MAX);
  const b = Buffer.alloc(HEADER_LENGTH);
  b.writeUInt16BE(msgType, 0);
  b.writeUInt16BE(moteID, 2);
  b.writeBigInt64BE(toTime(time), 4);
  b.writeUInt16BE(payLoadLen, 12);
  return b;
}

// Header fields from 14 bytes at `offset`; `time` is a BigInt so that no
// 64-bit value loses precision.
export function decodeHeader(buf, offset = 0) {
  if (buf.length - offset < HEADER_LENGTH) throw new RangeError('a header needs 14 bytes');
  return {
    msgType: buf.readUInt16BE(offset),
    moteID: buf.readUInt16BE(offset + 2),
    time: buf.readBigInt64BE(offset + 4),
    payLoadLen: buf.readUInt16BE(offset + 12),
  };
}

export function encodeMessage({ msgType, moteID, time = 0n }, payload = Buffer.alloc(0)) {
  return Buffer.concat([encodeHeader({ msgType, moteID, time, payLoadLen: payload.length }), payload]);
}

// The 44-byte message buffer image. `data` is a byte array of at most 29
// bytes, zero-filled to 29.
export function encodeKesMsg(msg = {}) {
  const {
    addr = 0,
    type = 0,
    group = 0,
    length = 0,
    data = [],
    crc = 0,
    strength = 0,
    ack = 0,
    time = 0,
    sendSecurityMode = 0,
    receiveSecurityMode = 0,
  } = msg;
  checkUint('addr', addr, UINT16_MAX);
  for (const [name, v] of Object.entries({ type, group, length, ack, sendSecurityMode, receiveSecurityMode })) {
    checkUint(name, v, 0xff);
  }
  for (const [name, v] of Object.entries({ crc, strength, time })) checkUint(name, v, UINT16_MAX);
  if (data.length > DATA_LENGTH) throw new RangeError(`data holds at most ${DATA_LENGTH} bytes`);
  const b = Buffer.alloc(KES_MSG_LENGTH);
  b.writeUInt16LE(addr, 0);
  b[2] = type;
  b[3] = group;
  b[4] = length;
  Buffer.from(data).copy(b, 5);
  b.writeUInt16LE(crc, 34);
  b.writeUInt16LE(strength, 36);
  b[38] = ack;
  b.writeUInt16LE(time, 40);
  b[42] = sendSecurityMode;
  b[43] = receiveSecurityMode;
  return b;
}

export function decodeKesMsg(buf, offset = 0) {
  if (buf.length - offset < KES_MSG_LENGTH) throw new RangeError('a message buffer needs 44 bytes');
  return {
    addr: buf.readUInt16LE(offset),
    type: buf[offset + 2],
    group: buf[offset + 3],
    length: buf[offset + 4],
    data: Buffer.from(buf.subarray(offset + 5, offset + 5 + DATA_LENGTH)),
    crc: buf.readUInt16LE(offset + 34),
    strength: buf.readUInt16LE(offset + 36),
    ack: buf[offset + 38],
    time: buf.readUInt16LE(offset + 40),
    sendSecurityMode: buf[offset + 42],
    receiveSecurityMode: buf[offset + 43],
  };
}

// The application's payload: {val, src}, 4 bytes at the start of `data`.
export function encodeIntMsg({ val, src }) {
  checkUint('val', val, UINT16_MAX);
  checkUint('src', src, UINT16_MAX);
  const b = Buffer.alloc(4);
  b.writeUInt16LE(val, 0);
  b.writeUInt16LE(src, 2);
  return b;
}

export function decodeIntMsg(data) {
  return { val: data.readUInt16LE(0), src: data.readUInt16LE(2) };
}

// A KES_Msg carrying one IntMsg, as the application sends it. The simulator
// sets `group` and `crc` itself when it injects a message.
export function intMsgKesMsg({ addr = KES_BCAST_ADDR, val, src }) {
  return encodeKesMsg({ addr, type: AM_INTMSG, length: 4, data: encodeIntMsg({ val, src }) });
}

// --- payload records ---

// The payload bytes of a message type from its record's fields, named as in
// the records: `debugMessage`; `message` (a KES_Msg's fields, or its 44-byte
// image); `port` and `data`; `numMotes`; `moteReceiver` and `scaledProb`;
// `port` and `value`. Types without a record have an empty payload.
export function encodePayload(msgType, fields = {}) {
  switch (msgType) {
    case AM_DEBUGMSGEVENT:
      return encodeDebugMessage(fields.debugMessage);
    case AM_RADIOMSGSENTEVENT:
    case AM_UARTMSGSENTEVENT:
    case AM_RADIOMSGSENDCOMMAND:
    case AM_UARTMSGSENDCOMMAND:
      return Buffer.isBuffer(fields.message) ? Buffer.from(fields.message) : encodeKesMsg(fields.message);
    case AM_ADCDATAREADYEVENT: {
      checkUint('port', fields.port, 0xff);
      checkUint('data', fields.data, UINT16_MAX);
      const b = Buffer.alloc(4);
      b[0] = fields.port;
      b.writeUInt16LE(fields.data, 2);
      return b;
    }
    case AM_VANTRELINITEVENT: {
      const b = Buffer.alloc(4);
      b.writeInt32LE(fields.numMotes, 0);
      return b;
    }
    case AM_SETLINKPROBCOMMAND: {
      checkUint('moteReceiver', fields.moteReceiver, UINT16_MAX);
      checkUint('scaledProb', fields.scaledProb, UINT32_MAX);
      const b = Buffer.alloc(8);
      b.writeUInt16LE(fields.moteReceiver, 0);
      b.writeUInt32LE(fields.scaledProb, 4);
      return b;
    }
    case AM_SETADCPORTVALUECOMMAND: {
      checkUint('port', fields.port, 0xff);
      checkUint('value', fields.value, UINT16_MAX);
      const b = Buffer.alloc(4);
      b[0] = fields.port;
      b.writeUInt16LE(fields.value, 2);
      return b;
    }
    default:
      return Buffer.alloc(0);
  }
}

// The record's fields from a payload, named as encodePayload takes them; null
// for a payload shorter than its record or a type without one. Padding
// bytes are ignored.
export function decodePayload(msgType, payload) {
  const need = PAYLOAD_LENGTH[msgType];
  if (need === undefined || payload.length < need) return null;
  switch (msgType) {
    case AM_DEBUGMSGEVENT:
      return { debugMessage: decodeDebugMessage(payload) };
    case AM_RADIOMSGSENTEVENT:
    case AM_UARTMSGSENTEVENT:
    case AM_RADIOMSGSENDCOMMAND:
    case AM_UARTMSGSENDCOMMAND:
      return { message: decodeKesMsg(payload) };
    case AM_ADCDATAREADYEVENT:
      return { port: payload[0], data: payload.readUInt16LE(2) };
    case AM_VANTRELINITEVENT:
      return { numMotes: payload.readInt32LE(0) };
    case AM_SETLINKPROBCOMMAND:
      return { moteReceiver: payload.readUInt16LE(0), scaledProb: payload.readUInt32LE(4) };
    case AM_SETADCPORTVALUECOMMAND:
      return { port: payload[0], value: payload.readUInt16LE(2) };
    default:
      return {};
  }
}

// The text of a debug-message payload: the bytes up to the first zero.
export function decodeDebugMessage(payload) {
  let end = payload.indexOf(0);
  if (end < 0) end = payload.length;
  return payload.toString('latin1', 0, end);
}

// A line longer than 511 characters is cut, as the simulator cuts it.
export function encodeDebugMessage(text) {
  const b = Buffer.alloc(DEBUG_MESSAGE_LENGTH);
  b.write(text.slice(0, DEBUG_MESSAGE_LENGTH - 1), 'latin1');
  return b;
}

export function encodeEvent(msgType, moteID, time, fields) {
  return encodeMessage({ msgType, moteID, time }, encodePayload(msgType, fields));
}

export function encodeInitEvent(numMotes) {
  return encodeEvent(AM_VANTRELINITEVENT, INIT_EVENT_NODE, 0n, { numMotes });
}

// --- commands, front end to simulator; a time of 0 means "now" ---

export function turnOnCommand(node, time = 0n) {
  return encodeMessage({ msgType: AM_TURNONMOTECOMMAND, moteID: node, time });
}

export function turnOffCommand(node, time = 0n) {
  return encodeMessage({ msgType: AM_TURNOFFMOTECOMMAND, moteID: node, time });
}

// `message` is a 44-byte image or the fields of a KES_Msg.
export function radioMsgSendCommand(node, message, time = 0n) {
  return encodeEvent(AM_RADIOMSGSENDCOMMAND, node, time, { message });
}

export function uartMsgSendCommand(node, message, time = 0n) {
  return encodeEvent(AM_UARTMSGSENDCOMMAND, node, time, { message });
}

// The link's bit error probability as the record carries it: scaled by
// 10000, so 0.25 travels as 2500.
export function scaleProbability(prob) {
  if (typeof prob !== 'number' || !(prob >= 0 && prob <= 1)) {
    throw new RangeError(`probability must be from 0 to 1, got ${prob}`);
  }
  return Math.round(prob * PROB_SCALE);
}

export function setLinkProbCommand(sender, receiver, prob, time = 0n) {
  return encodeEvent(AM_SETLINKPROBCOMMAND, sender, time, {
    moteReceiver: receiver,
    scaledProb: scaleProbability(prob),
  });
}

export function setAdcPortValueCommand(node, port, value, time = 0n) {
  return encodeEvent(AM_SETADCPORTVALUECOMMAND, node, time, { port, value });
}

// Collects whole messages from a byte stream that may arrive in pieces of any
// size: push() each chunk, and every complete message comes out as
// {header, payload}, the payload a copy of exactly payLoadLen bytes.
export class MessageReader {
  constructor() {
    this.pending = [];
    this.pendingLength = 0;
  }

  push(chunk) {
    this.pending.push(chunk);
    this.pendingLength += chunk.length;
    const out = [];
    if (this.pendingLength < HEADER_LENGTH) return out;
    let buf = this.pending.length === 1 ? this.pending[0] : Buffer.concat(this.pending, this.pendingLength);
    let offset = 0;
    while (buf.length - offset >= HEADER_LENGTH) {
      const header = decodeHeader(buf, offset);
      const end = offset + HEADER_LENGTH + header.payLoadLen;
      if (end > buf.length) break;
      out.push({ header, payload: Buffer.from(buf.subarray(offset + HEADER_LENGTH, end)) });
      offset = end;
    }
    buf = buf.subarray(offset);
    this.pending = buf.length ? [buf] : [];
    this.pendingLength = buf.length;
    return out;
  }

  // Bytes of a message begun but not yet complete.
  get buffered() {
    return this.pendingLength;
  }
}
