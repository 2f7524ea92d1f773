import * as React from 'react';
import type { LucideIcon } from 'lucide-react';
import { Tabs, TabsContent, TabsList, TabsTrigger } from '@/components/ui/tabs';

/** One tab of a page: its content is an element, or a component drawn only while the tab is shown. */
export interface PageTab {
  value: string;
  label: string;
  icon?: LucideIcon;
  body: React.ReactNode | React.ComponentType;
}

/** A page's tab strip, the first tab selected on entry; only the selected tab's content exists. */
export function PageTabs({ tabs, label }: { tabs: readonly PageTab[]; label?: string }) {
  return (
    <Tabs defaultValue={tabs[0]?.value}>
      <TabsList aria-label={label}>
        {tabs.map(({ value, label: text, icon: Icon }) => (
          <TabsTrigger key={value} value={value}>
            {Icon && <Icon aria-hidden />}
            {text}
          </TabsTrigger>
        ))}
      </TabsList>
      {tabs.map(({ value, body }) => (
        <TabsContent key={value} value={value}>
          {typeof body === 'function' ? React.createElement(body) : body}
        </TabsContent>
      ))}
    </Tabs>
  );
}
