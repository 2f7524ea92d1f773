// The donut of the file-types tab. Pure, so its shape is tested without a canvas.
import { formatBytes } from '@/lib/format';
import { escapeHtml } from '@/lib/text';
import { categoryColour } from './model';

export interface TypeSlice {
  category: string;
  size: number;
}

interface SliceParam {
  name?: unknown;
  value?: unknown;
  percent?: unknown;
}

export function typesDonutOption(slices: TypeSlice[], chosen: string | null): Record<string, unknown> {
  return {
    tooltip: {
      formatter: (p: SliceParam) =>
        `<b>${escapeHtml(p.name)}</b><br/>${escapeHtml(formatBytes(p.value))} · ${Number(p.percent ?? 0).toFixed(1)}%`,
    },
    series: [
      {
        type: 'pie',
        name: 'File types by size',
        radius: ['58%', '84%'],
        padAngle: 1,
        itemStyle: { borderRadius: 6 },
        label: { show: false },
        labelLine: { show: false },
        emphasis: { scaleSize: 5 },
        data: slices.map((s) => ({
          name: s.category,
          value: s.size,
          itemStyle: { color: categoryColour(s.category), opacity: chosen !== null && chosen !== s.category ? 0.25 : 1 },
        })),
      },
    ],
  };
}
