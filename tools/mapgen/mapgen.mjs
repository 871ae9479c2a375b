#!/usr/bin/env node
// Writes the data file of the station's built-in map: land polygons and
// country borders around the map centre, cut to what the map can show,
// simplified to about a pixel and stored as hundredths of a degree.
//
//   node tools/mapgen/mapgen.mjs --atlas DIR [--out FILE]
//
// DIR holds land-50m.json and countries-50m.json of the npm package
// world-atlas (Natural Earth 1:50m as TopoJSON). See README.md beside this
// file for where to get it and for the licences.

import { readFileSync, writeFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

// The built-in map: 2000 km around this centre on a 557 pixel square.
const CENTRE_LON = 4.43579;
const CENTRE_LAT = 50.93272;
const MAP_RADIUS_KM = 2000;
const MAP_PIXELS = 557;
// Earth radius of the program's projection, km.
const EARTH_KM = 6378.137;
const KM_PER_PIXEL = (2 * MAP_RADIUS_KM) / MAP_PIXELS;

// Everything is cut to a square of this half size around the centre (in
// azimuthal equidistant km, the shape of the program's projection): the map
// edge plus about 40 pixels, so that cut edges never show and the slight
// difference between this spherical projection and the program's ellipsoidal
// one does not matter.
const CUT_HALF_KM = MAP_RADIUS_KM + 300;
// Simplification tolerance: half a pixel.
const TOLERANCE_KM = 0.5 * KM_PER_PIXEL;
// Land rings smaller than this many square pixels would draw as nothing.
const MIN_RING_AREA_PX2 = 0.5;
// Rings wholly farther than this from the centre are dropped before
// projecting; nothing kept may come near the antipode, where the azimuthal
// projection has no single position.
const FAR_DEG = 60;
const ANTIPODE_GUARD_DEG = 20;
// Stored coordinates are whole hundredths of a degree.
const QUANT = 100;
const LINE_WIDTH = 100;

const DEG = Math.PI / 180;

function parseArgs(argv) {
  const args = { atlas: null, out: null };
  for (let i = 0; i < argv.length; i++) {
    const a = argv[i];
    if (a === '--atlas') args.atlas = argv[++i];
    else if (a === '--out') args.out = argv[++i];
    else throw new Error(`unknown argument ${a}`);
  }
  if (!args.atlas) throw new Error('usage: mapgen.mjs --atlas DIR [--out FILE]');
  if (!args.out) {
    const here = dirname(fileURLToPath(import.meta.url));
    args.out = resolve(here, '../../location/data/builtinmap.txt');
  }
  return args;
}

// ---- TopoJSON ---------------------------------------------------------------

// Absolute lon/lat points of every arc of a quantised topology.
function decodeArcs(topo) {
  const { scale, translate } = topo.transform;
  return topo.arcs.map((arc) => {
    let x = 0;
    let y = 0;
    return arc.map(([dx, dy]) => {
      x += dx;
      y += dy;
      return [x * scale[0] + translate[0], y * scale[1] + translate[1]];
    });
  });
}

// The points of arc i; a negative index ~i is arc i reversed.
function arcPoints(arcs, i) {
  return i >= 0 ? arcs[i] : arcs[~i].slice().reverse();
}

function ringFromArcs(arcs, indices) {
  const ring = [];
  for (const i of indices) {
    const pts = arcPoints(arcs, i);
    ring.push(...(ring.length ? pts.slice(1) : pts));
  }
  return ring;
}

// Polygons of a geometry as lists of rings (outer ring, then holes).
function polygonsOf(geom) {
  if (geom.type === 'Polygon') return [geom.arcs];
  if (geom.type === 'MultiPolygon') return geom.arcs;
  return [];
}

function landRings(topo) {
  const arcs = decodeArcs(topo);
  const rings = [];
  for (const geom of topo.objects.land.geometries) {
    for (const polygon of polygonsOf(geom)) {
      for (const ring of polygon) rings.push(ringFromArcs(arcs, ring));
    }
  }
  return rings;
}

// Borders are the arcs that two different countries share; an arc of one
// country alone is coast.
function borderLines(topo) {
  const arcs = decodeArcs(topo);
  const users = new Map();
  topo.objects.countries.geometries.forEach((geom, g) => {
    for (const polygon of polygonsOf(geom)) {
      for (const ring of polygon) {
        for (const i of ring) {
          const a = i >= 0 ? i : ~i;
          if (!users.has(a)) users.set(a, new Set());
          users.get(a).add(g);
        }
      }
    }
  });
  const lines = [];
  for (const [a, set] of [...users.entries()].sort((p, q) => p[0] - q[0])) {
    if (set.size >= 2) lines.push(arcs[a]);
  }
  return lines;
}

// ---- azimuthal equidistant projection around the centre (sphere, km) -------

const SIN0 = Math.sin(CENTRE_LAT * DEG);
const COS0 = Math.cos(CENTRE_LAT * DEG);

function angularDistanceDeg([lon, lat]) {
  const c = SIN0 * Math.sin(lat * DEG) + COS0 * Math.cos(lat * DEG) * Math.cos((lon - CENTRE_LON) * DEG);
  return Math.acos(Math.max(-1, Math.min(1, c))) / DEG;
}

function forward([lon, lat]) {
  const phi = lat * DEG;
  const dl = (lon - CENTRE_LON) * DEG;
  const cosc = Math.max(-1, Math.min(1, SIN0 * Math.sin(phi) + COS0 * Math.cos(phi) * Math.cos(dl)));
  const c = Math.acos(cosc);
  const k = c < 1e-12 ? 1 : c / Math.sin(c);
  return [
    EARTH_KM * k * Math.cos(phi) * Math.sin(dl),
    EARTH_KM * k * (COS0 * Math.sin(phi) - SIN0 * Math.cos(phi) * Math.cos(dl)),
  ];
}

function inverse([x, y]) {
  const rho = Math.hypot(x, y);
  if (rho < 1e-9) return [CENTRE_LON, CENTRE_LAT];
  const c = rho / EARTH_KM;
  const lat = Math.asin(Math.cos(c) * SIN0 + (y * Math.sin(c) * COS0) / rho);
  const lon =
    CENTRE_LON * DEG + Math.atan2(x * Math.sin(c), rho * COS0 * Math.cos(c) - y * SIN0 * Math.sin(c));
  let lonDeg = lon / DEG;
  if (lonDeg > 180) lonDeg -= 360;
  if (lonDeg < -180) lonDeg += 360;
  return [lonDeg, lat / DEG];
}

// Geographic points to plane points, or null when the shape lies wholly far
// away. A kept shape must not come near the antipode.
function project(points) {
  const dist = points.map(angularDistanceDeg);
  if (dist.every((d) => d > FAR_DEG)) return null;
  if (dist.some((d) => d > 180 - ANTIPODE_GUARD_DEG)) {
    throw new Error('a shape near the map reaches the antipode; the cut would be wrong');
  }
  return points.map(forward);
}

// ---- cutting to the square --------------------------------------------------

// The four sides of the cut square as (inside test, crossing point).
const SIDES = [
  [(p) => p[0] >= -CUT_HALF_KM, (a, b) => crossAtX(a, b, -CUT_HALF_KM)],
  [(p) => p[0] <= CUT_HALF_KM, (a, b) => crossAtX(a, b, CUT_HALF_KM)],
  [(p) => p[1] >= -CUT_HALF_KM, (a, b) => crossAtY(a, b, -CUT_HALF_KM)],
  [(p) => p[1] <= CUT_HALF_KM, (a, b) => crossAtY(a, b, CUT_HALF_KM)],
];

function crossAtX(a, b, x) {
  const t = (x - a[0]) / (b[0] - a[0]);
  return [x, a[1] + t * (b[1] - a[1])];
}

function crossAtY(a, b, y) {
  const t = (y - a[1]) / (b[1] - a[1]);
  return [a[0] + t * (b[0] - a[0]), y];
}

// Sutherland-Hodgman against each side in turn. The part of the ring outside
// a side is replaced by a run along that side, which keeps the even-odd
// inside of every point within the square as it was.
function clipRing(ring) {
  let pts = ring;
  if (pts.length && samePoint(pts[0], pts[pts.length - 1])) pts = pts.slice(0, -1);
  for (const [inside, cross] of SIDES) {
    if (pts.length === 0) break;
    const out = [];
    for (let i = 0; i < pts.length; i++) {
      const cur = pts[i];
      const prev = pts[(i + pts.length - 1) % pts.length];
      const curIn = inside(cur);
      const prevIn = inside(prev);
      if (curIn) {
        if (!prevIn) out.push(cross(prev, cur));
        out.push(cur);
      } else if (prevIn) {
        out.push(cross(prev, cur));
      }
    }
    pts = out;
  }
  return pts;
}

// The pieces of a polyline that lie inside the square.
function clipLine(line) {
  const pieces = [];
  let piece = [];
  const insideAll = (p) => SIDES.every(([inside]) => inside(p));
  for (let i = 0; i + 1 < line.length; i++) {
    const seg = clipSegment(line[i], line[i + 1]);
    if (!seg) {
      if (piece.length) pieces.push(piece);
      piece = [];
      continue;
    }
    if (piece.length && !samePoint(piece[piece.length - 1], seg[0])) {
      pieces.push(piece);
      piece = [];
    }
    if (!piece.length) piece.push(seg[0]);
    piece.push(seg[1]);
    if (!insideAll(line[i + 1])) {
      pieces.push(piece);
      piece = [];
    }
  }
  if (piece.length) pieces.push(piece);
  return pieces.filter((p) => p.length >= 2);
}

// Liang-Barsky: the part of segment a-b inside the square, or null.
function clipSegment(a, b) {
  let t0 = 0;
  let t1 = 1;
  const dx = b[0] - a[0];
  const dy = b[1] - a[1];
  const tests = [
    [-dx, a[0] + CUT_HALF_KM],
    [dx, CUT_HALF_KM - a[0]],
    [-dy, a[1] + CUT_HALF_KM],
    [dy, CUT_HALF_KM - a[1]],
  ];
  for (const [p, q] of tests) {
    if (p === 0) {
      if (q < 0) return null;
      continue;
    }
    const r = q / p;
    if (p < 0) {
      if (r > t1) return null;
      if (r > t0) t0 = r;
    } else {
      if (r < t0) return null;
      if (r < t1) t1 = r;
    }
  }
  const at = (t) => (t === 0 ? a : t === 1 ? b : [a[0] + t * dx, a[1] + t * dy]);
  return [at(t0), at(t1)];
}

function samePoint(a, b) {
  return a[0] === b[0] && a[1] === b[1];
}

// ---- simplification -----------------------------------------------------------

function segmentDistance(p, a, b) {
  const dx = b[0] - a[0];
  const dy = b[1] - a[1];
  const len2 = dx * dx + dy * dy;
  let t = len2 === 0 ? 0 : ((p[0] - a[0]) * dx + (p[1] - a[1]) * dy) / len2;
  t = Math.max(0, Math.min(1, t));
  return Math.hypot(p[0] - (a[0] + t * dx), p[1] - (a[1] + t * dy));
}

// Douglas-Peucker on an open polyline; both ends stay.
function simplifyLine(pts, tol) {
  if (pts.length <= 2) return pts.slice();
  const keep = new Uint8Array(pts.length);
  keep[0] = 1;
  keep[pts.length - 1] = 1;
  const stack = [[0, pts.length - 1]];
  while (stack.length) {
    const [first, last] = stack.pop();
    let worst = -1;
    let worstDist = tol;
    for (let i = first + 1; i < last; i++) {
      const d = segmentDistance(pts[i], pts[first], pts[last]);
      if (d > worstDist) {
        worst = i;
        worstDist = d;
      }
    }
    if (worst >= 0) {
      keep[worst] = 1;
      stack.push([first, worst], [worst, last]);
    }
  }
  return pts.filter((_, i) => keep[i]);
}

// A ring is split at its first point and the point farthest from it, and
// both halves are simplified as lines.
function simplifyRing(ring, tol) {
  if (ring.length <= 3) return ring.slice();
  let far = 0;
  let farDist = -1;
  for (let i = 1; i < ring.length; i++) {
    const d = Math.hypot(ring[i][0] - ring[0][0], ring[i][1] - ring[0][1]);
    if (d > farDist) {
      far = i;
      farDist = d;
    }
  }
  const a = simplifyLine(ring.slice(0, far + 1), tol);
  const b = simplifyLine([...ring.slice(far), ring[0]], tol);
  return [...a, ...b.slice(1, -1)];
}

function ringAreaKm2(ring) {
  let s = 0;
  for (let i = 0; i < ring.length; i++) {
    const a = ring[i];
    const b = ring[(i + 1) % ring.length];
    s += a[0] * b[1] - b[0] * a[1];
  }
  return Math.abs(s) / 2;
}

// ---- quantising and writing ---------------------------------------------------

// Plane points back to whole hundredths of a degree, repeated points dropped.
function quantise(points) {
  const out = [];
  for (const p of points) {
    const [lon, lat] = inverse(p);
    const q = [Math.round(lon * QUANT), Math.round(lat * QUANT)];
    if (!out.length || !samePoint(out[out.length - 1], q)) out.push(q);
  }
  return out;
}

// One record: the kind, the point count, the first point, then the steps to
// each next point, wrapped at LINE_WIDTH characters.
function record(kind, pts) {
  const numbers = [pts[0][0], pts[0][1]];
  for (let i = 1; i < pts.length; i++) {
    numbers.push(pts[i][0] - pts[i - 1][0], pts[i][1] - pts[i - 1][1]);
  }
  const lines = [];
  let line = `${kind} ${pts.length}`;
  for (const n of numbers) {
    const word = String(n);
    if (line.length + 1 + word.length > LINE_WIDTH) {
      lines.push(line);
      line = word;
    } else {
      line += ` ${word}`;
    }
  }
  lines.push(line);
  return lines.join('\n');
}

function main() {
  const args = parseArgs(process.argv.slice(2));
  const land = JSON.parse(readFileSync(join(args.atlas, 'land-50m.json'), 'utf8'));
  const countries = JSON.parse(readFileSync(join(args.atlas, 'countries-50m.json'), 'utf8'));

  const minArea = MIN_RING_AREA_PX2 * KM_PER_PIXEL * KM_PER_PIXEL;
  const records = [];
  let landCount = 0;
  let borderCount = 0;
  let pointCount = 0;

  for (const ring of landRings(land)) {
    const plane = project(ring);
    if (!plane) continue;
    const cut = clipRing(plane);
    if (cut.length < 3 || ringAreaKm2(cut) < minArea) continue;
    let pts = quantise(simplifyRing(cut, TOLERANCE_KM));
    if (pts.length > 1 && samePoint(pts[0], pts[pts.length - 1])) pts = pts.slice(0, -1);
    if (pts.length < 3) continue;
    records.push(record('L', pts));
    landCount++;
    pointCount += pts.length;
  }
  for (const line of borderLines(countries)) {
    const plane = project(line);
    if (!plane) continue;
    for (const piece of clipLine(plane)) {
      const pts = quantise(simplifyLine(piece, TOLERANCE_KM));
      if (pts.length < 2) continue;
      records.push(record('B', pts));
      borderCount++;
      pointCount += pts.length;
    }
  }

  const header = [
    '# Built-in map of the station: land and country borders within 2000 km of',
    `# ${CENTRE_LAT} N, ${CENTRE_LON} E, with a margin. Written by tools/mapgen/mapgen.mjs`,
    '# from Natural Earth 1:50m (public domain) as packaged in the npm package',
    '# world-atlas (ISC licence, Copyright 2013-2019 Michael Bostock); see',
    '# tools/mapgen/README.md.',
    '#',
    '# Each record: "L" (a land ring, closed back to its first point) or "B" (a',
    '# border line), the number of points, the first point as longitude and',
    '# latitude in hundredths of a degree, then each further point as the step',
    '# from the one before. Records may run over several lines.',
  ];
  writeFileSync(args.out, `${header.join('\n')}\n${records.join('\n')}\n`);
  process.stderr.write(
    `${args.out}: ${landCount} land rings, ${borderCount} border lines, ${pointCount} points\n`,
  );
}

try {
  main();
} catch (e) {
  process.stderr.write(`mapgen: ${e.message}\n`);
  process.exit(1);
}
