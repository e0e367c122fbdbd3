// The bridge: one front end of the simulator (both ports) and a local web
// server for the page. Events are acknowledged at once (unless the page
// paused the run) and folded into a RunState; pages get the aggregated
// changes a few times a second over a WebSocket and send commands back.

import { readFile } from 'node:fs/promises';
import http from 'node:http';
import { createRequire } from 'node:module';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { WebSocketServer } from 'ws';

import { graphLayout, gridLayout, parseLossyFile, parsePositionsCsv, positionsLayout } from './layout.js';
import { MAX_FRAME_BYTES, commandBytes, readPageMessage } from './page_messages.js';
import { RefusalLog, clientOwner, endsOf, readTcpTables, sameUser } from './peer_user.js';
import { runConnectivityFile } from './run_files.js';
import { MAX_NODES, RunState } from './run_state.js';
import { SimLink } from './sim_link.js';
import * as wire from './wire.js';

const here = path.dirname(fileURLToPath(import.meta.url));
const require = createRequire(import.meta.url);
const PUBLIC = path.join(here, '..', 'public');

const FILES = new Map([
  ['/', [path.join(PUBLIC, 'index.html'), 'text/html; charset=utf-8']],
  ['/app.js', [path.join(PUBLIC, 'app.js'), 'text/javascript; charset=utf-8']],
  ['/style.css', [path.join(PUBLIC, 'style.css'), 'text/css; charset=utf-8']],
  ['/vendor/uPlot.iife.min.js', [require.resolve('uplot/dist/uPlot.iife.min.js'), 'text/javascript; charset=utf-8']],
  ['/vendor/uPlot.min.css', [require.resolve('uplot/dist/uPlot.min.css'), 'text/css; charset=utf-8']],
]);

// A page that cannot keep up gets no updates until its socket drains, and
// then a fresh snapshot.
const SLOW_PAGE_BYTES = 4 << 20;
const RATE_WINDOW_MS = 2000;
const BRIDGE_NOTE = -1; // the node of log lines the bridge writes itself
// More links than this are neither sent to pages nor drawn: a cell of 1000
// nodes has 999,000 of them, tens of megabytes as text, and would cover the
// picture anyway. 1000 nodes placed by lirra-topology have about 21,000.
const MAX_SENT_LINKS = 50000;
const FORBIDDEN_USER = "this bridge serves only its own user\n";

