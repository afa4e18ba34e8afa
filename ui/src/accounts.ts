// The accounts as the program sends them (`accounts_list` and the changing account commands), and
// the pure decisions of the accounts panel.

import type { Account, AccountsView, ArgsOf, Vendor } from './commands';

export type { Account, AccountsView, Vendor };

export const VENDORS: { vendor: Vendor; name: string }[] = [
  { vendor: 'claude', name: 'Claude Code' },
  { vendor: 'codex', name: 'Codex' },
  { vendor: 'github', name: 'GitHub' },
];

export type Scope = 'everywhere' | 'project' | 'repository';

export interface ChoiceForm {
  scope: Scope;
  vendor: Vendor;
  account: string; // '' chooses nothing: the choice is cleared
  project: string;
  repository: string;
}

// The arguments of `account_choose` for what the form says. A project is sent only for a project
// or repository choice, a repository only for a repository choice, an account only when one is
// picked. Texts go as typed: the program answers its own sentence for an unknown project or path.
export function chooseArgs(form: ChoiceForm): ArgsOf<'account_choose'> {
  const args: ArgsOf<'account_choose'> = { vendor: form.vendor };
  if (form.account !== '') args.account = form.account;
  if (form.scope !== 'everywhere') args.project = form.project;
  if (form.scope === 'repository') args.repository = form.repository;
  return args;
}

export const vendorName = (vendor: Vendor): string => VENDORS.find((v) => v.vendor === vendor)?.name ?? vendor;

// "GitHub · Work", as the program names an account.
export const displayName = (account: Account): string => `${vendorName(account.vendor)} · ${account.label}`;

// The usual account stands for the vendor program's own sign-in: it has no folder of its own.
export const isUsual = (account: Account): boolean => account.folder === undefined;

// What the usual account is, beside its name.
export const usualNote = (account: Account): string =>
  `how ${vendorName(account.vendor)} is signed in outside Morvik`;
