// The charts that are not time series: bars on a category axis, rings and
// the score gauge, each a small canvas drawing of its own.
import { barBands, radiusOf, ringSlices, sliceAt, valueScale, type Slice } from './chart-geometry';
import {
  axisTooltipHtml,
  dot,
  FONT_FAMILY,
  isObj,
  labelFormatter,
  LABEL_FONT,
  Legend,
  lookOf,
  objOf,
  plainNumber,
  pointerIn,
  Surface,
  textWidth,
  Tooltip,
  type Obj,
} from './chart-frame';
import type { Drawn } from './chart-time';
import { escapeHtml } from '@/lib/text';

const numberOr = (v: unknown, fallback: number) => (typeof v === 'number' && Number.isFinite(v) ? v : fallback);
const valueOf = (v: unknown): number | null => {
  const n = isObj(v) ? v.value : v;
  return typeof n === 'number' && Number.isFinite(n) ? n : null;
};

/** Calls `draw` again for a pointer move, and hides the tooltip when the pointer leaves. */
function track(host: HTMLElement, tooltip: Tooltip, move: (x: number, y: number) => void, leave: () => void) {
  const onMove = (e: MouseEvent) => {
    const [x, y] = pointerIn(host, e);
    move(x, y);
  };
  const onLeave = () => {
    tooltip.hide();
    leave();
  };
  host.addEventListener('mousemove', onMove);
  host.addEventListener('mouseleave', onLeave);
  return () => {
    host.removeEventListener('mousemove', onMove);
    host.removeEventListener('mouseleave', onLeave);
  };
}

// ---- Bars ----

