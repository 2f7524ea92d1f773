// Largest-triangle-three-buckets down-sampling of one line. Pure.

/**
 * At most `threshold` of the points, chosen so the line keeps its shape: the
 * first and the last, and from each bucket between them the point that makes
 * the largest triangle with the point kept before it and the mean of the next
 * bucket. Fewer points than the threshold (or a threshold under 3) come back
 * as they are.
 */
export function lttb(xs: ArrayLike<number>, ys: ArrayLike<number>, threshold: number): [number[], number[]] {
  const n = Math.min(xs.length, ys.length);
  if (threshold >= n || threshold < 3) return [Array.from(xs).slice(0, n), Array.from(ys).slice(0, n)];
  const outX: number[] = [xs[0]];
  const outY: number[] = [ys[0]];
  const every = (n - 2) / (threshold - 2);
  let a = 0;
  for (let i = 0; i < threshold - 2; i++) {
    // The mean of the next bucket (the last point for the last bucket).
    const nextStart = Math.floor((i + 1) * every) + 1;
    const nextEnd = Math.min(Math.floor((i + 2) * every) + 1, n);
    let avgX = 0;
    let avgY = 0;
    for (let j = nextStart; j < nextEnd; j++) {
      avgX += xs[j];
      avgY += ys[j];
    }
    const span = nextEnd - nextStart;
    if (span > 0) {
      avgX /= span;
      avgY /= span;
    } else {
      avgX = xs[n - 1];
      avgY = ys[n - 1];
    }
    const start = Math.floor(i * every) + 1;
    const end = Math.floor((i + 1) * every) + 1;
    let best = start;
    let bestArea = -1;
    for (let j = start; j < end; j++) {
      const area = Math.abs((xs[a] - avgX) * (ys[j] - ys[a]) - (xs[a] - xs[j]) * (avgY - ys[a]));
      if (area > bestArea) {
        bestArea = area;
        best = j;
      }
    }
    outX.push(xs[best]);
    outY.push(ys[best]);
    a = best;
  }
  outX.push(xs[n - 1]);
  outY.push(ys[n - 1]);
  return [outX, outY];
}
