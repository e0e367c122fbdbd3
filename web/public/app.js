// The page: draws the nodes on one canvas from the bridge's aggregated
// state, redrawing at most once per display frame and only after a change,
// and sends the user's commands back over the same WebSocket.

const TICKS_PER_SECOND = 4_000_000;
const NODE_ON = 1;
const NODE_OFF = 2;
const LED_RED = 1;
const LED_GREEN = 2;
const LED_YELLOW = 4;
const FLASH_MS = 300;
const MAX_DRAWN_LINKS = 50000;
const LOG_SHOWN = 400;
const SENT_SHOWN = 300;
const AM_INTMSG = 4;
const DATA_LENGTH = 29;
const KES_BCAST_ADDR = 0xffff;
const KES_UART_ADDR = 0x7e;
const SENT_UART = 2;
const MAX_ZOOM = 40;
const CHART_EVERY_MS = 500;
const LOG_EVERY_MS = 250;
// A packet's arrows fade out over this long; at most MAX_ARROWS are drawn at
// once, the oldest giving way.
const ARROW_MS = 900;
const MAX_ARROWS = 3000;
const ARROW_SHADES = 4;
const SENT_RADIO = 1;
// A link carries a packet to its receiver in the picture of a broadcast when
// it loses fewer bits than this; one near 0.5 carries noise.
const HEARD_BELOW = 0.5;

const $ = (id) => document.getElementById(id);
const canvas = $('nodes');
const ctx = canvas.getContext('2d');

const view = {
  pageId: 0,
  numNodes: 0,
  power: new Uint8Array(1000),
  leds: new Uint8Array(1000),
  counter: new Int32Array(1000).fill(-1),
  sent: new Uint32Array(1000),
  started: new Float64Array(1000).fill(-1),
  flashUntil: new Float64Array(1000),
  parent: new Int16Array(1000).fill(-1),
  // The statistics' parts as the bridge keeps them (see nodeStat): ticks of
  // closed intervals and the start of the one under way, -1 for none.
  acked: new Uint32Array(1000),
  starts: new Uint32Array(1000),
  onTicks: new Float64Array(1000),
  onSince: new Float64Array(1000).fill(-1),
  ledTicks: new Float64Array(3000), // node * 3 + LED: red, green, yellow
  ledSince: new Float64Array(3000).fill(-1),
  colourBy: 'none',
  positions: [],
  extent: [1, 1], // the width and height the positions span
  neighbours: null, // per node, the nodes its links reach; null: to be worked out
  layoutKind: 'grid',
  gridKey: '',
  links: [],
  time: 0,
  session: 0,
  application: 'unknown', // the bridge's word: 'session' (the session protocol), 'other' or 'unknown'
  status: null,
  runId: 0,
  log: [],
  quietLog: [], // the clock set-up lines, kept apart by the bridge
  logLines: 2000,
  logSkipped: 0,
  sentList: [],
  sentSkipped: 0,
  packetsFirst: 0,
  packets: [],
  counterSeries: [],
  selected: 0,
  paused: false,
  // Zoom and pan of the picture: screen = base * zoom + (panX, panY).
  zoom: 1,
  panX: 0,
  panY: 0,
};

// Frame times of the last draws, for the reading in the bar and for tests.
const frameTimes = [];
// nodeXY(n): where node n's disc is drawn, in CSS pixels of the canvas.
window.lirraPage = {
  view,
  frameTimes,
  draws: 0,
  geometry: () => geometry,
  nodeXY: (n) => [nodeX(n), nodeY(n)],
  packetChartData: () => packetChart?.data,
  arrows: () => liveArrows(),
};

// --- connection to the bridge ---

let ws = null;
let commandSeq = 0;
const outputs = new Map(); // command id -> its form's <output>

function connect() {
  ws = new WebSocket(`ws://${location.host}/ws`);
  ws.onopen = () => setBadge($('page-status'), 'bridge: connected', 'good');
  ws.onclose = () => {
    setBadge($('page-status'), 'bridge: lost — reconnecting', 'bad');
    setBadge($('sim-status'), 'simulator: unknown (no bridge)', 'bad');
    setTimeout(connect, 1000);
  };
  ws.onmessage = (e) => onMessage(JSON.parse(e.data));
}

function sendToBridge(msg) {
  if (ws && ws.readyState === WebSocket.OPEN) {
    ws.send(JSON.stringify(msg));
    return true;
  }
  return false;
}

function onMessage(msg) {
  switch (msg.type) {
    case 'hello':
      view.pageId = msg.pageId;
      view.logLines = msg.logLines;
      applySnapshot(msg.snapshot);
      applyLayout(msg.layout);
      showStatus(msg.status);
      showRates(msg.rates);
      break;
    case 'status':
      showStatus(msg.status);
      showRates(msg.rates);
      break;
    case 'update':
      applyDelta(msg.delta);
      showRates(msg.rates);
      break;
    case 'layout':
      applyLayout(msg.layout);
      break;
    case 'link': {
      const { from, to, prob } = msg.link;
      const found = view.links.find((l) => l.from === from && l.to === to);
      if (found) found.prob = prob;
      else view.links.push(msg.link);
      view.neighbours = null;
      linksVersion++;
      requestDraw();
      break;
    }
    case 'sent':
      report(msg.id, 'sent, waiting for the simulator…', '');
      break;
    case 'ack':
      if (msg.pageId === view.pageId) report(msg.id, `acknowledged at ${timeText(msg.time)}`, 'ok');
      break;
    case 'failed':
      if (msg.pageId === view.pageId) report(msg.id, `failed: ${msg.reason}`, 'failed');
      break;
    default:
      break;
  }
}

function report(id, text, cls) {
  const out = outputs.get(id);
  if (!out) return;
  out.textContent = text;
  out.className = cls;
  out.dataset.state = cls || 'sent';
}

function applySnapshot(s) {
  if (s.runId !== view.runId) {
    // A new run: what the forms said about the last one no longer holds.
    for (const out of document.querySelectorAll('form.control output')) {
      out.textContent = '';
      out.className = '';
      delete out.dataset.state;
    }
    outputs.clear();
    view.runId = s.runId;
  }
  view.power.fill(0);
  view.leds.fill(0);
  view.counter.fill(-1);
  view.sent.fill(0);
  view.started.fill(-1);
  view.flashUntil.fill(0);
  view.parent.fill(-1);
  view.acked.fill(0);
  view.starts.fill(0);
  view.onTicks.fill(0);
  view.onSince.fill(-1);
  view.ledTicks.fill(0);
  view.ledSince.fill(-1);
  arrows.count = 0;
  setNodeCount(s.numNodes, s.countKnown);
  for (const r of s.nodes) setNode(r, false);
  view.time = s.time;
  view.session = s.session;
  showApplication(s.application);
  view.log = s.log;
  view.quietLog = s.quietLog;
  view.logSkipped = 0;
  view.sentList = s.sentList;
  view.sentSkipped = 0;
  sentDirty = true;
  view.packetsFirst = s.packets.first;
  view.packets = s.packets.counts;
  view.counterSeries = s.counter;
  logDirty = chartsDirty = true;
  showTime();
  requestDraw();
}

