import * as React from 'react';
import { Braces } from 'lucide-react';
import { Button } from '@/components/ui/button';
import { Dialog, DialogContent, DialogHeader, DialogTitle } from '@/components/ui/dialog';
import { CodeBlock, KeyValueGrid } from '@/components/ui/values';
import { Details, DetailsSummary } from '@/components/ui/details';
import { keyLabel } from '@/lib/labels';
import { textOf } from '@/lib/text';
import { DataTable, type Column } from './data-table';
import { FILTER_ABOVE, isRecordList, reportColumns } from './report-columns';

const muted = (text: string) => <span className="text-muted-foreground">{text}</span>;

function RecordTable({ rows }: { rows: Record<string, unknown>[] }) {
  const [open, setOpen] = React.useState<Record<string, unknown> | null>(null);
  const { columns, hidden } = React.useMemo(() => reportColumns(rows), [rows]);
  const cols: Column<Record<string, unknown>>[] = React.useMemo(() => columns.map((k) => ({ key: k, label: k })), [columns]);
  return (
    <div className="flex flex-col gap-1.5">
      {hidden > 0 && <p className="text-xs text-muted-foreground">{`+${hidden} more fields — “All fields” on a row shows them`}</p>}
      <DataTable<Record<string, unknown>>
        rows={rows}
        columns={cols}
        search={rows.length > FILTER_ABOVE}
        rowKey={(_r, i) => String(i)}
        maxHeight="40vh"
        windowed
        actions={
          hidden > 0
            ? (row) => (
                <Button variant="ghost" size="sm" onClick={() => setOpen(row)}>
                  <Braces aria-hidden />
                  All fields
                </Button>
              )
            : undefined
        }
      />
      {open && (
        <Dialog open onOpenChange={(o) => !o && setOpen(null)}>
          <DialogContent wide aria-describedby={undefined}>
            <DialogHeader>
              <DialogTitle>All fields of this row</DialogTitle>
            </DialogHeader>
            <ReportValueView value={open} />
          </DialogContent>
        </Dialog>
      )}
    </div>
  );
}

/** Any report value: tables for lists of records, grids for plain members, nested blocks below. */
export function ReportValueView({ value, depth = 0 }: { value: unknown; depth?: number }) {
  if (value === null || value === undefined) return muted('Not available');
  if (Array.isArray(value)) {
    if (value.length === 0) return muted('none');
    if (isRecordList(value)) return <RecordTable rows={value} />;
    return <span>{value.map((v) => textOf(v)).join(', ')}</span>;
  }
  if (typeof value === 'object') {
    const entries = Object.entries(value as Record<string, unknown>);
    const plain = entries.filter(([, v]) => v === null || typeof v !== 'object');
    const nested = entries.filter(([, v]) => v !== null && typeof v === 'object');
    return (
      <div className="flex flex-col gap-3">
        {plain.length > 0 && <KeyValueGrid data={Object.fromEntries(plain)} />}
        {nested.map(([k, v]) =>
          depth <= 2 ? (
            <Details key={k} open={depth === 0}>
              <DetailsSummary>{keyLabel(k)}</DetailsSummary>
              <div className="pl-4">
                <ReportValueView value={v} depth={depth + 1} />
              </div>
            </Details>
          ) : (
            <CodeBlock key={k} value={v} />
          ),
        )}
      </div>
    );
  }
  return <span>{textOf(value)}</span>;
}
