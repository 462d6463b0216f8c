// Repeating work of the root's loops (health, sync).
/**
 * Runs `task` at once and again `intervalMs` after each run ends, successfully or not (failures go to
 * `onError`). The answered operation stops further runs and cancels the pending one; a run under way finishes.
 */
export function runRepeating(
  task: () => unknown | Promise<unknown>,
  intervalMs: number,
  onError: (error: unknown) => void = (error) => console.error(error),
): () => void {
  let stopped = false;
  let timer: ReturnType<typeof setTimeout> | undefined;

  const run = async (): Promise<void> => {
    timer = undefined;
    if (stopped) return;
    try {
      await task();
    } catch (error) {
      onError(error);
    }
    if (!stopped) timer = setTimeout(run, intervalMs);
  };

  void run();
  return () => {
    stopped = true;
    if (timer !== undefined) clearTimeout(timer);
    timer = undefined;
  };
}