function setNode([n, power, leds, counter, sent, started, parent, stats], flash) {
  view.parent[n] = parent;
  view.acked[n] = stats[0];
  view.starts[n] = stats[1];
  view.onTicks[n] = stats[2];
  view.onSince[n] = stats[3];
  for (let k = 0; k < 3; k++) {
    view.ledTicks[3 * n + k] = stats[4 + k];
    view.ledSince[3 * n + k] = stats[7 + k];
  }
  view.started[n] = started;
  if (flash && sent !== view.sent[n]) view.flashUntil[n] = performance.now() + FLASH_MS;
  view.power[n] = power;
  view.leds[n] = leds;
  view.counter[n] = counter;
  view.sent[n] = sent;
}

// The forms accept the nodes the run has, once its count is known.
function setNodeCount(n, known) {
  view.numNodes = n;
  view.countKnown = known;
  const max = String(known ? Math.max(0, n - 1) : 999);
  for (const input of document.querySelectorAll('form.control input[name=node], form.control input[name=to]')) {
    input.max = max;
  }
}

function applyDelta(d) {
  if (d.numNodes !== view.numNodes || d.countKnown !== view.countKnown) setNodeCount(d.numNodes, d.countKnown);
  for (const r of d.nodes) setNode(r, true);
  const timeMoved = d.time !== view.time;
  if (timeMoved) chartsDirty = true; // both charts run up to now
  view.time = d.time;
  view.session = d.session;
  showApplication(d.application);
  if (d.log.length || d.logSkipped) {
    view.log.push(...d.log);
    if (view.log.length > view.logLines) view.log.splice(0, view.log.length - view.logLines);
    view.logSkipped += d.logSkipped;
    logDirty = true;
  }
  if (d.quietLog.length) {
    view.quietLog.push(...d.quietLog);
    if (view.quietLog.length > view.logLines) view.quietLog.splice(0, view.quietLog.length - view.logLines);
    if ($('log-clock').checked) logDirty = true;
  }
  if (d.sentList.length || d.sentSkipped) {
    view.sentList.push(...d.sentList);
    if (view.sentList.length > view.logLines) view.sentList.splice(0, view.sentList.length - view.logLines);
    view.sentSkipped += d.sentSkipped;
    sentDirty = true;
    addArrows(d.sentList);
  }
  if (d.packets) {
    if (d.packets.first !== view.packetsFirst) view.packets = [];
    view.packetsFirst = d.packets.first;
    view.packets.length = Math.min(view.packets.length, d.packets.from);
    view.packets.push(...d.packets.counts);
    chartsDirty = true;
  }
  if (d.counter.length) {
    view.counterSeries.push(...d.counter);
    if (view.counterSeries.length > 2000) view.counterSeries.splice(0, view.counterSeries.length - 2000);
    chartsDirty = true;
  }
  showTime();
  // Times on grow with the clock, not only with a node's events.
  if (d.nodes.length || arrows.count || (timeMoved && GROWS_WITH_TIME.has(view.colourBy))) requestDraw();
  else if (timeMoved) showDetails();
}

function applyLayout(layout) {
  view.layoutKind = layout.kind;
  view.positions = layout.positions;
  view.extent = layout.kind === 'positions' ? [layout.width, layout.height] : [1, 1];
  view.gridKey = '';
  view.links = layout.links;
  view.neighbours = null;
  linksVersion++;
  const hidden = layout.totalLinks - layout.links.length;
  let text = `${view.numNodes} nodes` + (hidden > 0 ? `, ${layout.totalLinks} links (too many to draw)` : '');
  if (layout.unplaced > 0) {
    const first = view.positions.length - layout.unplaced;
    const which = layout.unplaced === 1 ? `node ${first} has` : `nodes ${first} to ${view.positions.length - 1} have`;
    text += `; ${which} no position: in a grid below`;
  }
  $('node-count').textContent = text;
  requestDraw();
}

// --- packets travelling: an arrow from the sender to each node it reached ---

// A ring of the arrows under way: sender, receiver and when it was sent, in
// page time.
const arrows = {
  from: new Int16Array(MAX_ARROWS),
  to: new Int16Array(MAX_ARROWS),
  at: new Float64Array(MAX_ARROWS),
  next: 0,
  count: 0,
};

function pushArrow(from, to, at) {
  arrows.from[arrows.next] = from;
  arrows.to[arrows.next] = to;
  arrows.at[arrows.next] = at;
  arrows.next = (arrows.next + 1) % MAX_ARROWS;
  if (arrows.count < MAX_ARROWS) arrows.count++;
}

// Who a packet reached, as far as the page can tell: the events say who sent
// what to which address, not who decoded it. A unicast goes to its address;
// a broadcast to the nodes the sender's links reach. In a run without links
// (one radio cell, where every node hears every other) a broadcast is the
// sender's ring alone.
function neighboursOf(n) {
  if (!view.neighbours) {
    view.neighbours = Array.from({ length: view.numNodes }, () => []);
    for (const { from, to, prob } of view.links) {
      if (from < view.numNodes && to < view.numNodes && prob < HEARD_BELOW) view.neighbours[from].push(to);
    }
  }
  return view.neighbours[n] ?? [];
}

function addArrows(sentList) {
  const now = performance.now();
  for (const p of sentList) {
    const [, , kind, from, addr] = p;
    if (kind !== SENT_RADIO || from >= view.numNodes) continue;
    if (addr !== KES_BCAST_ADDR) {
      if (addr < view.numNodes && addr !== from) pushArrow(from, addr, now);
    } else {
      for (const to of neighboursOf(from)) pushArrow(from, to, now);
    }
  }
}

// The arrows still shown, oldest first, as [from, to] (for tests).
function liveArrows() {
  const now = performance.now();
  const out = [];
  for (let k = arrows.count; k > 0; k--) {
    const i = (arrows.next - k + MAX_ARROWS) % MAX_ARROWS;
    if (now - arrows.at[i] < ARROW_MS) out.push([arrows.from[i], arrows.to[i]]);
  }
  return out;
}