export function barChart(host: HTMLElement, first: Obj): Drawn {
  let option = first;
  const surface = new Surface(host);
  const tooltip = new Tooltip(host);
  tooltip.style(option);
  const hidden = new Set<number>();
  let hover = -1;

  const layout = () => {
    const horizontal = objOf(option.yAxis).type === 'category';
    const catAxis = objOf(horizontal ? option.yAxis : option.xAxis);
    const valAxis = objOf(horizontal ? option.xAxis : option.yAxis);
    const cats = (Array.isArray(catAxis.data) ? catAxis.data : []).map((c) => (typeof c === 'string' ? c : String(c ?? '')));
    const series = (Array.isArray(option.series) ? option.series : []).map((s) => objOf(s));
    const values = series.map((s) => (Array.isArray(s.data) ? s.data : []).map(valueOf));
    let lo = 0;
    let hi = 0;
    values.forEach((vs, i) => {
      if (hidden.has(i)) return;
      for (const v of vs) {
        if (v === null) continue;
        lo = Math.min(lo, v);
        hi = Math.max(hi, v);
      }
    });
    const scale = valueScale(lo, hi, horizontal ? 4 : 3, {
      min: typeof valAxis.min === 'number' ? valAxis.min : undefined,
      max: typeof valAxis.max === 'number' ? valAxis.max : undefined,
      interval: typeof valAxis.interval === 'number' ? valAxis.interval : undefined,
    });
    const fmt = labelFormatter(valAxis);
    const grid = objOf(option.grid);
    // The house grid holds the labels inside it; a page's own grid places the axes.
    const contain = grid.outerBoundsContain !== undefined || grid.left === undefined;
    const W = surface.width;
    const H = surface.height;
    const left0 = numberOr(grid.left, 12);
    const right = W - numberOr(grid.right, 16);
    const top = numberOr(grid.top, 36);
    const bottom0 = H - numberOr(grid.bottom, 10);
    const tickTexts = scale.ticks.map(fmt);
    const leftLabels = horizontal ? cats : tickTexts;
    const labelW = Math.max(0, ...leftLabels.map((t) => textWidth(t)));
    const left = contain ? left0 + labelW + 14 : left0;
    const bottom = contain ? bottom0 - 11 - 14 : bottom0;
    return { horizontal, catAxis, valAxis, cats, series, values, scale, tickTexts, left, right, top, bottom, labelW };
  };

  const draw = () => {
    const ctx = surface.begin(host);
    if (!ctx) return;
    const look = lookOf(option);
    const L = layout();
    const { horizontal, cats, values, scale, left, right, top, bottom } = L;
    if (right <= left || bottom <= top) return;
    const span = scale.max - scale.min || 1;
    const valPos = (v: number) => (horizontal ? left + ((v - scale.min) / span) * (right - left) : bottom - ((v - scale.min) / span) * (bottom - top));
    const catLength = horizontal ? bottom - top : right - left;
    const shown = values.map((_v, i) => i).filter((i) => !hidden.has(i));
    const bands = barBands(cats.length, catLength, shown.length);
    const inverse = objOf(horizontal ? option.yAxis : option.xAxis).inverse === true;
    const catStart = (i: number) => {
      const k = horizontal && !inverse ? cats.length - 1 - i : i;
      return (horizontal ? top : left) + k * bands.band;
    };
    ctx.font = LABEL_FONT;
    ctx.lineWidth = 1;
    // Split lines and value labels.
    ctx.strokeStyle = look.split;
    ctx.fillStyle = look.text;
    scale.ticks.forEach((t, i) => {
      const p = Math.round(valPos(t)) + 0.5;
      ctx.beginPath();
      if (horizontal) {
        ctx.moveTo(p, top);
        ctx.lineTo(p, bottom);
      } else {
        ctx.moveTo(left, p);
        ctx.lineTo(right, p);
      }
      ctx.stroke();
      const text = L.tickTexts[i];
      if (horizontal) {
        ctx.textAlign = 'center';
        ctx.textBaseline = 'top';
        ctx.fillText(text, p, bottom + 8);
      } else {
        ctx.textAlign = 'right';
        ctx.textBaseline = 'middle';
        ctx.fillText(text, left - 8, p);
      }
    });
    // The hovered category, under the bars.
    if (hover >= 0 && hover < cats.length) {
      const start = catStart(hover);
      if (objOf(objOf(option.tooltip).axisPointer).type === 'shadow') {
        ctx.fillStyle = 'rgba(150,150,150,0.12)';
        if (horizontal) ctx.fillRect(left, start, right - left, bands.band);
        else ctx.fillRect(start, top, bands.band, bottom - top);
      } else {
        ctx.strokeStyle = look.pointer;
        ctx.setLineDash([4, 4]);
        ctx.beginPath();
        const c = Math.round(start + bands.band / 2) + 0.5;
        if (horizontal) {
          ctx.moveTo(left, c);
          ctx.lineTo(right, c);
        } else {
          ctx.moveTo(c, top);
          ctx.lineTo(c, bottom);
        }
        ctx.stroke();
        ctx.setLineDash([]);
      }
    }
    // Bars from the zero line (or the axis floor).
    const base = valPos(Math.max(scale.min, Math.min(0, scale.max)));
    shown.forEach((s, k) => {
      ctx.fillStyle = look.palette[s % look.palette.length];
      values[s].forEach((v, i) => {
        if (v === null || i >= cats.length) return;
        const at = catStart(i) + bands.offset(k);
        const p = valPos(Math.max(scale.min, Math.min(scale.max, v)));
        if (horizontal) ctx.fillRect(Math.min(base, p), at, Math.abs(p - base), bands.bar);
        else ctx.fillRect(at, Math.min(base, p), bands.bar, Math.abs(p - base));
      });
    });
    // The axis line and the category labels, every one that has room.
    ctx.strokeStyle = look.split;
    ctx.beginPath();
    if (horizontal) {
      ctx.moveTo(left + 0.5, top);
      ctx.lineTo(left + 0.5, bottom);
    } else {
      ctx.moveTo(left, Math.round(base) + 0.5);
      ctx.lineTo(right, Math.round(base) + 0.5);
    }
    ctx.stroke();
    ctx.fillStyle = look.text;
    const room = horizontal ? 14 : Math.max(...cats.map((c) => textWidth(c)), 0) + 8;
    const every = Math.max(1, Math.ceil(room / Math.max(1, bands.band)));
    cats.forEach((c, i) => {
      if (i % every !== 0) return;
      const mid = catStart(i) + bands.band / 2;
      if (horizontal) {
        ctx.textAlign = 'right';
        ctx.textBaseline = 'middle';
        const max = left - 8 - 4;
        let text = c;
        if (textWidth(text) > max) {
          while (text.length > 1 && textWidth(`${text}…`) > max) text = text.slice(0, -1);
          text = `${text}…`;
        }
        ctx.fillText(text, left - 8, mid);
      } else {
        ctx.textAlign = 'center';
        ctx.textBaseline = 'top';
        ctx.fillText(c, mid, bottom + 8);
      }
    });
  };

  const legendOf = (o: Obj) =>
    o.legend !== undefined
      ? new Legend(
          host,
          o,
          (Array.isArray(o.series) ? o.series : []).map((s) => String(objOf(s).name ?? '')),
          lookOf(o).palette,
          (i, shown) => {
            if (shown) hidden.delete(i);
            else hidden.add(i);
            draw();
          },
        )
      : null;
  const legend = legendOf(option);

  const untrack = track(
    host,
    tooltip,
    (x, y) => {
      const L = layout();
      const inside = x >= L.left && x <= L.right && y >= L.top && y <= L.bottom;
      let i = -1;
      if (inside && L.cats.length > 0) {
        const band = ((L.horizontal ? L.bottom - L.top : L.right - L.left) / L.cats.length) || 1;
        const k = Math.floor(((L.horizontal ? y - L.top : x - L.left) / band));
        const inverse = objOf(L.horizontal ? option.yAxis : option.xAxis).inverse === true;
        i = L.horizontal && !inverse ? L.cats.length - 1 - k : k;
        if (i < 0 || i >= L.cats.length) i = -1;
      }
      if (i !== hover) {
        hover = i;
        draw();
      }
      if (i < 0) {
        tooltip.hide();
        return;
      }
      const tip = objOf(option.tooltip);
      const fmt =
        typeof tip.valueFormatter === 'function' ? (v: number) => String((tip.valueFormatter as (v: unknown) => unknown)(v)) : plainNumber;
      const look = lookOf(option);
      const rows = L.series
        .map((s, k) => ({ s, k }))
        .filter(({ k }) => !hidden.has(k) && L.values[k][i] !== null && L.values[k][i] !== undefined)
        .map(({ s, k }) => ({ colour: look.palette[k % look.palette.length], name: String(s.name ?? ''), value: fmt(L.values[k][i] as number) }));
      tooltip.show(axisTooltipHtml(L.cats[i], rows), x, y);
    },
    () => {
      if (hover !== -1) {
        hover = -1;
        draw();
      }
    },
  );

  draw();
  return {
    update(next) {
      option = next;
      draw();
    },
    resize: draw,
    dispose() {
      untrack();
      legend?.remove();
      tooltip.remove();
      surface.remove();
    },
  };
}

