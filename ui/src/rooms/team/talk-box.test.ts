import { describe, expect, it } from 'vitest';
import type { Attachment } from '../../commands';
import { addAttachments, pastedName, pathsOfUriList, typingTeller, withMentions, withTakenBack } from './talk-box';

const file = (path: string, mention: string): Attachment => ({ kind: 'file', name: path.split('/').pop()!, path, mention });

describe('what goes with a message', () => {
  it('reads the local paths of a drop, and nothing else', () => {
    const list = [
      '# dropped from the file manager',
      'file:///home/ann/shop/My%20Screen%20(1).png',
      'file://localhost/home/ann/shop/src/',
      'https://example.com/page.html',
      'file://elsewhere/share/a.txt',
      'file:///bad%E0%A4%A',
      'not an address',
      '',
    ].join('\r\n');
    expect(pathsOfUriList(list)).toEqual(['/home/ann/shop/My Screen (1).png', '/home/ann/shop/src/']);
  });

  it('mentions each attachment after the words, once each', () => {
    const a = file('/s/a.ts', '@src/a.ts');
    const b = file('/s/My b.png', '@"My b.png"');
    const both = addAttachments(addAttachments([], [a]), [b, a]);
    expect(both).toEqual([a, b]);
    expect(withMentions('  look at these \n', both)).toBe('look at these @src/a.ts @"My b.png"');
    expect(withMentions('   ', both)).toBe('@src/a.ts @"My b.png"');
    expect(withMentions(' just words ', [])).toBe('just words');
  });

  it('names a paste that came without a name from its type', () => {
    const cases: [string, string, string][] = [
      ['shot.png', 'image/png', 'shot.png'],
      ['', 'image/png', 'pasted.png'],
      ['', 'image/jpeg', 'pasted.jpg'],
      ['', 'image/svg+xml', 'pasted.svg'],
      ['  ', '', 'pasted'],
    ];
    for (const [name, type, kept] of cases) expect(pastedName(name, type), `${name}|${type}`).toBe(kept);
  });
});

describe('words taken back into the queue line', () => {
  it('go before what the person is typing there, never over it', () => {
    const cases: [string[], string, string][] = [
      [['fix the test'], '', 'fix the test'],
      [['fix the test'], 'and then land it ', 'fix the test and then land it '],
      [['first', 'second'], '  also this', 'first second also this'],
      [['two\nlines '], 'more', 'two lines more'],
      [['  '], 'only mine', 'only mine'],
      [['back'], '   ', 'back'],
    ];
    for (const [taken, typed, line] of cases) expect(withTakenBack(taken, typed), JSON.stringify([taken, typed])).toBe(line);
  });
});

describe('telling the program the person types', () => {
  it('tells at the first key, then at most once every two seconds', () => {
    let now = 1000;
    let told = 0;
    const typed = typingTeller(() => { told += 1; }, 2000, () => now);
    const at = (ms: number) => { now = ms; typed(); return told; };
    expect([at(1000), at(1500), at(2999), at(3000), at(3001), at(4999), at(5000)]).toEqual([1, 1, 1, 2, 2, 2, 3]);
  });
});