// Each shade of age is one path, so that a flood of thousands of arrows is
// a handful of strokes. Returns whether any arrow is still under way.
function drawArrows(n, radius, now) {
  let live = false;
  const head = Math.max(3, Math.min(8, radius * 0.6));
  for (let shade = 0; shade < ARROW_SHADES; shade++) {
    ctx.beginPath();
    let any = false;
    for (let k = arrows.count; k > 0; k--) {
      const i = (arrows.next - k + MAX_ARROWS) % MAX_ARROWS;
      const age = (now - arrows.at[i]) / ARROW_MS;
      if (age >= 1 || Math.min(ARROW_SHADES - 1, Math.floor(age * ARROW_SHADES)) !== shade) continue;
      const a = arrows.from[i];
      const b = arrows.to[i];
      if (a >= n || b >= n) continue;
      any = true;
      const ax = nodeX(a);
      const ay = nodeY(a);
      const bx = nodeX(b);
      const by = nodeY(b);
      const dx = bx - ax;
      const dy = by - ay;
      const len = Math.hypot(dx, dy);
      if (len <= 2 * radius) continue;
      const ux = dx / len;
      const uy = dy / len;
      const sx = ax + ux * radius;
      const sy = ay + uy * radius;
      const ex = bx - ux * (radius + 1);
      const ey = by - uy * (radius + 1);
      ctx.moveTo(sx, sy);
      ctx.lineTo(ex, ey);
      ctx.moveTo(ex - ux * head - uy * head * 0.5, ey - uy * head + ux * head * 0.5);
      ctx.lineTo(ex, ey);
      ctx.lineTo(ex - ux * head + uy * head * 0.5, ey - uy * head - ux * head * 0.5);
    }
    if (!any) continue;
    live = true;
    ctx.strokeStyle = `rgba(255, 255, 255, ${(0.85 * (ARROW_SHADES - shade)) / ARROW_SHADES})`;
    ctx.lineWidth = 1;
    ctx.stroke();
  }
  // Arrows past their time leave the ring from its oldest end.
  while (arrows.count > 0) {
    const i = (arrows.next - arrows.count + MAX_ARROWS) % MAX_ARROWS;
    if (now - arrows.at[i] < ARROW_MS) break;
    arrows.count--;
  }
  return live;
}

// The session protocol's tree: a line from each node to the node it joined
// the session through.
function drawTree(n, radius) {
  ctx.beginPath();
  let any = false;
  const head = Math.max(3, Math.min(7, radius * 0.5));
  for (let i = 0; i < n; i++) {
    const p = view.parent[i];
    if (p < 0 || p >= n) continue;
    const ax = nodeX(i);
    const ay = nodeY(i);
    const bx = nodeX(p);
    const by = nodeY(p);
    const len = Math.hypot(bx - ax, by - ay);
    if (len <= 2 * radius) continue;
    const ux = (bx - ax) / len;
    const uy = (by - ay) / len;
    const ex = bx - ux * (radius + 1);
    const ey = by - uy * (radius + 1);
    ctx.moveTo(ax + ux * radius, ay + uy * radius);
    ctx.lineTo(ex, ey);
    ctx.lineTo(ex - ux * head - uy * head * 0.6, ey - uy * head + ux * head * 0.6);
    ctx.moveTo(ex, ey);
    ctx.lineTo(ex - ux * head + uy * head * 0.6, ey - uy * head - ux * head * 0.6);
    any = true;
  }
  if (!any) return;
  ctx.strokeStyle = TREE_COLOUR;
  ctx.lineWidth = 2;
  ctx.stroke();
}
const TREE_COLOUR = '#ff9f43';

// The session protocol's readings (its session, the responder counts, an
// IntMsg's value and source) show only for its runs: style.css hides them by
// the body's data-application.
function showApplication(application) {
  if (application === view.application) return;
  view.application = application;
  document.body.dataset.application = application;
  if (view.colourBy === 'responders' && application === 'other') setColourBy('none');
  sentDirty = chartsDirty = true;
  requestDraw();
}
const isSession = () => view.application === 'session';

// --- the time bar ---

function timeText(ticks) {
  const ms = Math.floor(ticks / 4000);
  const s = Math.floor(ms / 1000);
  const m = Math.floor(s / 60);
  const h = Math.floor(m / 60);
  const pad = (v, w) => String(v).padStart(w, '0');
  return `${h}:${pad(m % 60, 2)}:${pad(s % 60, 2)}.${pad(ms % 1000, 3)}`;
}

function showTime() {
  $('session').textContent = view.session ? String(view.session) : '–';
  $('sim-time').textContent = timeText(view.time);
  $('sim-time').dataset.ticks = String(view.time);
}

// No rates (null) while no run is connected: a finished run has no speed.
function showRates(r) {
  $('sim-speed').textContent = !r ? '–' : view.paused ? '0' : formatRate(r.simSpeed);
  $('event-rate').textContent = !r ? '–' : formatRate(r.eventsPerSecond);
}

function formatRate(v) {
  if (v >= 100) return Math.round(v).toLocaleString('en');
  if (v >= 1) return v.toFixed(1);
  return v.toFixed(2);
}

// The badge keeps its width whatever it says, so the bar never reflows; its
// title holds the whole text.
function setBadge(el, text, cls, title = text) {
  el.textContent = text;
  el.title = title;
  el.className = `badge ${cls}`;
}

const ENDED_HOW = { 'time limit': 'time limit', closed: 'simulator closed' };
const ENDED_WHY = { 'time limit': 'the run reached its time limit', closed: 'the simulator closed the connection' };

function showStatus(st) {
  view.status = st;
  const ports = `the simulator's command and event ports: ${st.address}`;
  const el = $('sim-status');
  if (st.connected) setBadge(el, 'simulator: connected', 'good', ports);
  else if (st.refused) setBadge(el, `simulator: REFUSED — ${st.refused}`, 'bad', `${ports}\n${st.error}; retrying`);
  else if (st.lost) {
    setBadge(el, `simulator: connection LOST — ${st.error}`, 'bad', `${ports}\nconnection lost: ${st.error}; retrying`);
  } else if (st.ended) {
    const at = `run ended at ${timeText(st.ended.time)}`;
    const why = ENDED_WHY[st.ended.how] ?? st.ended.how;
    setBadge(el, `${at} (${ENDED_HOW[st.ended.how] ?? st.ended.how})`, 'ended', `${at}: ${why}\nwaiting for the next run on ${st.address}`);
  } else {
    setBadge(el, `simulator: waiting for lirra (attempt ${st.attempts})`, 'warn', `${ports}\n${st.error || 'not there yet'}; retrying`);
  }
  el.dataset.state = st.connected ? 'connected' : st.refused ? 'refused' : st.lost ? 'lost' : st.ended ? 'ended' : 'waiting';
  // The limit in force is the bridge's, whoever set it; only a value being
  // typed and not yet entered is left alone.
  if (!limitTyped) $('speed-limit').value = st.speedLimit > 0 ? String(st.speedLimit) : '';
  view.paused = st.paused;
  $('pause').textContent = st.paused ? 'Resume' : 'Pause';
  $('step').disabled = !st.paused;
  if (st.paused) setBadge($('page-status'), 'bridge: run PAUSED', 'warn', 'bridge: connected; the run is paused');
  else if (ws?.readyState === WebSocket.OPEN) setBadge($('page-status'), 'bridge: connected', 'good');
}