// ---- Rings ----

interface Item {
  name: string;
  value: number;
  colour: string;
  opacity: number;
}

export function ringChart(host: HTMLElement, first: Obj): Drawn {
  let option = first;
  const surface = new Surface(host);
  const tooltip = new Tooltip(host);
  tooltip.style(option);
  let hover = -1;

  const model = () => {
    const look = lookOf(option);
    const s = objOf(Array.isArray(option.series) ? option.series[0] : undefined);
    const items: Item[] = (Array.isArray(s.data) ? s.data : []).map((d, i) => {
      const o = objOf(d);
      const style = objOf(o.itemStyle);
      return {
        name: String(o.name ?? ''),
        value: valueOf(d) ?? 0,
        colour: typeof style.color === 'string' ? style.color : look.palette[i % look.palette.length],
        opacity: numberOr(style.opacity, 1),
      };
    });
    const half = Math.min(surface.width, surface.height) / 2;
    const radius = Array.isArray(s.radius) ? s.radius : [0, s.radius ?? '75%'];
    const inner = radiusOf(radius[0], half, 0);
    const outer = radiusOf(radius[1], half, 0.75);
    const slices = ringSlices(
      items.map((it) => it.value),
      numberOr(s.padAngle, 0),
    );
    const grow = numberOr(objOf(s.emphasis).scaleSize, 10);
    return { look, s, items, inner, outer, slices, grow, cx: surface.width / 2, cy: surface.height / 2 };
  };

  const draw = () => {
    const ctx = surface.begin(host);
    if (!ctx) return;
    const m = model();
    // A box of no size (a hidden tab, a page on its way out) draws nothing:
    // an arc of a negative radius throws.
    if (m.outer <= 0 || m.inner < 0) return;
    if (m.slices.length === 0) {
      // Nothing above zero: the empty track alone.
      ctx.strokeStyle = m.look.split;
      ctx.lineWidth = m.outer - m.inner;
      ctx.beginPath();
      ctx.arc(m.cx, m.cy, (m.outer + m.inner) / 2, 0, Math.PI * 2);
      ctx.stroke();
      return;
    }
    m.slices.forEach((sl: Slice, i) => {
      if (sl.end <= sl.start) return;
      const it = m.items[i];
      const r = m.outer + (i === hover ? m.grow : 0);
      ctx.globalAlpha = it.opacity;
      ctx.fillStyle = it.colour;
      ctx.beginPath();
      ctx.arc(m.cx, m.cy, r, sl.start, sl.end);
      ctx.arc(m.cx, m.cy, m.inner, sl.end, sl.start, true);
      ctx.closePath();
      ctx.fill();
    });
    ctx.globalAlpha = 1;
  };

  const untrack = track(
    host,
    tooltip,
    (x, y) => {
      const m = model();
      const i = sliceAt(m.slices, x - m.cx, y - m.cy, m.inner, m.outer + (hover >= 0 ? m.grow : 0));
      if (i !== hover) {
        hover = i;
        draw();
      }
      if (i < 0) {
        tooltip.hide();
        return;
      }
      const it = m.items[i];
      const tip = objOf(option.tooltip);
      const params = {
        name: it.name,
        value: it.value,
        percent: m.slices[i].share * 100,
        color: it.colour,
        seriesName: String(m.s.name ?? ''),
        data: Array.isArray(m.s.data) ? m.s.data[i] : undefined,
      };
      const html =
        typeof tip.formatter === 'function'
          ? String((tip.formatter as (p: unknown) => unknown)(params))
          : `${escapeHtml(params.seriesName)}<br/><span style="display:inline-flex;align-items:center;gap:6px">${dot(it.colour)}${escapeHtml(it.name)}: ${escapeHtml(plainNumber(it.value))} (${params.percent.toFixed(1)}%)</span>`;
      tooltip.show(html, x, y);
    },
    () => {
      if (hover !== -1) {
        hover = -1;
        draw();
      }
    },
  );

  draw();
  return {
    update(next) {
      option = next;
      draw();
    },
    resize: draw,
    dispose() {
      untrack();
      tooltip.remove();
      surface.remove();
    },
  };
}

