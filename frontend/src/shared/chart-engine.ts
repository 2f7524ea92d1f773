// The chart engine behind `Chart`: the option's first series picks the kind
// of drawing; a change of kind (or a start over) makes the drawing anew, an
// update of the same kind hands it only the new option.
import { barChart, gaugeChart, ringChart } from './chart-shapes';
import { objOf, type Obj } from './chart-frame';
import { timeChart, type Drawn } from './chart-time';

export interface EngineChart {
  setOption(option: Obj, settings?: { notMerge?: boolean }): void;
  resize(): void;
  dispose(): void;
}

type Kind = 'line' | 'bar' | 'pie' | 'gauge' | 'none';

function kindOf(option: Obj): Kind {
  const first = objOf(Array.isArray(option.series) ? option.series[0] : undefined).type;
  return first === 'line' || first === 'bar' || first === 'pie' || first === 'gauge' ? first : 'none';
}

const MAKERS: Record<Exclude<Kind, 'none'>, (host: HTMLElement, option: Obj) => Drawn> = {
  line: timeChart,
  bar: barChart,
  pie: ringChart,
  gauge: gaugeChart,
};

export function init(host: HTMLElement): EngineChart {
  if (getComputedStyle(host).position === 'static') host.style.position = 'relative';
  let drawn: Drawn | null = null;
  let kind: Kind = 'none';
  return {
    setOption(option, settings) {
      const next = kindOf(option);
      if (drawn && next === kind && !settings?.notMerge) {
        drawn.update(option);
        return;
      }
      drawn?.dispose();
      drawn = null;
      kind = next;
      if (next !== 'none') drawn = MAKERS[next](host, option);
    },
    resize() {
      drawn?.resize();
    },
    dispose() {
      drawn?.dispose();
      drawn = null;
    },
  };
}
