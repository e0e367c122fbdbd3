// Where the page draws each node: a tidy grid for one radio cell, or a
// force-directed layout of the links of a lossy connectivity file, so that
// nodes that hear each other sit close together.

const BLANKS = new Set([' ', '\t', '\n']);

// Entries of a lossy connectivity file: "sender:receiver probability" with a
// colon or one blank before the probability and a blank after it. Reading
// stops at the first malformed entry, as the simulator's reader does; the
// entries before it count.
export function parseLossyFile(text) {
  const links = [];
  let i = 0;
  const n = text.length;
  const isDigit = (c) => c >= '0' && c <= '9';
  for (;;) {
    while (i < n && BLANKS.has(text[i])) i++;
    if (i >= n) break;
    let from = '';
    while (i < n && isDigit(text[i])) from += text[i++];
    if (text[i] !== ':') break;
    i++;
    let to = '';
    while (i < n && isDigit(text[i])) to += text[i++];
    if (i >= n || !(text[i] === ':' || (BLANKS.has(text[i]) && to !== ''))) break;
    i++;
    let prob = '';
    while (i < n && (isDigit(text[i]) || text[i] === '.')) prob += text[i++];
    if (prob === '' || i >= n || !BLANKS.has(text[i])) break;
    i++;
    const a = from === '' ? 0 : Number(from);
    const b = to === '' ? 0 : Number(to);
    const p = parseFloat(prob);
    if (a !== b && Number.isFinite(p)) links.push({ from: a, to: b, prob: p });
  }
  return links;
}

// Positions in the unit square, one [x, y] per node, row by row.
export function gridLayout(count) {
  const cols = Math.max(1, Math.ceil(Math.sqrt(count)));
  const rows = Math.max(1, Math.ceil(count / cols));
  const pos = [];
  for (let i = 0; i < count; i++) {
    const c = i % cols;
    const r = Math.floor(i / cols);
    pos.push([(c + 0.5) / cols, (r + 0.5) / rows]);
  }
  return pos;
}

// Fruchterman-Reingold over the undirected links, from the grid as a fixed
// start so that the same file always gives the same picture. Links that lose
// more bits pull less.
export function graphLayout(count, links, iterations = count > 300 ? 40 : 150) {
  const pos = gridLayout(count);
  if (count < 2) return pos;
  const x = Float64Array.from(pos, (p) => p[0]);
  const y = Float64Array.from(pos, (p) => p[1]);
  const dx = new Float64Array(count);
  const dy = new Float64Array(count);
  const edges = new Map();
  for (const { from, to, prob } of links) {
    if (from >= count || to >= count) continue;
    const key = from < to ? from * count + to : to * count + from;
    edges.set(key, Math.max(edges.get(key) ?? 0, 1 - Math.min(1, prob)));
  }
  const k = Math.sqrt(1 / count);
  let temperature = 0.1;
  for (let it = 0; it < iterations; it++) {
    dx.fill(0);
    dy.fill(0);
    for (let i = 0; i < count; i++) {
      for (let j = i + 1; j < count; j++) {
        let ex = x[i] - x[j];
        let ey = y[i] - y[j];
        let d2 = ex * ex + ey * ey;
        if (d2 < 1e-12) {
          ex = 1e-6 * (i - j);
          ey = 1e-6;
          d2 = ex * ex + ey * ey;
        }
        const f = (k * k) / d2; // repulsion k^2/d, along the unit vector
        dx[i] += ex * f;
        dy[i] += ey * f;
        dx[j] -= ex * f;
        dy[j] -= ey * f;
      }
    }
    for (const [key, weight] of edges) {
      const i = Math.floor(key / count);
      const j = key % count;
      const ex = x[i] - x[j];
      const ey = y[i] - y[j];
      const d = Math.sqrt(ex * ex + ey * ey) || 1e-6;
      const f = (weight * d) / k; // attraction d^2/k, along the unit vector
      dx[i] -= ex * f;
      dy[i] -= ey * f;
      dx[j] += ex * f;
      dy[j] += ey * f;
    }
    for (let i = 0; i < count; i++) {
      const len = Math.sqrt(dx[i] * dx[i] + dy[i] * dy[i]);
      if (len > 0) {
        const step = Math.min(len, temperature);
        x[i] += (dx[i] / len) * step;
        y[i] += (dy[i] / len) * step;
      }
    }
    temperature *= 0.97;
  }
  // Fit into the unit square with a margin, keeping the aspect ratio.
  let minX = Infinity, maxX = -Infinity, minY = Infinity, maxY = -Infinity;
  for (let i = 0; i < count; i++) {
    minX = Math.min(minX, x[i]);
    maxX = Math.max(maxX, x[i]);
    minY = Math.min(minY, y[i]);
    maxY = Math.max(maxY, y[i]);
  }
  const span = Math.max(maxX - minX, maxY - minY) || 1;
  const margin = 0.05;
  const scale = (1 - 2 * margin) / span;
  const offX = margin + (1 - 2 * margin - (maxX - minX) * scale) / 2;
  const offY = margin + (1 - 2 * margin - (maxY - minY) * scale) / 2;
  return Array.from({ length: count }, (_, i) => [offX + (x[i] - minX) * scale, offY + (y[i] - minY) * scale]);
}