$('pause').onclick = () => sendToBridge({ type: view.paused ? 'resume' : 'pause' });
$('step').onclick = () => sendToBridge({ type: 'step' });
let limitTyped = false;
$('speed-limit').oninput = () => (limitTyped = true);
$('speed-limit').onchange = (e) => {
  limitTyped = false;
  sendToBridge({ type: 'speed', limit: Number(e.target.value) || 0 });
};

// --- drawing ---

let drawPending = false;
function requestDraw() {
  if (!drawPending) {
    drawPending = true;
    requestAnimationFrame(draw);
  }
}

// How positions map to the canvas: x = ox + position[0] * sx, and the same
// for y; zoom and pan are folded in.
let geometry = { radius: 10, sx: 1, sy: 1, ox: 0, oy: 0 };
const nodeX = (i) => geometry.ox + view.positions[i][0] * geometry.sx;
const nodeY = (i) => geometry.oy + view.positions[i][1] * geometry.sy;

// A grid shaped like the canvas: as many columns as make the cells square,
// so that the nodes use the whole width, not a centred square.
function fitGrid(n, w, h) {
  const key = `${n}:${w}:${h}`;
  if (view.gridKey === key) return;
  view.gridKey = key;
  const cols = Math.max(1, Math.min(n, Math.ceil(Math.sqrt((n * w) / Math.max(h, 1)))));
  const rows = Math.max(1, Math.ceil(n / cols));
  view.positions = [];
  for (let i = 0; i < n; i++) view.positions.push([((i % cols) + 0.5) / cols, (Math.floor(i / cols) + 0.5) / rows]);
  view.gridCells = [cols, rows];
}

// The base picture fills the canvas; zoom and pan then apply to it.
function computeGeometry(n, w, h) {
  let cell;
  if (view.layoutKind === 'positions') {
    positionsGeometry(n, w, h);
    return;
  }
  if (view.layoutKind === 'grid') {
    fitGrid(n, w, h);
    const [cols, rows] = view.gridCells;
    cell = Math.min(w / cols, h / rows);
  } else {
    cell = Math.sqrt((w * h) / Math.max(n, 1)) * 0.7;
  }
  const base = Math.max(3, Math.min(28, cell * 0.36));
  // A margin keeps the discs, their send ring and the selection ring of the
  // outermost nodes inside the canvas.
  const m = base + 8;
  const sx = Math.max(1, w - 2 * m);
  const sy = Math.max(1, h - 2 * m);
  const z = view.zoom;
  geometry = { radius: base * z, sx: sx * z, sy: sy * z, ox: m * z + view.panX, oy: m * z + view.panY };
}

// Nodes where they stand: one scale for both axes, so that distances keep
// their proportions, the picture centred in the canvas.
function positionsGeometry(n, w, h) {
  const [ew, eh] = view.extent;
  const fit = (m) => Math.min((w - 2 * m) / Math.max(ew, 1e-9), (h - 2 * m) / Math.max(eh, 1e-9));
  // The disc size follows the room each node has: the area per node, or
  // along a line of nodes its length per node.
  const roomOf = (scale) => scale * Math.max(Math.sqrt((ew * eh) / Math.max(n, 1)), Math.max(ew, eh) / Math.max(n, 1));
  let base = Math.max(3, Math.min(28, roomOf(fit(36)) * 0.3));
  const m = base + 8;
  const scale = Math.max(1e-9, fit(m));
  base = Math.max(3, Math.min(28, roomOf(scale) * 0.3));
  const z = view.zoom;
  const ox = (w - ew * scale) / 2;
  const oy = (h - eh * scale) / 2;
  geometry = { radius: base * z, sx: scale * z, sy: scale * z, ox: ox * z + view.panX, oy: oy * z + view.panY };
}

// Colouring by a statistic: each running node's disc takes one of SHADES
// steps of a sequential scale (dark blue to yellow) between the lowest and
// the highest value among the running nodes; a node whose value is not
// known keeps the plain colour.
const SCALE_STOPS = [
  [0x44, 0x01, 0x54],
  [0x3b, 0x52, 0x8b],
  [0x21, 0x90, 0x8c],
  [0x5d, 0xc8, 0x63],
  [0xfd, 0xe7, 0x25],
];
const SHADES = 16;
const SCALE = Array.from({ length: SHADES }, (_, s) => {
  const t = (s / (SHADES - 1)) * (SCALE_STOPS.length - 1);
  const k = Math.min(SCALE_STOPS.length - 2, Math.floor(t));
  const f = t - k;
  const [a, b] = [SCALE_STOPS[k], SCALE_STOPS[k + 1]];
  return `rgb(${a.map((v, j) => Math.round(v + (b[j] - v) * f)).join(', ')})`;
});
const GROWS_WITH_TIME = new Set(['led', 'on']);
const colourValue = new Float64Array(1000); // this frame's values, NaN: not known
const colourRange = { min: 0, max: 0 };

// A node's statistic at the simulated time shown, NaN when it is not known.
// Seconds of an interval's closed ticks plus its part under way up to `now`.
function openSeconds(ticks, since, now) {
  return (ticks + (since >= 0 ? Math.max(0, now - since) : 0)) / TICKS_PER_SECOND;
}
const ledSeconds = (i, k) => openSeconds(view.ledTicks[3 * i + k], view.ledSince[3 * i + k], view.time);

function nodeStat(what, i) {
  switch (what) {
    case 'sent':
      return view.sent[i];
    case 'acked':
      return view.acked[i];
    case 'led':
      return ledSeconds(i, 0) + ledSeconds(i, 1) + ledSeconds(i, 2);
    case 'on':
      return view.starts[i] > 0 ? openSeconds(view.onTicks[i], view.onSince[i], view.time) : NaN;
    case 'responders':
      return view.counter[i] >= 0 ? view.counter[i] : NaN;
    default:
      return NaN;
  }
}

