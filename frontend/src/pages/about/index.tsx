import { CircleHelp, Keyboard, LifeBuoy, Shield } from 'lucide-react';
import { QueryView } from '@/components/query-view';
import { KeyValueGrid } from '@/components/ui/values';
import { useModuleQuery } from '@/lib/query';
import { PageHeader, SectionCard } from '@/shared/page-header';
import { COMMAND_LINE, KEYBOARD, PRINCIPLES, TROUBLESHOOTING, VERSION_ROWS } from './about';

function VersionCard() {
  const q = useModuleQuery('app.version');
  return (
    <SectionCard title="Zerlap Orvan">
      <QueryView q={q}>
        {(v) => <KeyValueGrid cols={1} data={v} fields={VERSION_ROWS.map(([label, get]) => [label, () => get(v)])} />}
      </QueryView>
    </SectionCard>
  );
}

export default function AboutPage() {
  return (
    <div>
      <PageHeader icon={CircleHelp} title="About & Help" />
      <div className="grid grid-cols-1 gap-4 md:grid-cols-2">
        <VersionCard />
        <SectionCard
          title={
            <>
              <Shield aria-hidden className="size-4" />
              Safety &amp; privacy principles
            </>
          }
        >
          <ul className="list-disc space-y-1.5 pl-5 text-[13px]">
            {PRINCIPLES.map((p) => (
              <li key={p}>{p}</li>
            ))}
          </ul>
        </SectionCard>
        <SectionCard
          className="md:col-span-2"
          title={
            <>
              <LifeBuoy aria-hidden className="size-4" />
              Troubleshooting
            </>
          }
        >
          <dl className="grid gap-3 text-[13px]">
            {TROUBLESHOOTING.map(([q, a]) => (
              <div key={q}>
                <dt className="font-medium">{q}</dt>
                <dd className="mt-0.5 text-muted-foreground">{a}</dd>
              </div>
            ))}
          </dl>
        </SectionCard>
        <SectionCard
          title={
            <>
              <Keyboard aria-hidden className="size-4" />
              Keyboard &amp; accessibility
            </>
          }
        >
          <ul className="list-disc space-y-1.5 pl-5 text-[13px]">
            {KEYBOARD.map((k) => (
              <li key={k}>{k}</li>
            ))}
          </ul>
        </SectionCard>
        <SectionCard title="Command-line">
          <pre className="inset-panel whitespace-pre-wrap break-words p-4 font-mono text-xs leading-relaxed">{COMMAND_LINE}</pre>
        </SectionCard>
      </div>
    </div>
  );
}
