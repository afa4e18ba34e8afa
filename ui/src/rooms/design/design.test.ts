import { describe, expect, it } from 'vitest';
import type { LookShot, StyleRow } from '../../commands';
import { frameBox, framesScale, rowDeclared, rowPlace, shotLabel, shotPicture, shotState, shownValue } from './design';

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
  it('draws the frames to fill their row, between a quarter and a third of their widths', () => {
    const frame = (width: number) => ({ key: `p1-${width}`, preview: 'p1', size: { name: `${width}`, width, height: 800 } });
    const three = [frame(390), frame(820), frame(1440)];
    const drawn = (frames: ReturnType<typeof frame>[], available: number) => {
      const scale = framesScale(frames, available, 12);
      return frames.map((f) => frameBox(f, scale).width).reduce((a, b) => a + b, 0) + 12 * (frames.length - 1);
    };
    // Wide enough: a third each. Narrower: they fill the row (rounding aside), a narrow frame held at
    // its least width. Narrower still than a quarter allows: a quarter, and the row scrolls.
    expect(framesScale(three, 2000, 12)).toBe(1 / 3);
    expect(framesScale(three, null, 12)).toBe(1 / 3);
    expect(Math.abs(drawn(three, 874) - 874)).toBeLessThanOrEqual(2);
    const held = [frame(200), frame(1440)];
    expect(frameBox(held[0], framesScale(held, 600, 12)).width).toBe(120);
    expect(Math.abs(drawn(held, 600) - 600)).toBeLessThanOrEqual(1);
    expect(framesScale(three, 500, 12)).toBe(1 / 4);
    expect(framesScale([], 500, 12)).toBe(1 / 3);
  });
  it('tells where a row is written, or why it cannot be changed there', () => {
    expect(rowPlace(row({}))).toBe('index.html:7');
    expect(rowPlace(row({ exact: false, file: null, line: null, whyNot: 'It is set in its style attribute.' })))
      .toBe('It is set in its style attribute.');
    expect(rowDeclared(row({ inherited: true }))).toBe('.card { padding: 4px 8px; } (from an ancestor)');
    expect(rowDeclared(row({ declared: null }))).toBe('');
  });
  it('shows a computed value with its numbers to two places at most', () => {
    for (const [value, shown] of [
      ['21.423912px', '21.42px'], ['0px 21.995px', '0px 22px'], ['rgba(0, 0, 0, 0.501961)', 'rgba(0, 0, 0, 0.5)'],
      ['4px 8px', '4px 8px'], ['1.5em', '1.5em'], ['Inter, sans-serif', 'Inter, sans-serif'],
    ]) expect(shownValue(value)).toBe(shown);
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