// Fills colourValue for the running nodes and the legend's range; false when
// nothing is coloured.
function colourValues(n) {
  const what = view.colourBy;
  if (what === 'none') return false;
  let min = Infinity;
  let max = -Infinity;
  for (let i = 0; i < n; i++) {
    const v = view.power[i] === NODE_ON ? nodeStat(what, i) : NaN;
    colourValue[i] = v;
    if (v < min) min = v;
    if (v > max) max = v;
  }
  colourRange.min = min;
  colourRange.max = max;
  showColourRange(min <= max);
  return true;
}

function shadeOf(v) {
  if (!(v >= colourRange.min)) return -1;
  const span = colourRange.max - colourRange.min;
  return span > 0 ? Math.round(((v - colourRange.min) / span) * (SHADES - 1)) : SHADES - 1;
}

const COLOUR_UNITS = { sent: '', acked: '', led: ' s', on: ' s', responders: '' };
function statText(v) {
  return `${Number.isInteger(v) ? String(v) : v.toFixed(3)}${COLOUR_UNITS[view.colourBy]}`;
}
function showColourRange(any) {
  const lo = any ? statText(colourRange.min) : '–';
  const hi = any ? statText(colourRange.max) : '–';
  const minEl = $('colour-min');
  const maxEl = $('colour-max');
  if (minEl.textContent !== lo) minEl.textContent = lo;
  if (maxEl.textContent !== hi) maxEl.textContent = hi;
}

function setColourBy(what) {
  view.colourBy = what;
  $('colour-by').value = what;
  $('colour-scale').hidden = what === 'none';
  requestDraw();
}
$('colour-scale').querySelector('.scale').style.background = `linear-gradient(to right, ${SCALE.join(', ')})`;
$('colour-by').addEventListener('change', (e) => setColourBy(e.target.value));

const BODY_COLOURS = { [NODE_ON]: '#3a4a66', [NODE_OFF]: '#1c1c1c' };
const OFF_MARK = '#c05050';
const UNKNOWN_RING = '#6a7484';
const LED_COLOURS = [
  [LED_RED, -0.5, '#ff4d4d'],
  [LED_GREEN, 0, '#3ddc6a'],
  [LED_YELLOW, 0.5, '#ffd23d'],
];
const FLASH = 'flash';
const sprites = { key: '', byLook: new Map() };

// The picture of one node look, drawn once per radius and pixel ratio: the
// disc in its power colour with three LEDs (none for a node that is off), or
// for FLASH the ring shown around a node that just sent a packet.
function nodeSprite(power, leds, radius, dpr, shade = -1) {
  const key = `${radius}:${dpr}`;
  if (sprites.key !== key) {
    sprites.key = key;
    sprites.byLook.clear();
  }
  const look = power === FLASH ? FLASH : power === NODE_ON ? `${power}:${leds}:${shade}` : `${power}`;
  let sprite = sprites.byLook.get(look);
  if (sprite) return sprite;
  const half = radius + 4;
  sprite = document.createElement('canvas');
  sprite.width = sprite.height = Math.ceil(2 * half * dpr);
  const c = sprite.getContext('2d');
  c.scale(sprite.width / (2 * half), sprite.height / (2 * half));
  if (power === FLASH) {
    c.lineWidth = 1.5;
    c.strokeStyle = '#9ad0ff';
    c.beginPath();
    c.arc(half, half, radius + 2, 0, 2 * Math.PI);
    c.stroke();
  } else if (power === NODE_OFF) {
    // Off: a dark disc struck through, unlike the hollow ring of a node not
    // heard from and the lit disc of one that runs.
    c.fillStyle = BODY_COLOURS[NODE_OFF];
    c.strokeStyle = OFF_MARK;
    c.lineWidth = Math.max(1.5, radius * 0.14);
    c.beginPath();
    c.arc(half, half, radius - c.lineWidth / 2, 0, 2 * Math.PI);
    c.fill();
    c.stroke();
    const d = radius * 0.5;
    c.beginPath();
    c.moveTo(half - d, half - d);
    c.lineTo(half + d, half + d);
    c.moveTo(half + d, half - d);
    c.lineTo(half - d, half + d);
    c.stroke();
  } else if (power !== NODE_ON) {
    c.strokeStyle = UNKNOWN_RING;
    c.lineWidth = 1.5;
    c.setLineDash([Math.max(2, radius * 0.3), Math.max(2, radius * 0.25)]);
    c.beginPath();
    c.arc(half, half, radius - 1, 0, 2 * Math.PI);
    c.stroke();
  } else {
    c.fillStyle = shade >= 0 ? SCALE[shade] : BODY_COLOURS[power];
    c.beginPath();
    c.arc(half, half, radius, 0, 2 * Math.PI);
    c.fill();
    {
      const ledR = radius * 0.22;
      for (const [bit, dx, colour] of LED_COLOURS) {
        c.fillStyle = leds & bit ? colour : '#11151b';
        c.beginPath();
        c.arc(half + dx * radius, half - radius * 0.25, ledR, 0, 2 * Math.PI);
        c.fill();
      }
    }
  }
  sprites.byLook.set(look, sprite);
  return sprite;
}