const MAX_POSITION_NODES = 1000;
const MAX_METRES = 1e5;
const DECIMAL = /^[+-]?(?:[0-9]+(?:\.[0-9]*)?|\.[0-9]+)(?:[eE][+-]?[0-9]+)?$/;
const WHOLE = /^[+-]?[0-9]+$/;

// The positions of nodes 0 to N-1 from a CSV with the header node,x,y (as
// lirra-topology writes it), in metres: one [x, y] per node. Throws an Error
// whose message names the file and line of the first fault, as the topology
// tool says it, so that one file is refused alike by both.
export function parsePositionsCsv(text, name = 'positions') {
  const lines = text.replace(/^\ufeff/, '').split(/\r\n|\r|\n/);
  if (lines.at(-1) === '') lines.pop();
  const header = lines.length ? lines[0].split(',').map((f) => f.trim()) : [];
  if (header.join(',') !== 'node,x,y' || header.length !== 3) throw new Error(`${name}:1: the header must be node,x,y`);
  const found = new Map(); // node -> [line, [x, y]]
  const number = (field, what, low, high) => {
    if (!DECIMAL.test(field)) throw new Error(`${what} '${field}' is not a number`);
    const v = Number(field);
    if (!(Number.isFinite(v) && v >= low && v <= high)) throw new Error(`${what} ${field} is outside ${low} to ${high}`);
    return v;
  };
  for (let i = 1; i < lines.length; i++) {
    const line = lines[i];
    if (!line.trim()) continue;
    const where = `${name}:${i + 1}:`;
    if (found.size === MAX_POSITION_NODES) throw new Error(`${where} more than ${MAX_POSITION_NODES} nodes`);
    const fields = line.split(',').map((f) => f.trim());
    if (fields.length !== 3) throw new Error(`${where} ${fields.length} fields; a row is node,x,y`);
    if (!WHOLE.test(fields[0])) throw new Error(`${where} node '${fields[0]}' is not a whole number`);
    const node = Number(fields[0]);
    if (node < 0 || node > MAX_POSITION_NODES - 1) {
      throw new Error(`${where} node ${node} is outside 0 to ${MAX_POSITION_NODES - 1}`);
    }
    if (found.has(node)) throw new Error(`${where} node ${node} again (first on line ${found.get(node)[0]})`);
    const x = number(fields[1], `${where} x`, -MAX_METRES, MAX_METRES);
    const y = number(fields[2], `${where} y`, -MAX_METRES, MAX_METRES);
    found.set(node, [i + 1, [x, y]]);
  }
  if (!found.size) throw new Error(`${name}: no nodes`);
  const missing = [];
  for (let n = 0; n < found.size; n++) if (!found.has(n)) missing.push(n);
  if (missing.length) {
    const shown = missing.slice(0, 10).join(', ') + (missing.length > 10 ? ', ...' : '');
    throw new Error(
      `${name}: ${found.size} rows, but no row for node ${shown}; the nodes are 0 to ${found.size - 1}, each once`,
    );
  }
  return Array.from({ length: found.size }, (_, n) => found.get(n)[1]);
}

// Where `count` nodes are drawn from their positions in metres: the placed
// ones scaled into the unit square with the aspect kept (y grows downwards
// on screen, as in the file), and those without a position in a grid of
// rows below them. `width` and `height` are the extent of the positions
// (the larger is 1), `unplaced` the count of nodes put in the grid.
export function positionsLayout(count, metres) {
  const placed = Math.min(count, metres.length);
  let minX = Infinity, maxX = -Infinity, minY = Infinity, maxY = -Infinity;
  for (let i = 0; i < placed; i++) {
    const [x, y] = metres[i];
    minX = Math.min(minX, x);
    maxX = Math.max(maxX, x);
    minY = Math.min(minY, y);
    maxY = Math.max(maxY, y);
  }
  const spanX = maxX - minX;
  const spanY = maxY - minY;
  const span = Math.max(spanX, spanY) || 1;
  const positions = [];
  for (let i = 0; i < placed; i++) {
    const [x, y] = metres[i];
    positions.push([(x - minX) / span, (y - minY) / span]);
  }
  // A line of nodes has no height (or width): the page centres it.
  let width = spanX / span;
  let height = spanY / span;
  const unplaced = count - placed;
  if (unplaced > 0) {
    // The grid keeps the spacing of a square grid of all the nodes, below.
    const cols = Math.max(1, Math.ceil(Math.sqrt(count)));
    const step = Math.max(width, 1) / cols;
    const top = height + step;
    for (let k = 0; k < unplaced; k++) positions.push([(k % cols) * step, top + Math.floor(k / cols) * step]);
    height = top + Math.floor((unplaced - 1) / cols) * step;
    width = Math.max(width, Math.min(unplaced, cols) * step - step);
  }
  return { positions, width, height, unplaced };
}
