import { Anchor, Boxes, CalendarClock, Cpu, History, Microchip, Package, Power, RefreshCw, ShieldCheck } from 'lucide-react';
import { StatusPanel } from '@/components/query-view';
import { PageTabs, type PageTab } from '@/shared/page-tabs';
import { formatAgo } from '@/lib/format';
import { useModuleQuery } from '@/lib/query';
import { memberOf, textOf } from '@/lib/text';
import { PageHeader, StatTile } from '@/shared/page-header';
import { AppsTab } from './apps';
import { AptTab } from './apt';
import { FirmwareTab } from './firmware';
import { HistoryTab } from './history';
import { HoldsTab } from './holds';
import { KernelsTab } from './kernels';
import { PolicyTab } from './policy';
import { RestartTab } from './restart';
import { CHECKING, countText, listsAge, notCheckedYet, releaseSupport, securityAlarm } from './updates-model';

function SummaryCards() {
  const summary = useModuleQuery('updates.summary', null, { live: true, refresh: 300 });
  const life = useModuleQuery('updates.lifecycle');
  const d = summary.data;
  // The first count of a session runs APT's simulations: seconds.
  // Until the first check has ended the counts are unknown, not zero.
  if (summary.isPending || notCheckedYet(d)) return <p className="mb-6 text-sm text-muted-foreground">{CHECKING}</p>;
  if (!d || typeof d !== 'object') return null;
  const reason = textOf(memberOf(summary.availability, 'reason'));
  const status = textOf(memberOf(summary.availability, 'status'));
  const l = life.data;
  const hasLife = !!l && typeof l === 'object' && l.release !== undefined;
  let lifeSub = '';
  if (hasLife) lifeSub = `${textOf(l.release)} · until ${textOf(l.standard_support_ends)}`;
  else if (life.isError) lifeSub = 'unavailable';
  return (
    <div className="mb-6 flex flex-col gap-3">
      <div className="grid gap-4 sm:grid-cols-2 lg:grid-cols-3 2xl:grid-cols-5">
        <StatTile label="APT updates" value={countText(d.apt)} />
        <StatTile
          label="Security updates"
          value={countText(d.security)}
          icon={ShieldCheck}
          tone={securityAlarm(d.security) ? 'text-destructive' : undefined}
        />
        <StatTile label="Snap refreshes" value={countText(d.snap)} />
        <StatTile label="Lists age" value={listsAge(d.lists_age_hours)} sub={`checked ${formatAgo(d.checked)}`} />
        <StatTile
          label="Release support"
          value={hasLife ? releaseSupport(l.days_left) : '—'}
          tone={hasLife && l.status === 'supported' ? undefined : 'text-warning'}
          sub={lifeSub}
        />
      </div>
      {status && status !== 'available' && reason && <StatusPanel status={status}>{reason}</StatusPanel>}
    </div>
  );
}

const TABS: PageTab[] = [
  { value: 'apt', label: 'Ubuntu & APT', icon: Package, body: () => <AptTab /> },
  { value: 'apps', label: 'Snap & Flatpak', icon: Boxes, body: () => <AppsTab /> },
  { value: 'kernel', label: 'Kernels', icon: Cpu, body: () => <KernelsTab /> },
  { value: 'fw', label: 'Firmware & drivers', icon: Microchip, body: () => <FirmwareTab /> },
  { value: 'policy', label: 'Policy & schedule', icon: CalendarClock, body: () => <PolicyTab /> },
  { value: 'holds', label: 'Holds & integrity', icon: Anchor, body: () => <HoldsTab /> },
  { value: 'history', label: 'History', icon: History, body: () => <HistoryTab /> },
  { value: 'restart', label: 'Restart', icon: Power, body: () => <RestartTab /> },
] as const;

export default function UpdatesPage() {
  const summary = useModuleQuery('updates.summary', null, { live: true, refresh: 300 });
  return (
    <div>
      <PageHeader
        icon={RefreshCw}
        title="Update Centre"
        description="Ubuntu, application, kernel, driver and firmware updates"
        updatedAt={summary.collectedAt}
        queries={['updates.summary', 'updates.apt', 'updates.snap']}
      />
      <SummaryCards />
      <PageTabs tabs={TABS} />
    </div>
  );
}
