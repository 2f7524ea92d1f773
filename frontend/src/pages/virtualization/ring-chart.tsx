import * as echarts from 'echarts/core';
import { PieChart } from 'echarts/charts';
import { Chart, type ChartProps } from '@/shared/chart';

// Only this page draws rings.
echarts.use([PieChart]);

export function RingChart(props: ChartProps) {
  return <Chart {...props} />;
}
