import { QueryView } from '@/components/query-view';
import { formatBytes } from '@/lib/format';
import type { ProcessNode } from '@/lib/queries';
import { useModuleQuery } from '@/lib/query';
import { textOf } from '@/lib/text';

// Past this depth the indentation stops growing, so deep chains stay readable.
const MAX_INDENT_LEVEL = 24;

function Node({ node, level }: { node: ProcessNode; level: number }) {
  const children = node.children as ProcessNode[];
  return (
    <li>
      <div className="flex items-baseline gap-2 py-0.5" style={{ paddingLeft: Math.min(level, MAX_INDENT_LEVEL) * 14 }}>
        <span className="w-16 shrink-0 text-right font-mono text-xs text-muted-foreground">{textOf(node.pid)}</span>
        <span className="font-medium">{node.name}</span>
        <span className="text-xs text-muted-foreground">{`${node.user} · ${textOf(node.cpu)}% · ${formatBytes(node.mem)}`}</span>
      </div>
      {children.length > 0 && (
        <ul>
          {children.map((c) => (
            <Node key={c.pid} node={c} level={level + 1} />
          ))}
        </ul>
      )}
    </li>
  );
}

export function ProcessTreeTab() {
  const q = useModuleQuery('processes.tree', null, { live: true, refresh: 10 });
  return (
    <QueryView q={q}>
      {(roots) => (
        <ul
          aria-label="Process tree"
          // A list that scrolls on its own takes focus, so the keyboard can scroll it.
          // eslint-disable-next-line jsx-a11y/no-noninteractive-tabindex
          tabIndex={0}
          className="surface max-h-[70vh] overflow-auto p-4 text-[13px]"
        >
          {(roots as ProcessNode[]).map((n) => (
            <Node key={n.pid} node={n} level={0} />
          ))}
        </ul>
      )}
    </QueryView>
  );
}
