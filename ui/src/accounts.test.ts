import { describe, expect, it } from 'vitest';
import { chooseArgs } from './accounts';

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
