// The moment the window's first frame is on the screen. What the person does not see at once (a
// figure behind Details, a part of a room not shown) waits for it, so that the first frame waits
// for none of it.

let painted: () => void = () => {};
const firstFrame = new Promise<void>((resolve) => (painted = resolve));

// Said once the first frame is drawn (by the page's entry script).
export function firstFramePainted(): void {
  painted();
}

// Resolves once the first frame is up and the page has a moment of its own: when the browser is
// next idle, or a second later where it cannot tell.
export function afterFirstFrame(): Promise<void> {
  return firstFrame.then(
    () =>
      new Promise<void>((resolve) => {
        if (typeof requestIdleCallback === 'function') requestIdleCallback(() => resolve(), { timeout: 2000 });
        else setTimeout(resolve, 1000);
      }),
  );
}