function draw() {
  drawPending = false;
  const start = performance.now();
  const dpr = window.devicePixelRatio || 1;
  const w = canvas.clientWidth;
  const h = canvas.clientHeight;
  if (canvas.width !== Math.round(w * dpr) || canvas.height !== Math.round(h * dpr)) {
    canvas.width = Math.round(w * dpr);
    canvas.height = Math.round(h * dpr);
  }
  ctx.setTransform(dpr, 0, 0, dpr, 0, 0);
  ctx.clearRect(0, 0, w, h);
  const n = view.layoutKind === 'grid' ? view.numNodes : Math.min(view.numNodes, view.positions.length);
  computeGeometry(n, w, h);
  const { radius } = geometry;
  const px = nodeX;
  const py = nodeY;

  if (view.links.length && view.links.length <= MAX_DRAWN_LINKS) ctx.drawImage(linksLayer(n, w, h, dpr), 0, 0, w, h);
  if (isSession() && $('show-tree').checked) drawTree(n, radius);

  // Each node is one copy of a small pre-drawn picture of its look (on, off
  // or unknown, times eight LED patterns), which costs far less per frame
  // than filling four circles for each of 1000 nodes.
  const now = performance.now();
  let flashing = false;
  const half = radius + 4;
  const colouring = colourValues(n);
  for (let i = 0; i < n; i++) {
    const x = Math.round((px(i) - half) * dpr) / dpr;
    const y = Math.round((py(i) - half) * dpr) / dpr;
    if (x > w || y > h || x < -2 * half || y < -2 * half) continue; // zoomed out of sight
    const shade = colouring ? shadeOf(colourValue[i]) : -1;
    ctx.drawImage(nodeSprite(view.power[i], view.leds[i], radius, dpr, shade), x, y, 2 * half, 2 * half);
    if (view.flashUntil[i] > now) {
      flashing = true;
      ctx.drawImage(nodeSprite(FLASH, 0, radius, dpr), x, y, 2 * half, 2 * half);
    }
  }

  if (view.selected < n) {
    ctx.strokeStyle = '#ffffff';
    ctx.lineWidth = 1.5;
    ctx.beginPath();
    ctx.arc(px(view.selected), py(view.selected), radius + 6, 0, 2 * Math.PI);
    ctx.stroke();
  }
  if (radius >= 14) {
    ctx.fillStyle = '#c9d2e0';
    ctx.font = `${Math.round(radius * 0.55)}px system-ui, sans-serif`;
    ctx.textAlign = 'center';
    ctx.textBaseline = 'middle';
    for (let i = 0; i < n; i++) {
      const c = isSession() ? view.counter[i] : -1;
      ctx.fillText(c >= 0 ? `${i}·${c}` : String(i), px(i), py(i) + radius * 0.45);
    }
  }
  const travelling = drawArrows(n, radius, now);
  showDetails();
  refreshTooltip();
  const took = performance.now() - start;
  window.lirraPage.draws++;
  frameTimes.push(took);
  if (frameTimes.length > 120) frameTimes.shift();
  const mean = frameTimes.reduce((a, b) => a + b, 0) / frameTimes.length;
  $('frame-time').textContent = `frame ${mean.toFixed(2)} ms`;
  if (travelling || flashing) requestDraw();
}

// The links, drawn again only when they or the view change: tens of
// thousands of lines cost far more than one copy of their picture.
const links = { canvas: null, key: '' };
function linksLayer(n, w, h, dpr) {
  const g = geometry;
  const key = `${linksVersion}:${n}:${w}:${h}:${dpr}:${g.sx}:${g.sy}:${g.ox}:${g.oy}`;
  links.canvas ??= document.createElement('canvas');
  if (links.key === key) return links.canvas;
  links.key = key;
  const layer = links.canvas;
  layer.width = Math.round(w * dpr);
  layer.height = Math.round(h * dpr);
  const c = layer.getContext('2d');
  c.setTransform(dpr, 0, 0, dpr, 0, 0);
  c.clearRect(0, 0, w, h);
  // Faint, one path per quality: a link each way is drawn twice, the
  // worse of its two directions on top.
  c.lineWidth = 1;
  for (let q = 0; q < LINK_QUALITIES.length; q++) {
    c.strokeStyle = LINK_QUALITIES[q][1];
    c.beginPath();
    for (const { from, to, prob } of view.links) {
      if (from >= n || to >= n || linkQuality(prob) !== q) continue;
      c.moveTo(nodeX(from), nodeY(from));
      c.lineTo(nodeX(to), nodeY(to));
    }
    c.stroke();
  }
  return layer;
}
let linksVersion = 0;

// Link colours by bit-error probability, best first: the upper bound of
// each class and its colour.
const LINK_QUALITIES = [
  [1e-4, 'rgba(61, 220, 106, 0.35)'],
  [1e-3, 'rgba(190, 220, 60, 0.35)'],
  [1e-2, 'rgba(255, 170, 60, 0.35)'],
  [Infinity, 'rgba(255, 77, 77, 0.35)'],
];
function linkQuality(prob) {
  let q = 0;
  while (q < LINK_QUALITIES.length - 1 && prob >= LINK_QUALITIES[q][0]) q++;
  return q;
}

function showDetails() {
  const i = view.selected;
  $('detail-node').textContent = String(i);
  const power = view.power[i];
  $('detail-power').textContent = power === NODE_ON ? 'on' : power === NODE_OFF ? 'off' : 'not heard from';
  const leds = view.leds[i];
  const el = $('detail-leds');
  el.dataset.value = String(leds);
  el.querySelector('.red').classList.toggle('lit', !!(leds & LED_RED));
  el.querySelector('.green').classList.toggle('lit', !!(leds & LED_GREEN));
  el.querySelector('.yellow').classList.toggle('lit', !!(leds & LED_YELLOW));
  const names = [
    [LED_RED, 'red'],
    [LED_GREEN, 'green'],
    [LED_YELLOW, 'yellow'],
  ]
    .filter(([bit]) => leds & bit)
    .map(([, name]) => name);
  $('detail-leds-text').textContent = names.length ? `${names.join(', ')} (shows ${leds})` : 'all off (shows 0)';
  $('detail-counter').textContent = view.counter[i] >= 0 ? String(view.counter[i]) : '–';
  $('detail-sent').textContent = `${view.sent[i]} (${view.acked[i]} acknowledged)`;
  $('detail-started').textContent = view.started[i] >= 0 ? timeText(view.started[i]) : '–';
  const starts = view.starts[i];
  $('detail-on').textContent = starts
    ? `${seconds(nodeStat('on', i))}, ${starts} start${starts === 1 ? '' : 's'}`
    : '– (not seen starting)';
  const led = (k) => seconds(ledSeconds(i, k));
  $('detail-led-time').textContent = `red ${led(0)}, green ${led(1)}, yellow ${led(2)}`;
}

const seconds = (v) => `${v.toFixed(3)} s`;

function nodeAt(x, y) {
  const { radius } = geometry;
  let best = -1;
  let bestD = (radius + 4) ** 2;
  const n = Math.min(view.numNodes, view.positions.length);
  for (let i = 0; i < n; i++) {
    const dx = nodeX(i) - x;
    const dy = nodeY(i) - y;
    const d = dx * dx + dy * dy;
    if (d < bestD) {
      bestD = d;
      best = i;
    }
  }
  return best;
}

function linkAt(x, y) {
  const n = Math.min(view.numNodes, view.positions.length);
  let best = null;
  let bestD = 16;
  if (view.links.length > MAX_DRAWN_LINKS) return null;
  for (const l of view.links) {
    if (l.from >= n || l.to >= n) continue;
    const ax = nodeX(l.from);
    const ay = nodeY(l.from);
    const bx = nodeX(l.to);
    const by = nodeY(l.to);
    const len2 = (bx - ax) ** 2 + (by - ay) ** 2 || 1;
    const t = Math.max(0, Math.min(1, ((x - ax) * (bx - ax) + (y - ay) * (by - ay)) / len2));
    const d = (ax + t * (bx - ax) - x) ** 2 + (ay + t * (by - ay) - y) ** 2;
    if (d < bestD) {
      bestD = d;
      best = l;
    }
  }
  return best;
}

