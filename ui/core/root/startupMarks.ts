// Start-up milestones of the page for the desktop host's start-up trace (tavrin-pdv --startup-trace, read by
// bench/startup). The host listens only when tracing; otherwise nothing is sent.

interface TraceHandler {
  postMessage(message: string): unknown;
}

function traceHandler(view: Window | undefined): TraceHandler | undefined {
  const handlers = (view as { webkit?: { messageHandlers?: Record<string, TraceHandler | undefined> } } | undefined)
    ?.webkit?.messageHandlers;
  return handlers?.tavrinTrace;
}

/** Reports "EVENT DETAIL" to the host's start-up trace when it is listening. */
export function markStartup(event: string, detail = '', view: Window | undefined = globalThis.window): void {
  try {
    traceHandler(view)?.postMessage(detail ? `${event} ${detail}` : event);
  } catch {
    // Tracing never disturbs the interface.
  }
}

/** Runs `task` once the browser has drawn the next frame (and let other work run), not before. */
export function afterNextPaint(task: () => void, view: Window | undefined = globalThis.window): void {
  if (view?.requestAnimationFrame) view.requestAnimationFrame(() => setTimeout(task, 0));
  else setTimeout(task, 0);
}
