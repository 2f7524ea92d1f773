import { HardDrive, History, LogIn, ShieldCheck, Users, UsersRound } from 'lucide-react';
import { PageTabs, type PageTab } from '@/shared/page-tabs';
import { PageHeader } from '@/shared/page-header';
import { UsersTab } from './accounts';
import { GroupsTab, PermissionChangesTab, SessionsTab, SudoTab, UsageTab } from './more';

const TABS: PageTab[] = [
  { value: 'users', label: 'Users', icon: Users, body: UsersTab },
  { value: 'groups', label: 'Groups', icon: UsersRound, body: GroupsTab },
  { value: 'sudo', label: 'Administrators & sudo', icon: ShieldCheck, body: SudoTab },
  { value: 'sessions', label: 'Sessions & logins', icon: LogIn, body: SessionsTab },
  { value: 'disk', label: 'Usage & ownership', icon: HardDrive, body: UsageTab },
  { value: 'changes', label: 'Permission changes', icon: History, body: PermissionChangesTab },
] as const;

export default function UsersPage() {
  return (
    <div>
      <PageHeader
        icon={Users}
        title="Users, Groups & Permissions"
        description="Accounts, groups, administrator access, sessions and ownership. Password hashes are never shown."
        queries={['users.list', 'users.groups']}
      />
      <PageTabs tabs={TABS} />
    </div>
  );
}
