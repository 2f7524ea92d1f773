// The folder analyzer's treemap option. Pure, so its shape is tested and
// benchmarked without a canvas.
import { formatBytes } from '@/lib/format';
import { escapeHtml } from '@/lib/text';
import type { TreeTile } from './model';

interface TileParam {
  name?: unknown;
  value?: unknown;
}

export function treemapOption(tiles: TreeTile[]): Record<string, unknown> {
  return {
    // Up to 60 folders of 20 tiles each: drawn at once, since growing 1,200 tiles in costs every frame of it.
    animation: false,
    tooltip: {
      formatter: (p: TileParam) => `<b>${escapeHtml(p.name)}</b><br/>${escapeHtml(formatBytes(p.value))}`,
    },
    series: [
      {
        type: 'treemap',
        name: 'Directory size treemap',
        data: tiles,
        roam: false,
        nodeClick: false,
        breadcrumb: { show: false },
        width: '100%',
        height: '100%',
        top: 0,
        left: 0,
        label: {
          show: true,
          fontSize: 11,
          formatter: (p: TileParam) => `${String(p.name ?? '')}\n${formatBytes(p.value)}`,
        },
        itemStyle: { borderColor: '#fff', borderWidth: 1, gapWidth: 1 },
        levels: [{ itemStyle: { borderWidth: 2, gapWidth: 2 } }, { colorSaturation: [0.35, 0.6] }],
      },
    ],
  };
}