function selectNode(i) {
  view.selected = i;
  for (const form of document.querySelectorAll('form.control')) form.elements.node.value = String(i);
  showDetails();
  requestDraw();
}

// Zoom with the wheel about the pointer, pan by dragging, double-click to
// see everything again: LEDs of 1000 nodes are small in the whole picture.
let drag = null;
canvas.addEventListener('wheel', (e) => {
  e.preventDefault();
  const before = view.zoom;
  view.zoom = Math.max(1, Math.min(MAX_ZOOM, before * Math.exp(-e.deltaY * 0.0015)));
  const k = view.zoom / before;
  view.panX = view.zoom === 1 ? 0 : e.offsetX - (e.offsetX - view.panX) * k;
  view.panY = view.zoom === 1 ? 0 : e.offsetY - (e.offsetY - view.panY) * k;
  requestDraw();
}, { passive: false });
canvas.addEventListener('mousedown', (e) => {
  drag = { x: e.offsetX, y: e.offsetY, panX: view.panX, panY: view.panY, moved: false };
});
window.addEventListener('mouseup', () => setTimeout(() => (drag = null)));
canvas.addEventListener('dblclick', () => {
  view.zoom = 1;
  view.panX = view.panY = 0;
  requestDraw();
});
canvas.addEventListener('click', (e) => {
  if (drag?.moved) return;
  const i = nodeAt(e.offsetX, e.offsetY);
  if (i >= 0) selectNode(i);
});

// The tooltip of what is under the pointer. A node's figures change while
// the pointer rests on it, so redrawn frames refresh its text.
let hovered = -1;
function nodeTip(i) {
  const c = isSession() ? view.counter[i] : -1;
  return `node ${i}\nLEDs ${view.leds[i]}${c >= 0 ? `\nresponders ${c}` : ''}\nsent ${view.sent[i]}`;
}
function refreshTooltip() {
  if (hovered >= 0 && hovered < view.numNodes) $('tooltip').textContent = nodeTip(hovered);
}
canvas.addEventListener('mousemove', (e) => {
  if (drag && (e.buttons & 1) && view.zoom > 1) {
    const dx = e.offsetX - drag.x;
    const dy = e.offsetY - drag.y;
    if (drag.moved || Math.abs(dx) + Math.abs(dy) > 4) {
      drag.moved = true;
      view.panX = drag.panX + dx;
      view.panY = drag.panY + dy;
      requestDraw();
      return;
    }
  }
  const tip = $('tooltip');
  const i = nodeAt(e.offsetX, e.offsetY);
  hovered = i;
  let text = '';
  if (i >= 0) {
    text = nodeTip(i);
  } else {
    const l = linkAt(e.offsetX, e.offsetY);
    if (l) {
      const back = view.links.find((o) => o.from === l.to && o.to === l.from);
      text = `${l.from} → ${l.to}: p ${l.prob}` + (back ? `\n${back.from} → ${back.to}: p ${back.prob}` : '');
    }
  }
  tip.hidden = !text;
  if (text) {
    tip.textContent = text;
    tip.style.left = `${e.offsetX + 14}px`;
    tip.style.top = `${e.offsetY + 14}px`;
  }
});
canvas.addEventListener('mouseleave', () => {
  hovered = -1;
  $('tooltip').hidden = true;
});
window.addEventListener('resize', requestDraw);

// --- commands ---

// Why a node is not one the run has, or '' when it is. The bridge checks
// again; this says it before anything is sent.
function nodeRefusal(node) {
  if (!Number.isInteger(node) || node < 0 || node > 999) return 'a node is a whole number from 0 to 999';
  const n = view.numNodes;
  if (view.countKnown && node >= n) return `the run has ${n} node${n === 1 ? '' : 's'} (0 to ${n - 1}): there is no node ${node}`;
  return '';
}

function submitCommand(form, command) {
  const out = form.querySelector('output');
  const id = `${++commandSeq}`;
  outputs.set(id, out);
  const refusal = nodeRefusal(command.node) || (command.command === 'link' ? nodeRefusal(command.to) : '');
  if (refusal) {
    report(id, `refused: ${refusal}`, 'failed');
    return;
  }
  if (!sendToBridge({ type: 'command', id, command })) report(id, 'failed: no connection to the bridge', 'failed');
  else report(id, 'sending…', '');
}

const num = (form, name) => Number(form.elements[name].value);

$('f-power').addEventListener('submit', (e) => {
  e.preventDefault();
  const form = e.currentTarget;
  const node = num(form, 'node');
  if (node >= 0 && node < view.numNodes) selectNode(node);
  submitCommand(form, { command: e.submitter?.value === 'on' ? 'on' : 'off', node });
});
$('f-inject').addEventListener('submit', (e) => {
  e.preventDefault();
  const f = e.currentTarget;
  submitCommand(f, {
    command: f.elements.via.value,
    node: num(f, 'node'),
    addr: num(f, 'addr'),
    val: num(f, 'val'),
    src: num(f, 'src'),
  });
});
$('f-link').addEventListener('submit', (e) => {
  e.preventDefault();
  const f = e.currentTarget;
  submitCommand(f, { command: 'link', node: num(f, 'node'), to: num(f, 'to'), prob: num(f, 'prob') });
});
$('f-adc').addEventListener('submit', (e) => {
  e.preventDefault();
  const f = e.currentTarget;
  submitCommand(f, { command: 'adc', node: num(f, 'node'), port: num(f, 'port'), value: num(f, 'value') });
});

// --- charts and log, refreshed a few times a second ---

let chartsDirty = false;
let logDirty = false;
let sentDirty = false;
let packetChart = null;
let counterChart = null;

// Each chart takes its share of the charts' pane, and follows it when the
// window changes size.
function chartSize() {
  const pane = $('charts');
  const style = getComputedStyle(pane);
  const width = pane.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight);
  const height = (pane.clientHeight - parseFloat(style.paddingTop) - parseFloat(style.paddingBottom)) / 2 - 28;
  return { width: Math.max(200, Math.floor(width)), height: Math.max(80, Math.floor(height)) };
}
new ResizeObserver(() => {
  const size = chartSize();
  for (const chart of [packetChart, counterChart]) chart?.setSize(size);
}).observe($('charts'));

