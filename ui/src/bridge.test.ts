import { describe, expect, it } from 'vitest';
import { errorText, invoke } from './bridge';

describe('the bridge outside the program', () => {
  it('refuses with a sentence instead of hanging', async () => {
    await expect(invoke('projects_list')).rejects.toBe('The Morvik program is not running behind this page.');
  });

  it('shows error sentences exactly as sent', () => {
    expect(errorText('Command nope not found')).toBe('Command nope not found');
    expect(errorText(new Error('boom'))).toBe('boom');
  });
});
