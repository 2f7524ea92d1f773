import * as React from 'react';
import { Chart } from '@/shared/chart';
import { sparklineOption } from './dashboard';

export function Sparkline({ values, color, max }: { values: (number | null)[]; color: string; max?: number }) {
  const option = React.useMemo(() => sparklineOption(values, color, max), [values, color, max]);
  return <Chart option={option} height={48} ariaLabel="Trend" />;
}
