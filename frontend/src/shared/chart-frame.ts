// What every kind of chart shares: the house colours read from the option,
// the tooltip box, the legend and a canvas kept at the device's pixel ratio.
import { formatNumber } from '@/lib/format';
import { escapeHtml } from '@/lib/text';

export type Obj = Record<string, unknown>;

export const isObj = (v: unknown): v is Obj => v !== null && typeof v === 'object' && !Array.isArray(v);
export const objOf = (v: unknown): Obj => (isObj(v) ? v : {});
const textOr = (v: unknown, fallback: string) => (typeof v === 'string' && v !== '' ? v : fallback);

export const FONT_FAMILY = 'Inter, system-ui, sans-serif';
export const LABEL_FONT = `11px ${FONT_FAMILY}`;

export interface Look {
  palette: string[];
  text: string;
  split: string;
  pointer: string;
}

/** The colours the house style put into the option. */
export function lookOf(option: Obj): Look {
  const palette = Array.isArray(option.color) ? option.color.filter((c): c is string => typeof c === 'string') : [];
  const x = objOf(Array.isArray(option.xAxis) ? option.xAxis[0] : option.xAxis);
  const y = objOf(Array.isArray(option.yAxis) ? option.yAxis[0] : option.yAxis);
  const tip = objOf(option.tooltip);
  return {
    palette: palette.length > 0 ? palette : ['#005A9C'],
    text: textOr(objOf(option.textStyle).color, '#6b7280'),
    split: textOr(objOf(objOf(y.splitLine).lineStyle).color, textOr(objOf(objOf(x.axisLine).lineStyle).color, 'rgba(15,23,42,0.07)')),
    pointer: textOr(objOf(objOf(objOf(tip.axisPointer).lineStyle)).color, 'rgba(15,23,42,0.18)'),
  };
}

/** A colour with the alpha given, from "#rrggbb"; any other form is kept as it is. */
export function withAlpha(colour: string, alpha: number): string {
  const m = /^#([0-9a-f]{6})$/i.exec(colour);
  if (!m) return colour;
  const n = Number.parseInt(m[1], 16);
  return `rgba(${n >> 16},${(n >> 8) & 255},${n & 255},${alpha})`;
}

/** A number as the axes and tooltips show it when the page gives no formatter. */
export function plainNumber(v: number): string {
  return Number.isFinite(v) ? formatNumber(v, 2) : '';
}

/** A label formatter of an axis: the page's function, else the plain number. */
export function labelFormatter(axis: Obj): (v: number) => string {
  const f = objOf(axis.axisLabel).formatter;
  return typeof f === 'function' ? (v) => String((f as (v: number) => unknown)(v)) : plainNumber;
}

let measurer: CanvasRenderingContext2D | null | undefined;
/** The width of a text in the label font. */
export function textWidth(text: string, font = LABEL_FONT): number {
  if (measurer === undefined) measurer = document.createElement('canvas').getContext('2d');
  if (!measurer) return text.length * 6;
  measurer.font = font;
  return measurer.measureText(text).width;
}

