-- Wireshark decoder of the collection protocol's messages (lirra-collect),
-- for the lirra dissector beside it: load both.
--
--   tshark -X lua_script:tools/wireshark/lirra.lua \
--          -X lua_script:tools/wireshark/collect.lua -r trace.pcap -V
--
-- It registers active-message types 20 (beacon) and 21 (reading) in the
-- dissector table "lirra.type"; an application's decoder is a file like
-- this one. Fields are little-endian, as the node stores them.

local loaded, existing = pcall(Dissector.get, "lirra.collect.beacon")
if loaded and existing then return end

local function type_table()
  local found, table = pcall(DissectorTable.get, "lirra.type")
  if found and table then return table end
  return DissectorTable.new("lirra.type", "lirra message type", ftypes.UINT8, base.DEC)
end

local AM_BEACON = 20
local AM_READING = 21
local NO_NODE = 0xFFFF
local NO_ROUTE = 0xFF

local function hops_text(hops)
  if hops == NO_ROUTE then return "no route" end
  return string.format("%d %s", hops, hops == 1 and "hop" or "hops")
end

local beacon = Proto("lirra.collect.beacon", "lirra collection beacon")
local b = beacon.fields
b.source = ProtoField.uint16("lirra.collect.beacon.source", "Source", base.DEC)
b.seqno = ProtoField.uint16("lirra.collect.beacon.seqno", "Sequence number", base.DEC)
b.parent = ProtoField.uint16("lirra.collect.beacon.parent", "Parent", base.DEC,
  { [NO_NODE] = "none" })
b.hops = ProtoField.uint8("lirra.collect.beacon.hops", "Hops", base.DEC, { [NO_ROUTE] = "no route" })

function beacon.dissector(tvb, pinfo, tree)
  if tvb:len() < 8 then return 0 end
  local item = tree:add(beacon, tvb(0, 8), "Beacon")
  item:add_le(b.source, tvb(0, 2))
  item:add_le(b.seqno, tvb(2, 2))
  item:add_le(b.parent, tvb(4, 2))
  item:add(b.hops, tvb(6, 1))
  local parent = tvb(4, 2):le_uint()
  pinfo.cols.info:append(string.format(": Beacon %d from %d, parent %s, %s",
    tvb(2, 2):le_uint(), tvb(0, 2):le_uint(),
    parent == NO_NODE and "none" or tostring(parent), hops_text(tvb(6, 1):uint())))
  return 8
end

local reading = Proto("lirra.collect.reading", "lirra collection reading")
local r = reading.fields
r.origin = ProtoField.uint16("lirra.collect.reading.origin", "Origin", base.DEC)
r.seqno = ProtoField.uint16("lirra.collect.reading.seqno", "Sequence number", base.DEC)
r.value = ProtoField.uint16("lirra.collect.reading.value", "Value", base.DEC)
r.hops = ProtoField.uint8("lirra.collect.reading.hops", "Hops", base.DEC)
r.born = ProtoField.uint32("lirra.collect.reading.born", "Generated at", base.DEC)
r.sender = ProtoField.uint16("lirra.collect.reading.sender", "Sender", base.DEC)

function reading.dissector(tvb, pinfo, tree)
  if tvb:len() < 16 then return 0 end
  local item = tree:add(reading, tvb(0, 16), "Reading")
  item:add_le(r.origin, tvb(0, 2))
  item:add_le(r.seqno, tvb(2, 2))
  item:add_le(r.value, tvb(4, 2))
  item:add(r.hops, tvb(6, 1))
  item:add_le(r.born, tvb(8, 4))
  item:add_le(r.sender, tvb(12, 2))
  pinfo.cols.info:append(string.format(": Reading %d of %d, value %d, sent by %d, %s",
    tvb(2, 2):le_uint(), tvb(0, 2):le_uint(), tvb(4, 2):le_uint(), tvb(12, 2):le_uint(),
    hops_text(tvb(6, 1):uint())))
  return 16
end

local types = type_table()
types:add(AM_BEACON, beacon)
types:add(AM_READING, reading)