function makeChart(el, title, label, color) {
  const opts = {
    title,
    ...chartSize(),
    legend: { show: false },
    scales: { x: { time: false }, y: { range: (u, min, max) => [0, Math.max(1, max)] } },
    axes: [
      { stroke: '#8a93a3', grid: { stroke: '#2a2f38' }, size: 30 },
      { stroke: '#8a93a3', grid: { stroke: '#2a2f38' } },
    ],
    series: [{}, { label, stroke: color, width: 1.5, paths: uPlot.paths.stepped({ align: 1 }) }],
  };
  return new uPlot(opts, [[], []], el);
}

function refreshCharts() {
  if (!chartsDirty || typeof uPlot === 'undefined') return;
  chartsDirty = false;
  packetChart ??= makeChart($('chart-packets'), 'radio packets per simulated second', 'packets', '#9ad0ff');
  counterChart ??= makeChart($('chart-counter'), "node 0's responder count over simulated seconds", 'count', '#ffd23d');
  // Every finished simulated second, seconds without a packet as 0; the
  // second under way is left out, as its count is not complete.
  const now = Math.floor(view.time / TICKS_PER_SECOND);
  const first = Math.max(0, now - 3600);
  const xs = [];
  const ys = [];
  for (let sec = first; sec < now; sec++) {
    xs.push(sec);
    ys.push(view.packets[sec - view.packetsFirst] ?? 0);
  }
  packetChart.setData([xs, ys]);
  const series = view.counterSeries.concat(view.counterSeries.length ? [[view.time / TICKS_PER_SECOND, view.counterSeries.at(-1)[1]]] : []);
  counterChart.setData([series.map((p) => p[0]), series.map((p) => p[1])]);
}

function refreshLog() {
  if (!logDirty) return;
  logDirty = false;
  const nodeFilter = $('log-node').value;
  const text = $('log-text').value.toLowerCase();
  const node = nodeFilter === '' ? null : Number(nodeFilter);
  const showBytes = $('log-bytes').checked;
  const showClock = $('log-clock').checked;
  const shown = [];
  // The clock lines the bridge keeps apart, merged in by time when asked for.
  const quiet = showClock ? view.quietLog : [];
  let q = quiet.length - 1;
  for (let i = view.log.length - 1; (i >= 0 || q >= 0) && shown.length < LOG_SHOWN; ) {
    const fromQuiet = q >= 0 && (i < 0 || quiet[q][2] > view.log[i][2]);
    const [, n, t, entry] = fromQuiet ? quiet[q--] : view.log[i--];
    if (node !== null && n !== node) continue;
    const line = showBytes ? entry : foldDump(entry);
    if (text && !line.toLowerCase().includes(text)) continue;
    shown.push(`${timeText(t)}  ${n < 0 ? 'bridge' : String(n).padStart(4)}  ${line}`);
  }
  shown.reverse();
  const pre = $('log');
  const atBottom = pre.scrollTop + pre.clientHeight >= pre.scrollHeight - 4;
  pre.textContent = shown.join('\n');
  if (atBottom) pre.scrollTop = pre.scrollHeight;
  const skipped = view.logSkipped ? `, ${view.logSkipped} lines went by too fast to keep` : '';
  const kept = view.log.length + quiet.length;
  const apart = showClock ? '' : `; ${view.quietLog.length} clock set-up lines kept apart`;
  $('log-count').textContent = `${shown.length} shown of the last ${kept} lines${skipped}${view.quietLog.length ? apart : ''}`;
}

// A packet dump (its line, then the bytes on tab-indented lines) as its line
// and the count of bytes.
function foldDump(entry) {
  const nl = entry.indexOf('\n');
  if (nl < 0) return entry;
  const bytes = entry.slice(nl + 1).split(/\s+/).filter(Boolean).length;
  return `${entry.slice(0, nl).trimEnd()} [${bytes} bytes]`;
}

// The messages the simulator reports sent, newest last; a node filter keeps
// those it sent or that were addressed to it.
function addrText(a) {
  return a === KES_BCAST_ADDR ? 'broadcast' : a === KES_UART_ADDR ? 'UART' : String(a);
}

function refreshSent() {
  if (!sentDirty) return;
  sentDirty = false;
  const filter = $('sent-node').value;
  const node = filter === '' ? null : Number(filter);
  const rows = [];
  for (let i = view.sentList.length - 1; i >= 0 && rows.length < SENT_SHOWN; i--) {
    const p = view.sentList[i];
    const [, t, kind, from, addr, type, length, val, src, ack, hex] = p;
    if (node !== null && from !== node && addr !== node) continue;
    const tr = document.createElement('tr');
    // val and src of the session protocol's IntMsg (the bridge gives them
    // for type 4 alone) in its runs, in others the data bytes the length
    // counts, as hex.
    const data = hex.slice(10, 10 + 2 * Math.min(length, DATA_LENGTH)).match(/../g)?.join(' ') ?? '';
    const cells = [
      [timeText(t)],
      [kind === SENT_UART ? 'UART' : 'radio'],
      [String(from)],
      [addrText(addr)],
      [String(type)],
      [String(length)],
      [val === null ? '' : String(val), 'session-only'],
      [src === null ? '' : String(src), 'session-only'],
      [kind === SENT_UART ? '' : ack ? 'yes' : 'no'],
      [data, 'data other-only'],
    ];
    for (const [c, cls] of cells) {
      const td = document.createElement('td');
      td.textContent = c;
      if (cls) td.className = cls;
      tr.append(td);
    }
    const name = type === AM_INTMSG && isSession() ? 'IntMsg' : `AM type ${type}`;
    tr.title = `${name}, 44 bytes: ${hex.match(/../g).join(' ')}`;
    rows.push(tr);
  }
  rows.reverse();
  const body = $('sent-rows');
  const box = $('sent-box');
  const atBottom = box.scrollTop + box.clientHeight >= box.scrollHeight - 4;
  body.replaceChildren(...rows);
  if (atBottom) box.scrollTop = box.scrollHeight;
  const skipped = view.sentSkipped ? `, ${view.sentSkipped} went by too fast to keep` : '';
  $('sent-count').textContent = `${rows.length} shown of the last ${view.sentList.length}${skipped}`;
}

$('sent-node').addEventListener('input', () => ((sentDirty = true), refreshSent()));
setInterval(refreshSent, LOG_EVERY_MS);
$('log-node').addEventListener('input', () => ((logDirty = true), refreshLog()));
$('log-text').addEventListener('input', () => ((logDirty = true), refreshLog()));
for (const id of ['log-bytes', 'log-clock']) $(id).addEventListener('change', () => ((logDirty = true), refreshLog()));
$('show-tree').addEventListener('change', requestDraw);
setInterval(refreshCharts, CHART_EVERY_MS);
setInterval(refreshLog, LOG_EVERY_MS);

connect();
requestDraw();
