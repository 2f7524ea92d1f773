// What the file browser keeps for the window's life, so a visit to another
// tab of the page or to another page finds the folders, the order, the
// hidden-files choice and each folder's selection as they were left.
import { create } from 'zustand';
import type { FolderSortKey } from '@/lib/queries';
import type { FolderTabs } from './model';

export interface FolderSort {
  key: FolderSortKey;
  desc: boolean;
}

export const NAME_ORDER: FolderSort = { key: 'name', desc: false };

interface FilesState {
  tabs: FolderTabs;
  hidden: boolean;
  sort: FolderSort;
  /** Selected paths by folder. */
  selected: Record<string, readonly string[]>;
  setTabs: (tabs: FolderTabs) => void;
  setHidden: (hidden: boolean) => void;
  setSort: (sort: FolderSort) => void;
  setSelected: (folder: string, paths: readonly string[]) => void;
}

export const useFilesState = create<FilesState>()((set) => ({
  tabs: { paths: [], active: 0 },
  hidden: false,
  sort: NAME_ORDER,
  selected: {},
  setTabs: (tabs) => set({ tabs }),
  setHidden: (hidden) => set({ hidden }),
  setSort: (sort) => set({ sort }),
  setSelected: (folder, paths) => set((s) => ({ selected: { ...s.selected, [folder]: paths } })),
}));