export function dot(colour: string): string {
  const c = /^[#a-zA-Z0-9(),.\s%]+$/.test(colour) ? colour : 'currentColor';
  return `<span style="display:inline-block;width:8px;height:8px;border-radius:50%;background:${c};flex:none"></span>`;
}

/** The rows of an axis tooltip: a header, then a dot, a name and a value per series. */
export function axisTooltipHtml(header: string, rows: { colour: string; name: string; value: string }[]): string {
  return (
    `<div style="margin-bottom:6px;opacity:0.7">${escapeHtml(header)}</div>` +
    rows
      .map(
        (r) =>
          `<div style="display:flex;align-items:center;gap:6px">${dot(r.colour)}<span>${escapeHtml(r.name)}</span>` +
          `<span style="margin-left:auto;padding-left:16px;font-weight:600;font-variant-numeric:tabular-nums">${escapeHtml(r.value)}</span></div>`,
      )
      .join('')
  );
}

/** The tooltip box of one chart, styled from the option's tooltip and kept inside the chart. */
export class Tooltip {
  readonly el: HTMLDivElement;
  constructor(private readonly host: HTMLElement) {
    this.el = document.createElement('div');
    this.el.className = 'zorq-chart-tip';
    const s = this.el.style;
    s.position = 'absolute';
    s.pointerEvents = 'none';
    s.zIndex = '5';
    s.display = 'none';
    s.whiteSpace = 'nowrap';
    host.appendChild(this.el);
  }

  style(option: Obj) {
    const tip = objOf(option.tooltip);
    const text = objOf(tip.textStyle);
    const pad = Array.isArray(tip.padding) ? tip.padding.map((p) => `${Number(p)}px`).join(' ') : '10px 14px';
    this.el.style.cssText =
      `position:absolute;pointer-events:none;z-index:5;display:none;white-space:nowrap;left:0;top:0;padding:${pad};` +
      `border:${Number(tip.borderWidth ?? 1)}px solid ${textOr(tip.borderColor, 'rgba(15,23,42,0.10)')};` +
      `background:${textOr(tip.backgroundColor, '#fff')};color:${textOr(text.color, '#0f1d33')};` +
      `font:${Number(text.fontSize ?? 12)}px ${textOr(text.fontFamily, FONT_FAMILY)};line-height:1.5;` +
      textOr(tip.extraCssText, '');
  }

  /** Shows the markup near (x, y) of the host, on the side where it fits. */
  show(html: string, x: number, y: number) {
    if (this.el.innerHTML !== html) this.el.innerHTML = html;
    this.el.style.display = 'block';
    const w = this.el.offsetWidth;
    const h = this.el.offsetHeight;
    const W = this.host.clientWidth;
    const H = this.host.clientHeight;
    let left = x + 16;
    if (left + w > W) left = Math.max(0, x - 16 - w);
    const top = Math.min(Math.max(0, y - h / 2), Math.max(0, H - h));
    this.el.style.transform = `translate(${Math.round(left)}px,${Math.round(top)}px)`;
  }

  hide() {
    this.el.style.display = 'none';
  }

  remove() {
    this.el.remove();
  }
}

/** The legend: one rounded marker and name per series; a click hides or shows that series. */
export class Legend {
  readonly el: HTMLDivElement;
  private items: HTMLSpanElement[] = [];
  constructor(host: HTMLElement, option: Obj, names: string[], colours: string[], onToggle: (i: number, shown: boolean) => void) {
    const legend = objOf(option.legend);
    const text = objOf(legend.textStyle);
    this.el = document.createElement('div');
    const s = this.el.style;
    s.cssText = `position:absolute;z-index:4;display:flex;flex-wrap:wrap;gap:4px ${Number(legend.itemGap ?? 10)}px;font:11px ${FONT_FAMILY};color:${textOr(text.color, 'inherit')};user-select:none`;
    const top = Number(legend.top ?? 0);
    s.top = `${Number.isFinite(top) ? top : 0}px`;
    if (legend.right !== undefined) s.right = `${Number(legend.right)}px`;
    else if (legend.left !== undefined) s.left = `${Number(legend.left)}px`;
    else {
      s.left = '50%';
      s.transform = 'translateX(-50%)';
    }
    const w = Number(legend.itemWidth ?? 10);
    const h = Number(legend.itemHeight ?? 4);
    names.forEach((name, i) => {
      const item = document.createElement('span');
      item.style.cssText = 'display:inline-flex;align-items:center;gap:5px;cursor:pointer';
      const mark = document.createElement('span');
      mark.style.cssText = `display:inline-block;width:${w}px;height:${h}px;border-radius:${Math.min(w, h) / 2}px;background:${colours[i % colours.length]}`;
      item.append(mark, document.createTextNode(name));
      let shown = true;
      item.addEventListener('click', () => {
        shown = !shown;
        item.style.opacity = shown ? '1' : '0.4';
        onToggle(i, shown);
      });
      this.items.push(item);
      this.el.appendChild(item);
    });
    host.appendChild(this.el);
  }

  remove() {
    this.el.remove();
  }
}

/** A canvas over the whole host, its bitmap at the device's pixel ratio. */
export class Surface {
  readonly canvas: HTMLCanvasElement;
  width = 0;
  height = 0;
  constructor(host: HTMLElement) {
    this.canvas = document.createElement('canvas');
    this.canvas.style.cssText = 'position:absolute;inset:0;width:100%;height:100%;display:block';
    host.appendChild(this.canvas);
  }

  /** The context, sized to the host and cleared; null without a canvas. */
  begin(host: HTMLElement): CanvasRenderingContext2D | null {
    const ratio = window.devicePixelRatio || 1;
    this.width = host.clientWidth;
    this.height = host.clientHeight;
    const pw = Math.round(this.width * ratio);
    const ph = Math.round(this.height * ratio);
    // Setting a size, even the same one, makes a new bitmap: only when it changes.
    if (this.canvas.width !== pw) this.canvas.width = pw;
    if (this.canvas.height !== ph) this.canvas.height = ph;
    const ctx = this.canvas.getContext('2d');
    if (!ctx) return null;
    ctx.setTransform(ratio, 0, 0, ratio, 0, 0);
    ctx.clearRect(0, 0, this.width, this.height);
    return ctx;
  }

  remove() {
    this.canvas.remove();
  }
}

/** The pointer's position in the host. */
export function pointerIn(host: HTMLElement, e: MouseEvent): [number, number] {
  const r = host.getBoundingClientRect();
  return [e.clientX - r.left, e.clientY - r.top];
}