// ---- Gauge ----

export function gaugeChart(host: HTMLElement, first: Obj): Drawn {
  let option = first;
  const surface = new Surface(host);

  const draw = () => {
    const ctx = surface.begin(host);
    if (!ctx) return;
    const look = lookOf(option);
    const s = objOf(Array.isArray(option.series) ? option.series[0] : undefined);
    const min = numberOr(s.min, 0);
    const max = numberOr(s.max, 100);
    const value = valueOf(Array.isArray(s.data) ? s.data[0] : undefined) ?? min;
    const from = (-numberOr(s.startAngle, 225) * Math.PI) / 180;
    const to = (-numberOr(s.endAngle, -45) * Math.PI) / 180;
    const sweep = ((to - from) % (Math.PI * 2) + Math.PI * 2) % (Math.PI * 2) || Math.PI * 2;
    const half = Math.min(surface.width, surface.height) / 2;
    const r = radiusOf(s.radius, half, 0.75);
    const cx = surface.width / 2;
    const cy = surface.height / 2;
    const line = objOf(objOf(s.axisLine).lineStyle);
    const stops = Array.isArray(line.color) ? line.color : [];
    const last = stops.length > 0 && Array.isArray(stops[stops.length - 1]) ? (stops[stops.length - 1] as unknown[])[1] : undefined;
    const trackWidth = numberOr(line.width, 10);
    const ink = look.palette[0];
    // A box of no size (a hidden tab, a page on its way out) draws nothing:
    // an arc of a negative radius throws.
    if (r - trackWidth / 2 <= 0) return;
    ctx.lineCap = 'butt';
    ctx.lineWidth = trackWidth;
    ctx.strokeStyle = typeof last === 'string' ? last : look.split;
    ctx.beginPath();
    ctx.arc(cx, cy, r - trackWidth / 2, from, from + sweep);
    ctx.stroke();
    const share = Math.max(0, Math.min(1, (value - min) / (max - min || 1)));
    const progress = objOf(s.progress);
    if (progress.show === true && share > 0) {
      ctx.lineWidth = numberOr(progress.width, 10);
      ctx.strokeStyle = ink;
      ctx.beginPath();
      ctx.arc(cx, cy, r - trackWidth / 2, from, from + sweep * share);
      ctx.stroke();
    }
    const detail = objOf(s.detail);
    if (detail.show !== false) {
      const size = numberOr(detail.fontSize, 28);
      const offset = Array.isArray(detail.offsetCenter) ? detail.offsetCenter.map((v) => numberOr(v, 0)) : [0, 0];
      const template = typeof detail.formatter === 'string' ? detail.formatter : '{value}';
      ctx.font = `600 ${size}px ${FONT_FAMILY}`;
      ctx.fillStyle = typeof detail.color === 'string' && detail.color !== 'inherit' ? detail.color : ink;
      ctx.textAlign = 'center';
      ctx.textBaseline = 'middle';
      ctx.fillText(template.replace('{value}', plainNumber(value)), cx + offset[0], cy + offset[1]);
    }
  };

  draw();
  return {
    update(next) {
      option = next;
      draw();
    },
    resize: draw,
    dispose: () => surface.remove(),
  };
}