export async function startBridge({
  port = 8580,
  sim = {},
  lossyFile = null,
  // A CSV of node,x,y in metres, as lirra-topology writes it: the nodes are
  // drawn where they stand.
  positionsFile = null,
  nodes = 0,
  flushMs = 50,
  logLines = 2000,
  maxLinks = MAX_SENT_LINKS,
  // Where the bridge says what it refused, a line at a time.
  log = (line) => process.stderr.write(`lirra-web: ${line}\n`),
} = {}) {
  const state = new RunState({ logLines, nodes });
  const links = lossyFile ? parseLossyFile((await readNamed(lossyFile)).toString('latin1')) : [];
  // Without a file named, the links are those of the file the run reads
  // (its -rf=), looked up as each run is joined. Either is read again for
  // each run, as the link commands of the last one changed only that run.
  const metres = positionsFile ? parsePositionsCsv(await readText(positionsFile), positionsFile) : null;
  const link = new SimLink({ log, ...sim, beforeRun: (tables) => reloadLinks(tables) });
  const pages = new Set();
  let nextPageId = 1;
  let layout = null;
  let layoutFor = -1;
  const samples = [];

  function currentLayout() {
    const count = Math.max(state.numNodes, 1);
    if (layoutFor !== count) {
      layoutFor = count;
      if (metres) {
        const placed = positionsLayout(count, metres);
        layout = {
          kind: 'positions',
          positions: placed.positions,
          width: placed.width,
          height: placed.height,
          unplaced: placed.unplaced,
          links: links.length <= maxLinks ? links : [],
          totalLinks: links.length,
        };
        return layout;
      }
      layout = {
        // A grid the page fits to its own shape; the graph layout as it is.
        kind: links.length ? 'graph' : 'grid',
        positions: links.length ? graphLayout(count, links) : gridLayout(count),
        links: links.length <= maxLinks ? links : [],
        totalLinks: links.length,
      };
    }
    return layout;
  }

  // Null while no run is connected: a finished or lost run has no speed.
  function rates() {
    if (!link.connected) return null;
    if (samples.length < 2) return { simSpeed: 0, eventsPerSecond: 0 };
    const a = samples[0];
    const b = samples[samples.length - 1];
    const wall = (b.wall - a.wall) / 1000;
    if (wall <= 0) return { simSpeed: 0, eventsPerSecond: 0 };
    return {
      simSpeed: (b.time - a.time) / wire.TICKS_PER_SECOND / wall,
      eventsPerSecond: (b.events - a.events) / wall,
    };
  }

  function send(page, msg) {
    if (page.ws.readyState !== page.ws.OPEN) return;
    page.ws.send(typeof msg === 'string' ? msg : JSON.stringify(msg));
  }

  function broadcast(msg) {
    const text = JSON.stringify(msg);
    for (const page of pages) if (!page.stale) send(page, text);
  }

  function hello(page) {
    page.stale = false;
    send(page, {
      type: 'hello',
      pageId: page.id,
      snapshot: state.snapshot(),
      layout: currentLayout(),
      status: link.status(),
      rates: rates(),
      logLines,
      maxNodes: MAX_NODES,
    });
  }

  let runId = state.runId;
  let numNodes = state.numNodes;
  let lastFlush = 0;
  const flushTimer = setInterval(() => {
    const now = Date.now();
    // The samples of one run only: a new run starts again from time 0.
    if (state.runId !== runId || !link.connected) samples.length = 0;
    if (link.connected) samples.push({ wall: now, time: state.time, events: state.events });
    while (samples.length > 2 && now - samples[0].wall > RATE_WINDOW_MS) samples.shift();
    for (const page of pages) {
      if (page.stale && page.ws.bufferedAmount < SLOW_PAGE_BYTES / 4) hello(page);
    }
    if (state.runId !== runId) {
      // A new run started: every page starts over from a snapshot.
      runId = state.runId;
      numNodes = state.numNodes;
      state.flush();
      for (const page of pages) hello(page);
      return;
    }
    const delta = state.flush();
    if (delta.numNodes !== numNodes) {
      numNodes = delta.numNodes;
      broadcast({ type: 'layout', layout: currentLayout() });
    }
    const quiet =
      delta.nodes.length === 0 &&
      delta.log.length === 0 &&
      delta.quietLog.length === 0 &&
      delta.sentList.length === 0 &&
      !delta.packets &&
      delta.counter.length === 0;
    if (quiet && now - lastFlush < 500) return;
    lastFlush = now;
    for (const page of pages) {
      if (!page.stale && page.ws.bufferedAmount > SLOW_PAGE_BYTES) page.stale = true;
    }
    broadcast({ type: 'update', delta, rates: rates() });
  }, flushMs);

  link.on('event', (msg) => state.handleEvent(msg));
  link.on('status', (status) => broadcast({ type: 'status', status, rates: rates() }));

  // As each run is joined, before it goes on.
  async function reloadLinks(tables) {
    const file = lossyFile ?? (await runConnectivityFile(link.commandPort, tables));
    let found = [];
    if (file) {
      try {
        found = parseLossyFile((await readFile(file)).toString('latin1'));
        if (!lossyFile) note(`links from ${file}, the run's connectivity file: ${found.length}`);
      } catch (err) {
        note(`cannot read the connectivity file ${file}: ${err.code ?? err.message}`);
      }
    }
    links.length = 0;
    for (const l of found) links.push(l);
    layoutFor = -1;
    broadcast({ type: 'layout', layout: currentLayout() });
  }
  link.on('commandAck', (entry) => {
    applyAcknowledged(entry);
    broadcast({ type: 'ack', pageId: entry.pageId, id: entry.id, command: entry.command, time: state.time });
  });
  link.on('commandFailed', (entry, reason) => {
    broadcast({ type: 'failed', pageId: entry.pageId, id: entry.id, command: entry.command, reason });
  });

  function note(text) {
    state.addLog(BRIDGE_NOTE, state.time, text);
  }

  function applyAcknowledged({ command }) {
    switch (command.command) {
      case 'on':
        state.setPower(command.node, true);
        note(`node ${command.node} turned on`);
        break;
      case 'off':
        state.setPower(command.node, false);
        note(`node ${command.node} turned off`);
        break;
      case 'link': {
        const found = links.find((l) => l.from === command.node && l.to === command.to);
        if (found) found.prob = command.prob;
        else links.push({ from: command.node, to: command.to, prob: command.prob });
        if (links.length <= maxLinks) {
          broadcast({ type: 'link', link: { from: command.node, to: command.to, prob: command.prob } });
        }
        note(`link ${command.node} to ${command.to} set to probability ${command.prob}`);
        break;
      }
      case 'radio':
      case 'uart':
        note(`IntMsg val ${command.val} src ${command.src} injected into node ${command.node} by ${command.command}`);
        break;
      case 'adc':
        note(`ADC port ${command.port} of node ${command.node} set to ${command.value}`);
        break;
      default:
        break;
    }
  }

  function onPageMessage(page, data, isBinary) {
    const { msg, error } = readPageMessage(data, isBinary);
    if (error) {
      send(page, { type: 'error', reason: error });
      return;
    }
    switch (msg.type) {
      case 'pause':
        link.pause();
        note('paused');
        break;
      case 'resume':
        link.resume();
        note('resumed');
        break;
      case 'step':
        link.step();
        break;
      case 'speed':
        link.setSpeedLimit(msg.limit);
        break;
      case 'command': {
        const entry = { pageId: page.id, id: msg.id, command: msg.command ?? {} };
        const failed = (reason) =>
          send(page, { type: 'failed', pageId: page.id, id: msg.id, command: entry.command, reason });
        let bytes;
        try {
          bytes = commandBytes(entry.command, state);
        } catch (err) {
          failed(err.message);
          return;
        }
        if (!link.sendCommand(bytes, entry)) failed('no simulator connected');
        else send(page, { type: 'sent', pageId: page.id, id: msg.id });
        break;
      }
      default:
        break;
    }
  }

  // Another user of the machine reaches 127.0.0.1 too: every connection's
  // user is looked up once, as it is accepted, and nothing is served on it
  // before the answer. A connection whose user cannot be told is refused.
  const refusals = new RefusalLog(log);
  const peerChecks = new WeakMap(); // socket -> Promise of true when its user may use the bridge
  async function checkPeer(socket) {
    const ends = endsOf(socket);
    const uid = clientOwner(await readTcpTables(), ends);
    if (sameUser(uid)) return true;
    if (socket.destroyed) return false; // gone already: there is nothing to refuse
    refusals.refuse(
      uid < 0
        ? `refusing connection on port ${boundPort}: its user cannot be told`
        : `refusing connection on port ${boundPort} from user ${uid}: not the bridge's user`,
    );
    return false;
  }
  const peerAllowed = (socket) => {
    if (!peerChecks.has(socket)) peerChecks.set(socket, checkPeer(socket));
    return peerChecks.get(socket);
  };

  let boundPort = 0;
  const server = http.createServer(async (req, res) => {
    if (!(await peerAllowed(req.socket))) {
      res.writeHead(403, { 'Content-Type': 'text/plain', Connection: 'close' }).end(FORBIDDEN_USER);
      return;
    }
    if (!hostAllowed(req.headers.host, boundPort)) {
      res.writeHead(403, { 'Content-Type': 'text/plain' }).end('forbidden host\n');
      return;
    }
    const url = new URL(req.url, 'http://localhost');
    if (url.pathname === '/favicon.ico') {
      res.writeHead(204).end(); // no icon, and no error in the browser's console for it
      return;
    }
    const file = FILES.get(url.pathname);
    if (!file || (req.method !== 'GET' && req.method !== 'HEAD')) {
      res.writeHead(404, { 'Content-Type': 'text/plain' }).end('not found\n');
      return;
    }
    try {
      const body = await readFile(file[0]);
      res.writeHead(200, {
        'Content-Type': file[1],
        'Cache-Control': 'no-store',
        'X-Content-Type-Options': 'nosniff',
        'X-Frame-Options': 'DENY',
        // The page talks to this bridge alone.
        'Content-Security-Policy': `default-src 'self'; connect-src ws://${req.headers.host}; frame-ancestors 'none'`,
      });
      res.end(req.method === 'HEAD' ? undefined : body);
    } catch {
      res.writeHead(500, { 'Content-Type': 'text/plain' }).end('cannot read page\n');
    }
  });

  server.on('connection', peerAllowed);

  const wss = new WebSocketServer({ noServer: true, maxPayload: MAX_FRAME_BYTES });
  server.on('upgrade', async (req, socket, head) => {
    // Nothing else listens for the socket's errors until the upgrade.
    const onError = () => socket.destroy();
    socket.on('error', onError);
    if (!(await peerAllowed(socket))) {
      const head = 'HTTP/1.1 403 Forbidden\r\nConnection: close\r\nContent-Type: text/plain\r\n';
      socket.end(`${head}Content-Length: ${FORBIDDEN_USER.length}\r\n\r\n${FORBIDDEN_USER}`);
      return;
    }
    const url = new URL(req.url, 'http://localhost');
    // Only the page this bridge served may connect: another site open in the
    // browser would send its own origin.
    const allowed =
      url.pathname === '/ws' &&
      hostAllowed(req.headers.host, boundPort) &&
      req.headers.origin === `http://${req.headers.host}`;
    if (!allowed) {
      socket.end('HTTP/1.1 403 Forbidden\r\nConnection: close\r\nContent-Length: 0\r\n\r\n');
      return;
    }
    socket.off('error', onError);
    wss.handleUpgrade(req, socket, head, (ws) => {
      const page = { id: nextPageId++, ws, stale: false };
      pages.add(page);
      ws.on('message', (data, isBinary) => {
        try {
          onPageMessage(page, data, isBinary);
        } catch (err) {
          // A message the checks let through must still not end the bridge.
          send(page, { type: 'error', reason: `the bridge could not act on it: ${err.message}` });
        }
      });
      ws.on('close', () => pages.delete(page));
      ws.on('error', () => pages.delete(page));
      hello(page);
    });
  });

  await new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(port, '127.0.0.1', () => {
      server.off('error', reject);
      resolve();
    });
  });
  boundPort = server.address().port;
  link.start();

  return {
    url: `http://127.0.0.1:${boundPort}/`,
    port: boundPort,
    address: server.address(),
    state,
    link,
    async close() {
      clearInterval(flushTimer);
      refusals.close();
      link.stop();
      for (const page of pages) page.ws.terminate();
      wss.close();
      await new Promise((resolve) => server.close(resolve));
    },
  };
}

// A file's bytes; an error names the file.
async function readNamed(file) {
  try {
    return await readFile(file);
  } catch (err) {
    err.path ??= file;
    throw err;
  }
}

// A file of text, refused with its name when it is not UTF-8.
async function readText(file) {
  const bytes = await readNamed(file);
  try {
    return new TextDecoder('utf-8', { fatal: true }).decode(bytes);
  } catch {
    throw new Error(`${file}: not UTF-8 text`);
  }
}

// The Host header must name this machine's loopback by name or address, so a
// foreign host name that resolves to 127.0.0.1 cannot reach the bridge.
function hostAllowed(host, port) {
  return host === `127.0.0.1:${port}` || host === `localhost:${port}`;
}
