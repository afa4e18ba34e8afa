import { describe, expect, it } from 'vitest';
import { followBoxes, innerPixels, intersect, type Frames, type Rect } from './page-place';

const rect = (x: number, y: number, width: number, height: number): Rect => ({ x, y, width, height });

// A page's frames run by hand, each box measured as the test says it stands now.
function handFrames(measured: Map<HTMLElement, { box: Rect; visible: Rect }>) {
  let waiting: (() => void) | null = null;
  const frames: Frames = {
    measure: (el) => measured.get(el)!,
    next: (run) => { waiting = run; return 1; },
    cancel: () => { waiting = null; },
  };
  return { frames, frame: () => { const run = waiting; waiting = null; run?.(); } };
}

function later() {
  let resolve: () => void = () => {};
  const promise = new Promise<void>((r) => { resolve = r; });
  return { promise, resolve };
}

const settle = () => new Promise((r) => setTimeout(r, 0));

describe('a page window over its box', () => {
  it('covers only whole pixels inside the box and the parts in view', () => {
    expect(innerPixels(rect(10.4, 20.6, 100.2, 50))).toEqual(rect(11, 21, 99, 49));
    expect(innerPixels(rect(10, 20, 100, 50))).toEqual(rect(10, 20, 100, 50));
    expect(intersect(rect(0, 0, 100, 100), rect(50, -20, 100, 60))).toEqual(rect(50, 0, 50, 40));
    // Apart, they leave nothing, at the box's corner.
    expect(intersect(rect(10, 700, 100, 100), rect(0, 0, 1100, 650))).toEqual(rect(10, 700, 0, 0));
  });

  it('is placed one placing at a time, the latest rectangles winning, shown once placed and hidden last', async () => {
    const el = {} as HTMLElement;
    const measured = new Map([[el, { box: rect(0, 0, 400, 300), visible: rect(0, 0, 400, 300) }]]);
    const { frames, frame } = handFrames(measured);
    const placed: Rect[] = [];
    const said: string[] = [];
    const answers: ReturnType<typeof later>[] = [];
    const place = (_box: Rect, visible: Rect) => {
      placed.push(visible);
      const answer = later();
      answers.push(answer);
      return answer.promise;
    };
    const stop = followBoxes([{ el: () => el, place }], async () => { said.push('show'); },
      async () => { said.push('hide'); }, () => {}, frames);
    expect(placed).toEqual([rect(0, 0, 400, 300)]);

    // Scrolled twice while the first placing is on its way: only the last place is sent, after it.
    measured.set(el, { box: rect(0, -50, 400, 300), visible: rect(0, 0, 400, 250) });
    frame();
    measured.set(el, { box: rect(0, -90, 400, 300), visible: rect(0, 0, 400, 210) });
    frame();
    expect(placed.length).toBe(1);
    expect(said).toEqual([]);
    answers[0].resolve();
    await settle();
    expect(said).toEqual(['show']);
    frame();
    expect(placed).toEqual([rect(0, 0, 400, 300), rect(0, 0, 400, 210)]);
    // Nothing moved: nothing is sent again.
    answers[1].resolve();
    await settle();
    frame();
    expect(placed.length).toBe(2);

    // Stopped while a placing is on its way: the pages are hidden only after it.
    measured.set(el, { box: rect(0, 0, 400, 300), visible: rect(0, 0, 0, 0) });
    frame();
    stop();
    await settle();
    expect(said).toEqual(['show']);
    answers[2].resolve();
    await settle();
    expect(said).toEqual(['show', 'hide']);
    frame();
    expect(placed.length).toBe(3);
  });

  it('hides a room left before the next room shows, each ask once the one before was answered', async () => {
    const preview = {} as HTMLElement, look = {} as HTMLElement;
    const measured = new Map([[preview, { box: rect(0, 0, 400, 300), visible: rect(0, 0, 400, 300) }],
      [look, { box: rect(0, 0, 200, 100), visible: rect(0, 0, 200, 100) }]]);
    const said: string[] = [];
    const answers = new Map<string, ReturnType<typeof later>>();
    // Each ask is told at once and answered when the test says.
    const ask = (what: string) => () => {
      said.push(what);
      const answer = later();
      answers.set(what, answer);
      return answer.promise;
    };
    const room = (el: HTMLElement, name: string, place: () => Promise<unknown>) =>
      followBoxes([{ el: () => el, place }], ask(`show ${name}`), ask(`hide ${name}`), () => {},
        handFrames(measured).frames);

    // Preview is left while its first placing is on its way; Look places at once.
    const slowPlacing = later();
    const leavePreview = room(preview, 'preview', () => slowPlacing.promise);
    leavePreview();
    const leaveLook = room(look, 'look', async () => {});
    await settle();
    expect(said).toEqual([]);
    slowPlacing.resolve();
    await settle();
    expect(said).toEqual(['hide preview']);
    answers.get('hide preview')!.resolve();
    await settle();
    expect(said).toEqual(['hide preview', 'show look']);

    // Back to Preview at once: Look's hide goes after its show was answered, Preview's show after that.
    leaveLook();
    room(preview, 'preview again', async () => {});
    await settle();
    expect(said).toEqual(['hide preview', 'show look']);
    answers.get('show look')!.resolve();
    await settle();
    expect(said).toEqual(['hide preview', 'show look', 'hide look']);
    answers.get('hide look')!.resolve();
    await settle();
    expect(said).toEqual(['hide preview', 'show look', 'hide look', 'show preview again']);
    answers.get('show preview again')!.resolve();
  });
});
