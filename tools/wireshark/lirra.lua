-- Wireshark dissector for lirra's packet traces (tools/lirra_pcap.py and the
-- client's record command): link type USER0 (147), one message a packet.
--
--   wireshark -X lua_script:tools/wireshark/lirra.lua trace.pcap
--   tshark -X lua_script:tools/wireshark/lirra.lua -r trace.pcap -V
--
-- Or copy this file into Wireshark's personal Lua plugins folder. Loaded a
-- second time (installed as a plugin and named with -X lua_script: too), it
-- leaves the first registration in place.
--
-- The message data is decoded by the active-message type through the
-- dissector table "lirra.type": this file registers the session protocol's
-- IntMsg (type 4); an application's own Lua file registers its types, e.g.
--
--   DissectorTable.get("lirra.type"):add(20, my_proto)
--
-- (collect.lua beside this file is one). A decoder gets the message's data
-- bytes (its length, at most 29), adds its tree and appends to the Info
-- column. Types without a decoder are shown as bytes. Plugins load in no
-- fixed order, so each file makes the table when it is the first to need it.

local loaded, existing = pcall(Dissector.get, "lirra")
if loaded and existing then return end

local function type_table()
  local found, table = pcall(DissectorTable.get, "lirra.type")
  if found and table then return table end
  return DissectorTable.new("lirra.type", "lirra message type", ftypes.UINT8, base.DEC)
end
local types = type_table()

local lirra = Proto("lirra", "lirra simulated message")

local kinds = {
  [1] = "radio message sent",
  [2] = "UART message sent",
  [7] = "radio message injected",
  [8] = "UART message injected",
}
local AM_INTMSG = 4
local BCAST_ADDR = 0xFFFF
local UART_ADDR = 0x7E

local f = lirra.fields
f.kind = ProtoField.uint8("lirra.kind", "Kind", base.DEC, kinds)
f.node = ProtoField.uint16("lirra.node", "Node", base.DEC)
f.addr = ProtoField.uint16("lirra.addr", "Address", base.HEX)
f.type = ProtoField.uint8("lirra.type", "Type", base.DEC)
f.group = ProtoField.uint8("lirra.group", "Group", base.HEX)
f.length = ProtoField.uint8("lirra.length", "Length", base.DEC)
f.data = ProtoField.bytes("lirra.data", "Data")
f.crc = ProtoField.uint16("lirra.crc", "CRC", base.HEX)
f.strength = ProtoField.uint16("lirra.strength", "Strength", base.DEC)
f.ack = ProtoField.uint8("lirra.ack", "Acknowledged", base.DEC)
f.time = ProtoField.uint16("lirra.time", "Time stamp", base.DEC)
f.send_security = ProtoField.uint8("lirra.sendSecurityMode", "Send security mode", base.DEC)
f.receive_security =
  ProtoField.uint8("lirra.receiveSecurityMode", "Receive security mode", base.DEC)

-- The session protocol's IntMsg: uint16 val, uint16 src.
local intmsg = Proto("lirra.intmsg", "lirra IntMsg")
intmsg.fields.val = ProtoField.uint16("lirra.intmsg.val", "Value", base.DEC)
intmsg.fields.src = ProtoField.uint16("lirra.intmsg.src", "Source", base.DEC)

function intmsg.dissector(tvb, pinfo, tree)
  if tvb:len() < 4 then return 0 end
  local item = tree:add(intmsg, tvb(0, 4), "IntMsg")
  item:add_le(intmsg.fields.val, tvb(0, 2))
  item:add_le(intmsg.fields.src, tvb(2, 2))
  pinfo.cols.info:append(string.format(": IntMsg value %d from %d", tvb(0, 2):le_uint(),
    tvb(2, 2):le_uint()))
  return 4
end
types:add(AM_INTMSG, intmsg)

local FRAME_HEADER = 4
local MSG_BYTES = 44
local DATA_LENGTH = 29

local function address_text(addr)
  if addr == BCAST_ADDR then return "broadcast" end
  if addr == UART_ADDR then return "UART" end
  return tostring(addr)
end

function lirra.dissector(tvb, pinfo, tree)
  if tvb:len() < FRAME_HEADER + MSG_BYTES then return 0 end
  pinfo.cols.protocol = "lirra"
  local root = tree:add(lirra, tvb(0, FRAME_HEADER + MSG_BYTES))
  local kind = tvb(0, 1):uint()
  local node = tvb(2, 2):uint()
  root:add(f.kind, tvb(0, 1))
  root:add(f.node, tvb(2, 2))

  -- The KES_Msg image: multi-byte fields little-endian.
  local m = tvb(FRAME_HEADER, MSG_BYTES)
  local addr = m(0, 2):le_uint()
  local msg_type = m(2, 1):uint()
  local length = m(4, 1):uint()
  local msg = root:add(m, "KES_Msg")
  msg:add_le(f.addr, m(0, 2)):append_text(" (" .. address_text(addr) .. ")")
  msg:add(f.type, m(2, 1))
  msg:add(f.group, m(3, 1))
  local length_item = msg:add(f.length, m(4, 1))
  local used = math.min(length, DATA_LENGTH)
  if length > DATA_LENGTH then length_item:add_expert_info(PI_MALFORMED, PI_WARN,
      "length beyond the 29 data bytes") end
  msg:add(f.data, m(5, used > 0 and used or DATA_LENGTH))
  msg:add_le(f.crc, m(34, 2))
  msg:add_le(f.strength, m(36, 2))
  msg:add(f.ack, m(38, 1))
  msg:add_le(f.time, m(40, 2))
  msg:add(f.send_security, m(42, 1))
  msg:add(f.receive_security, m(43, 1))

  pinfo.cols.info = string.format("%s by node %d to %s, type %d, %d bytes",
    kinds[kind] or ("kind " .. kind), node, address_text(addr), msg_type, length)
  local decoder = types:get_dissector(msg_type)
  if decoder and used > 0 then
    decoder:call(m(5, used):tvb(), pinfo, msg)
    pinfo.cols.protocol = "lirra" -- whatever the type's decoder set
  end
  return FRAME_HEADER + MSG_BYTES
end

local encaps = wtap_encaps or wtap
DissectorTable.get("wtap_encap"):add(encaps.USER0, lirra)
