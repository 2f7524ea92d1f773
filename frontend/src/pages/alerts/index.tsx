import * as React from 'react';
import { Bell, CheckCheck, Inbox, Settings, Trash2 } from 'lucide-react';
import { QueryView } from '@/components/query-view';
import { Badge } from '@/components/ui/badge';
import { Button } from '@/components/ui/button';
import { Select } from '@/components/ui/select';
import { Tabs, TabsContent, TabsList, TabsTrigger } from '@/components/ui/tabs';
import { formatAgo, formatDateTime } from '@/lib/format';
import type { AlertInbox, MarkArgs, StoredNote } from '@/lib/queries';
import { useInvalidate, useModuleQuery } from '@/lib/query';
import { useUiStore } from '@/lib/store';
import { isPageId } from '@/lib/pages';
import { StatusBadge } from '@/shared/bits';
import { DataTable, type Column } from '@/shared/data-table';
import { runQueryWithToast } from '@/shared/notify';
import { PageHeader } from '@/shared/page-header';
import { categoriesOf, filterNotes } from './alerts';
import { RulesTab } from './rules-tab';

export default function AlertsPage() {
  const list = useModuleQuery('alerts.list', null, { live: true, refresh: 15 });
  const unread = list.data?.unread;
  return (
    <div>
      <PageHeader
        icon={Bell}
        title="Notifications & Alert Centre"
        description="Central inbox with categories, acknowledgement, de-duplication, quiet hours and escalation"
        queries={['alerts.list']}
        actions={list.data ? <Badge variant="secondary">{`${typeof unread === 'number' ? unread : '—'} unread`}</Badge> : undefined}
      />
      <Tabs defaultValue="inbox">
        <TabsList>
          <TabsTrigger value="inbox">
            <Inbox aria-hidden />
            Inbox & history
          </TabsTrigger>
          <TabsTrigger value="rules">
            <Settings aria-hidden />
            Rules & preferences
          </TabsTrigger>
        </TabsList>
        <TabsContent value="inbox">
          <InboxTab />
        </TabsContent>
        <TabsContent value="rules">
          <RulesTab />
        </TabsContent>
      </Tabs>
    </div>
  );
}

function InboxTab() {
  const list = useModuleQuery('alerts.list', null, { live: true, refresh: 15 });
  const invalidate = useInvalidate();
  const navigate = useUiStore((s) => s.navigate);
  const [category, setCategory] = React.useState('');
  const [severity, setSeverity] = React.useState('');
  const [show, setShow] = React.useState('all');

  const mark = async (args: MarkArgs, success?: string) => {
    await runQueryWithToast('alerts.mark', args, { success });
    void invalidate('alerts.list');
  };

  return (
    <QueryView<AlertInbox>
      q={list}
      empty={(d) => !Array.isArray(d.notifications) || d.notifications.length === 0}
      emptyText="No notifications."
    >
      {(d) => {
        const notes = d.notifications;
        const shown = filterNotes(notes, { category, severity, show });
        const columns: Column<StoredNote>[] = [
          { key: 'severity', label: <span className="sr-only">Severity</span>, render: (n) => <StatusBadge s={n.severity} />, sort: false },
          {
            key: 'title',
            label: 'Alert',
            render: (n) => (
              <span className="flex flex-wrap items-center gap-1.5">
                <span className={n.read ? undefined : 'font-semibold'}>{n.title}</span>
                {typeof n.count === 'number' && n.count > 1 && <Badge variant="secondary">{`×${n.count}`}</Badge>}
                {n.escalated === true && <Badge variant="destructive">escalated</Badge>}
              </span>
            ),
          },
          { key: 'body', label: 'Detail' },
          { key: 'category', label: 'Category' },
          {
            key: 'ts',
            label: 'When',
            render: (n) => <span title={formatDateTime(n.ts)}>{formatAgo(n.ts)}</span>,
          },
        ];
        return (
          <div className="flex flex-col gap-3">
            <div className="flex flex-wrap gap-2">
              <Button
                variant="outline"
                size="sm"
                onClick={() => void mark({ all: true, read: true }, 'All notifications marked as read')}
              >
                <CheckCheck aria-hidden />
                Mark all read
              </Button>
              <Button
                variant="outline"
                size="sm"
                onClick={async () => {
                  await runQueryWithToast('alerts.clear', null, { success: 'Read notifications cleared' });
                  void invalidate('alerts.list');
                }}
              >
                <Trash2 aria-hidden />
                Clear read
              </Button>
            </div>
            <DataTable<StoredNote>
              rows={shown}
              columns={columns}
              rowKey={(n) => n.id}
              filters={
                <>
                  <Select aria-label="Category" value={category} onChange={(e) => setCategory(e.target.value)}>
                    <option value="">All categories</option>
                    {categoriesOf(notes).map((c) => (
                      <option key={c} value={c}>
                        {c}
                      </option>
                    ))}
                  </Select>
                  <Select aria-label="Severity" value={severity} onChange={(e) => setSeverity(e.target.value)}>
                    <option value="">All severities</option>
                    <option value="critical">Critical</option>
                    <option value="warning">Warning</option>
                    <option value="info">Info</option>
                  </Select>
                  <Select aria-label="Show" value={show} onChange={(e) => setShow(e.target.value)}>
                    <option value="all">All</option>
                    <option value="unread">Unread</option>
                    <option value="unack">Unacknowledged</option>
                  </Select>
                </>
              }
              actions={(n) => (
                <>
                  {typeof n.module === 'string' && n.module !== '' && (
                    <Button
                      variant="ghost"
                      size="sm"
                      onClick={async () => {
                        await mark({ ids: [n.id], read: true });
                        if (isPageId(n.module)) navigate(n.module);
                      }}
                    >
                      Open
                    </Button>
                  )}
                  {n.read === false && (
                    <Button variant="ghost" size="sm" onClick={() => void mark({ ids: [n.id], read: true })}>
                      Read
                    </Button>
                  )}
                  {n.acknowledged === false && (
                    <Button
                      variant="outline"
                      size="sm"
                      onClick={() => void mark({ ids: [n.id], acknowledged: true }, 'Alert acknowledged')}
                    >
                      Acknowledge
                    </Button>
                  )}
                </>
              )}
            />
          </div>
        );
      }}
    </QueryView>
  );
}
