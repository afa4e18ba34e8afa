import { describe, expect, it } from 'vitest';
import { chooseArgs } from './accounts';
import { statusLine, usageLine } from './accounts-panel';

describe('account choice arguments', () => {
  it('send only what the chosen scope needs', () => {
    const form = { vendor: 'github' as const, account: 'github-work', project: 'Shop', repository: '/src/app' };
    expect(chooseArgs({ ...form, scope: 'everywhere' })).toEqual({ vendor: 'github', account: 'github-work' });
    expect(chooseArgs({ ...form, scope: 'project' })).toEqual({ vendor: 'github', account: 'github-work', project: 'Shop' });
    expect(chooseArgs({ ...form, scope: 'repository' }))
      .toEqual({ vendor: 'github', account: 'github-work', project: 'Shop', repository: '/src/app' });
    expect(chooseArgs({ ...form, account: '', scope: 'project' })).toEqual({ vendor: 'github', project: 'Shop' });
  });
});

describe('statusLine', () => {
  const base = { id: 'a', installed: true, signedIn: false, who: null, plan: null, organisation: null, note: null };
  it('says what the program said, with its note after', () => {
    const rows: [Parameters<typeof statusLine>[0], string][] = [
      [{ ...base, installed: false }, 'Its program is not installed on this computer.'],
      [base, 'Not signed in.'],
      [{ ...base, signedIn: true, who: 'ada@example.org', plan: 'max', organisation: 'Acme' }, 'Signed in as ada@example.org · max plan · Acme.'],
      [{ ...base, signedIn: true, note: 'X is set.' }, 'Signed in. X is set.'],
    ];
    for (const [status, line] of rows) expect(statusLine(status)).toBe(line);
  });
});

describe('usageLine', () => {
  it('shows what was said and where, or nothing when nothing is known', () => {
    const known = { account: 'x', vendor: 'codex' as const, name: 'Codex · W', says: '5-hour window: 20% used', from: "Codex's own record of its limits", at: null };
    expect(usageLine(known)).toBe("5-hour window: 20% used (Codex's own record of its limits)");
    expect(usageLine({ ...known, says: null, from: null })).toBeNull();
    expect(usageLine(undefined)).toBeNull();
  });
});
