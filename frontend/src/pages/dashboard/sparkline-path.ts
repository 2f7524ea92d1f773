// The geometry of a tile's sparkline: pure, so its shape is tested without a
// browser. The curve is the chart library's smoothed line (the same control
// points), so the tiles look as they did when drawn by it, without a canvas
// and a chart instance per tile redrawn at every sample.

/** The top of the value scale when only its bottom (0) is fixed: the data's maximum rounded up to a "nice" step of about a fifth. */
export function niceMax(values: readonly (number | null)[]): number {
  let top = 0;
  for (const v of values) if (v !== null && Number.isFinite(v) && v > top) top = v;
  if (top === 0) return 1;
  const raw = top / 5;
  const exponent = Math.floor(Math.log10(raw));
  const unit = 10 ** exponent;
  const f = raw / unit;
  const step = (f < 1.5 ? 1 : f < 2.5 ? 2 : f < 4 ? 3 : f < 7 ? 5 : 10) * unit;
  return Math.ceil(top / step) * step;
}

type Pt = [number, number];

const r2 = (n: number) => Math.round(n * 100) / 100;

/** One run of points as "M … C …": each bend's control points from its neighbours, kept within their extremes. */
function smoothRun(pts: readonly Pt[], smooth: number): string {
  let d = `M${r2(pts[0][0])} ${r2(pts[0][1])}`;
  let [cx0, cy0] = pts[0];
  let [px, py] = pts[0];
  for (let i = 1; i < pts.length; i++) {
    const [x, y] = pts[i];
    const dx = x - px;
    const dy = y - py;
    if (dx * dx + dy * dy < 0.5) continue;
    let cx1 = x;
    let cy1 = y;
    let ncx = x;
    let ncy = y;
    if (i + 1 < pts.length) {
      const [nx, ny] = pts[i + 1];
      const lenPrev = Math.hypot(dx, dy);
      const lenNext = Math.hypot(nx - x, ny - y);
      const ratio = lenNext / (lenNext + lenPrev);
      ncx = x + (nx - px) * smooth * ratio;
      ncy = y + (ny - py) * smooth * ratio;
      ncx = Math.max(Math.min(ncx, Math.max(nx, x)), Math.min(nx, x));
      ncy = Math.max(Math.min(ncy, Math.max(ny, y)), Math.min(ny, y));
      const vx = ncx - x;
      const vy = ncy - y;
      cx1 = lenNext > 0 ? x - (vx * lenPrev) / lenNext : x;
      cy1 = lenNext > 0 ? y - (vy * lenPrev) / lenNext : y;
      cx1 = Math.max(Math.min(cx1, Math.max(px, x)), Math.min(px, x));
      cy1 = Math.max(Math.min(cy1, Math.max(py, y)), Math.min(py, y));
      ncx = lenPrev > 0 ? x + ((x - cx1) * lenNext) / lenPrev : x;
      ncy = lenPrev > 0 ? y + ((y - cy1) * lenNext) / lenPrev : y;
    }
    d += `C${r2(cx0)} ${r2(cy0)} ${r2(cx1)} ${r2(cy1)} ${r2(x)} ${r2(y)}`;
    [cx0, cy0] = [ncx, ncy];
    [px, py] = [x, y];
  }
  return d;
}

export interface SparklinePaths {
  /** The line: one "M…" run per stretch of values without a gap. */
  line: string;
  /** The area under each run, closed along the bottom. */
  area: string;
}

/**
 * The sparkline of `values` in a box of `width` × `height` pixels: the values
 * spread edge to edge, 0 at the bottom and `max` (else a nice top above the
 * largest value) 2 px below the top; a missing value breaks the line.
 */
export function sparklinePaths(values: readonly (number | null)[], width: number, height: number, max?: number): SparklinePaths {
  const top = 2;
  const span = height - top;
  const scale = max ?? niceMax(values);
  const step = values.length > 1 ? width / (values.length - 1) : 0;
  const runs: Pt[][] = [];
  let run: Pt[] = [];
  values.forEach((v, i) => {
    if (v === null || !Number.isFinite(v)) {
      if (run.length) runs.push(run);
      run = [];
      return;
    }
    run.push([i * step, top + span * (1 - v / scale)]);
  });
  if (run.length) runs.push(run);
  const lines = runs.filter((r) => r.length > 1).map((r) => smoothRun(r, 0.35));
  const areas = runs
    .filter((r) => r.length > 1)
    .map((r, k) => `${lines[k]}L${r2(r[r.length - 1][0])} ${height}L${r2(r[0][0])} ${height}Z`);
  return { line: lines.join(''), area: areas.join('') };
}
