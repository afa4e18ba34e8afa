// Asks that must reach the program in the order they were made. The program runs calls sent
// together as tasks, in either order; so each goes out once the one before it was answered,
// whether that one was answered with a refusal or not.
export function inTurns(): <T>(run: () => Promise<T>) => Promise<T> {
  let last: Promise<unknown> = Promise.resolve();
  return (run) => {
    const turn = last.then(run);
    last = turn.catch(() => {});
    return turn;
  };
}
