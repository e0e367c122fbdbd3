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
