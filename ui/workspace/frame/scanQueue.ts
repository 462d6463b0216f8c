// The scanner's reads in the order they came, one at a time. The root hands the workspace only the last
// read and its sequence number; a read that arrives while an addition (or an earlier read, or any busy step)
// runs waits here for its turn instead of being lost, and every read that ends without its item in the sale
// is said on screen:
// - a read that comes (or whose turn comes) while a finalisation, a dialog or a prompt holds the sale is
//   refused with its code;
// - a gap in the sequence numbers (reads the workspace never saw) is said with how many;
// - when several reads were handled in one go, the codes that were not added are listed at the end, since
//   each read's own message is replaced by the next read's.
// A read that ends without its item also empties the code field (a wedge scanner typed it there), so the
// next code is not glued to it.
import type { WorkspaceStore } from './WorkspaceStore';

export interface ScanRead {
  code: string;
  sequence: number;
}

/** Handles one read; answers false when its item was not added (its own message is then on screen). */
export type ScanHandler = (store: WorkspaceStore, code: string) => boolean | void | Promise<boolean | void>;

export const queuedScanNotice = (code: string) => `Código ${code} aguardando a inclusão em andamento.`;
export const refusedScanMessage = (code: string) =>
  `Código ${code} não incluído: conclua ou feche a operação em andamento e leia-o de novo.`;
export const missedScansMessage = (count: number) => (count === 1
  ? 'Uma leitura do leitor não chegou à venda. Confira os itens e leia de novo o que faltar.'
  : `${count} leituras do leitor não chegaram à venda. Confira os itens e leia de novo o que faltar.`);
export const scansNotAddedMessage = (codes: readonly string[]) => (codes.length === 1
  ? `O código ${codes[0]} não foi incluído. Confira a venda e leia-o de novo.`
  : `Os códigos ${codes.join(', ')} não foram incluídos. Confira a venda e leia-os de novo.`);

/** A read waits while an addition or a busy step runs. */
const mustWait = (store: WorkspaceStore) => store.state.adding || store.state.busy;

/** A finalisation, a dialog or a prompt (other than an addition's own price prompt) holds the sale. */
const refusing = (store: WorkspaceStore) => store.searchBlocked() && !store.state.adding;

export class ScanQueue {
  private readonly pending: ScanRead[] = [];
  private lastSequence: number | undefined;
  private running = false;
  private run: Promise<void> = Promise.resolve();
  private stopped = false;
  /** What the current run has to say at its end. */
  private handled = 0;
  private missed = 0;
  /** The reads not added, with the count of reads handled when each ended. */
  private notAdded: { code: string; at: number }[] = [];

  constructor(private readonly store: WorkspaceStore, private readonly handler: () => ScanHandler) {}

  /**
   * The root's last read. Each sequence number is taken once; an empty code only sets where counting starts
   * (a workspace shown before any read). Answers the run's end, for tests.
   */
  receive(read: ScanRead): Promise<void> {
    const last = this.lastSequence;
    if (last !== undefined && read.sequence <= last) return Promise.resolve();
    this.lastSequence = read.sequence;
    if (!read.code) return Promise.resolve();
    if (last !== undefined && read.sequence > last + 1) this.missed += read.sequence - last - 1;
    if (refusing(this.store)) {
      // Not kept for later: once the payment or the dialog is over, the item would land in another sale.
      this.store.setError(refusedScanMessage(read.code));
      this.clearField();
      if (this.store.state.finalizing) this.sayAgainWhenFinalized(read.code);
      if (this.running) {
        this.handled += 1;
        this.notAdded.push({ code: read.code, at: this.handled });
      } else {
        this.endRun();
      }
      return this.run;
    }
    const waiting = this.running || mustWait(this.store);
    this.pending.push(read);
    if (waiting) this.store.setNotice(queuedScanNotice(read.code));
    return this.drain();
  }

  /**
   * A read refused while a finalisation ends (the operator scanned the next item right after confirming): the
   * finalisation's last steps clear the error line, so the refusal is said again once it is over, or the
   * item would be lost without a word.
   */
  private sayAgainWhenFinalized(code: string): void {
    const check = () => {
      if (this.stopped) return off();
      if (this.store.state.finalizing || this.store.state.busy) return undefined;
      off();
      this.store.setError(refusedScanMessage(code));
      return undefined;
    };
    const off = this.store.subscribe(check);
  }

  /** The workspace left the screen: reads not yet handled go with it, and none starts any more. */
  stop(): void {
    this.stopped = true;
    this.pending.length = 0;
  }

  /** Mounted again (the same workspace shown again): later reads are handled. */
  resume(): void {
    this.stopped = false;
  }

  private drain(): Promise<void> {
    if (!this.running) {
      this.running = true;
      this.run = this.handleAll();
    }
    return this.run;
  }

  private async handleAll(): Promise<void> {
    try {
      while (this.pending.length > 0 && !this.stopped) {
        if (mustWait(this.store)) {
          await this.idle();
          continue;
        }
        const read = this.pending.shift()!;
        this.handled += 1;
        if (this.store.searchBlocked()) {
          this.store.setError(refusedScanMessage(read.code));
          this.clearField();
          this.notAdded.push({ code: read.code, at: this.handled });
          continue;
        }
        let added: boolean | void = false;
        try {
          added = await this.handler()(this.store, read.code);
        } catch {
          added = false;
        }
        if (added === false) {
          this.notAdded.push({ code: read.code, at: this.handled });
          this.clearField();
        }
      }
    } finally {
      this.running = false;
      this.endRun();
    }
  }

  private clearField(): void {
    if (this.store.state.searchText !== '') this.store.set({ searchText: '' });
  }

  /** Resolves once nothing runs, a turn of the event loop later (a step's own continuation goes first). */
  private idle(): Promise<void> {
    return new Promise((resolve) => {
      const check = () => {
        if (this.stopped || !mustWait(this.store)) {
          off();
          setTimeout(resolve, 0);
        }
      };
      const off = this.store.subscribe(check);
      check();
    });
  }

  private endRun(): void {
    const { handled, missed, notAdded } = this;
    this.handled = 0;
    this.missed = 0;
    this.notAdded = [];
    if (this.stopped) return;
    // The last read's own message is still on screen; the messages of earlier reads were replaced.
    const onlyLastFailed = notAdded.length === 1 && notAdded[0].at === handled;
    if (missed === 0 && (notAdded.length === 0 || onlyLastFailed)) return;
    const parts = [this.store.state.error];
    if (missed > 0) parts.push(missedScansMessage(missed));
    if (notAdded.length > 0 && !onlyLastFailed) parts.push(scansNotAddedMessage(notAdded.map((read) => read.code)));
    this.store.setError(parts.filter(Boolean).join(' '));
  }
}
