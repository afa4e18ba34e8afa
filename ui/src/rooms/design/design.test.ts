import { describe, expect, it } from 'vitest';
import type { LookShot, StyleRow } from '../../commands';
import { frameBox, rowDeclared, rowPlace, shotLabel, shotPicture, shotState } from './design';

const row = (over: Partial<StyleRow>): StyleRow => ({
  property: 'padding', value: '4px 8px', declared: 'padding: 4px 8px;', declaredValue: '4px 8px', rule: '.card',
  inherited: false, file: 'index.html', line: 7, var: null, token: null, exact: true, whyNot: null, ...over,
});

describe('the design room', () => {
  it('draws narrow and wide frames side by side at a third of their width', () => {
    expect(frameBox({ key: 'p1-phone', preview: 'p1', size: { name: 'phone', width: 390, height: 844 } }))
      .toEqual({ width: 130, height: 300 });
    expect(frameBox({ key: 'p1-tiny', preview: 'p1', size: { name: 'tiny', width: 100, height: 100 } }).width).toBe(120);
  });
  it('tells where a row is written, or why it cannot be changed there', () => {
    expect(rowPlace(row({}))).toBe('index.html:7');
    expect(rowPlace(row({ exact: false, file: null, line: null, whyNot: 'It is set in its style attribute.' })))
      .toBe('It is set in its style attribute.');
    expect(rowDeclared(row({ inherited: true }))).toBe('.card { padding: 4px 8px; } (from an ancestor)');
    expect(rowDeclared(row({ declared: null }))).toBe('');
  });
  it('names each look shot and what it shows', () => {
    const shot: LookShot = { page: '/', size: { name: 'phone', width: 390, height: 844 }, state: 'differs', pixels: 12,
      outside: 0, resized: false, now: '/d/now.png', approved: '/w/a.png', marked: '/d/marked.png', keeps: 'design/look/phone.png' };
    expect(shotLabel(shot)).toBe('phone');
    expect(shotLabel({ ...shot, page: '/about' })).toBe('/about at phone');
    expect(shotPicture(shot)).toBe('/d/marked.png');
    expect(shotPicture({ ...shot, state: 'new', marked: null })).toBe('/d/now.png');
    expect(shotState(shot)).toBe('differs: 12 pixels, all where the change applies');
    expect(shotState({ ...shot, outside: 3, resized: true }))
      .toBe("differs: 12 pixels, and the page's length changed, 3 outside where the change applies");
    expect(shotState({ ...shot, state: 'same' })).toBe('same as approved');
  });
});
