import { describe, expect, it } from 'vitest';
import { otherReason, showFile, type ViewerFile } from './viewer';
import { glassNote } from './window_settings';

const file = (over: Partial<ViewerFile>): ViewerFile => ({
  name: 'a.md', path: '/tmp/a.md', kind: 'text',
  view: { rel: 'a.md', size: 3, kind: 'text', text: 'abc', dataUrl: null }, refused: null, ...over,
});

// Answers each command from a table, as the program would.
const asking = (answers: Record<string, unknown>) =>
  (<T,>(name: string) => (name in answers ? Promise.resolve(answers[name] as T) : Promise.reject(`no ${name}`)));

describe('the viewer page', () => {
  it('asks only for what the kind of file needs', async () => {
    const md = await showFile(asking({ viewer_file: file({ kind: 'markdown' }), viewer_markdown: '<h1>A</h1>' }) as never);
    expect(md).toMatchObject({ state: 'markdown', html: '<h1>A</h1>' });
    const html = await showFile(asking({ viewer_file: file({ kind: 'html' }), viewer_preview_url: 'morvik-preview://localhost/2f/a.html' }) as never);
    expect(html).toMatchObject({ state: 'html', url: 'morvik-preview://localhost/2f/a.html' });
    const refused = await showFile(asking({ viewer_file: file({ refused: 'This window has no file.' }) }) as never);
    expect(refused).toEqual({ state: 'refused', text: 'This window has no file.' });
  });

  it('says why a file has no view of its own', () => {
    expect(otherReason(file({ kind: 'other', view: { rel: 'big.log', size: 3 * 1024 * 1024, kind: 'large', text: null, dataUrl: null } })))
      .toBe('a.md is too large to show here (3.0 MB).');
    expect(otherReason(file({ kind: 'other', view: { rel: 'x.bin', size: 3, kind: 'binary', text: null, dataUrl: null } })))
      .toBe('a.md is not text the viewer can show.');
  });

  it('tells what the glass will do', () => {
    const base = { windowGlass: null, updatesButton: true, glassApplied: null, restartNeeded: false, windowsTransparencyOff: null } as const;
    expect(glassNote({ ...base, windowGlass: 'native', restartNeeded: true })).toMatch(/next time/);
    expect(glassNote({ ...base, windowGlass: 'native' })).toMatch(/could not put that glass/);
    expect(glassNote(base)).toBe('The window is solid.');
  });
});
