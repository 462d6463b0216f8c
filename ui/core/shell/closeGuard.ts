// Whether leaving the workspace now would lose work. Every way out of the workspace (the root's
// leaveWorkspace, see ui/core/root/exits.ts) asks the guards registered here; when the operator closes the
// desktop window (its close button, Alt+F4) the host asks the page through window.__TAVRIN_CLOSE_STATE__()
// before closing. The sale workspace registers its guard through WorkspaceInputs.registerCloseGuard while it
// is mounted, so core never imports the workspace.

/**
 * IDLE: nothing is lost by closing. OPEN_SALE: a sale with items is on screen. CHARGED: a card was charged
 * for the sale on screen and the sale is not finalised yet. FINALIZING: the finalisation is running.
 */
export type CloseState = 'IDLE' | 'OPEN_SALE' | 'CHARGED' | 'FINALIZING';
/**
 * A guard: what leaving now would lose, and (optionally) how to give up the open sale on screen the way "Nova
 * venda" does, answering the refusal of the workspace's own guards or null once the sale is gone.
 */
export type CloseGuard = (() => CloseState) | { state(): CloseState; discard?(): string | null };

const WEIGHT: Record<CloseState, number> = { IDLE: 0, OPEN_SALE: 1, CHARGED: 2, FINALIZING: 3 };

/** The name under which the page answers the host's question. */
export const CLOSE_STATE_GLOBAL = '__TAVRIN_CLOSE_STATE__';

export class CloseGuards {
  private readonly guards = new Set<CloseGuard>();

  /** Adds a guard; the returned function removes it (call it on unmount). */
  register(guard: CloseGuard): () => void {
    this.guards.add(guard);
    return () => {
      this.guards.delete(guard);
    };
  }

  /** The most serious state any guard reports; a guard that throws counts as an open sale (ask first). */
  state(): CloseState {
    let worst: CloseState = 'IDLE';
    for (const guard of this.guards) {
      let answer: CloseState;
      try {
        answer = typeof guard === 'function' ? guard() : guard.state();
      } catch {
        answer = 'OPEN_SALE';
      }
      if (!(answer in WEIGHT)) answer = 'OPEN_SALE';
      if (WEIGHT[answer] > WEIGHT[worst]) worst = answer;
    }
    return worst;
  }

  /**
   * Gives up the open sale of every guard that has one to give up; the first refusal stops and is answered
   * (null when every sale is gone). A guard without a discard, or one that throws, refuses.
   */
  discard(): string | null {
    for (const guard of this.guards) {
      if (typeof guard === 'function' || !guard.discard) return DISCARD_UNAVAILABLE;
      try {
        const refusal = guard.discard();
        if (refusal) return refusal;
      } catch {
        return DISCARD_UNAVAILABLE;
      }
    }
    return null;
  }
}

export const DISCARD_UNAVAILABLE = 'Não foi possível descartar a venda em andamento.';

/** The page's one set of guards (the host asks the page, not a component). */
export const closeGuards = new CloseGuards();

/** Lets the host ask the page: window.__TAVRIN_CLOSE_STATE__() answers `answer` (the guards' state). */
export function exposeCloseState(target: object, guards: CloseGuards = closeGuards, answer = () => guards.state()): void {
  Object.defineProperty(target, CLOSE_STATE_GLOBAL, {
    value: answer,
    configurable: true,
    enumerable: false,
    writable: false,
  });
}
