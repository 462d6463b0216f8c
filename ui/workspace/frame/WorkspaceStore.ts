// The workspace's state and the frame operations every feature uses: the busy runner, the ERP calls that give
// way when the terminal goes offline, the prompt dialog, the messages, the read of the Payer's pending attempt,
// the offline event recorder, the refresh of server data and "new sale". Features keep their rules in their own
// folders and change the state only through `set`; the view renders `state`.
import { CentralApiTimeoutError, CentralApiUnreachableError } from '../../core/api/CentralApiError';
import { failureMessage } from '../../core/errors/failureMessage';
import { topModal } from '../../core/modal/modalStack';
import {
  endSaleFinalization,
  enqueueSyncEvent,
  getKeptCashSession,
  getLastFinalizedSale,
  keepCashSession,
  keepLastFinalizedSale,
  listUndeliveredSyncEvents,
  listUnfinishedSaleFinalizations,
} from '../../bridge/commands';
import type { PayerAttempt, SyncEventInput } from '../../bridge/types';
import { readPendingPayerAttempt } from '../../devices/payer/PayerCheckoutClient';
import type { WorkspaceInputs } from '../../core/shell/workspaceSlot';
import type { PrintableLine } from '../../devices/types';
import { supervisorRequired } from '../../core/authorization/managerAuthorization';
import { managerApproved } from './managerApproval';
import type { PendingDocument } from './pendingDocument';
import { isSaleOpen, type CashSession, type Customer, type Person, type PosContext, type PriceCheckView, type Product, type Sale, type WorkspaceSnapshot } from './types';

export type WorkspaceViewName = 'SALE' | 'CASH' | 'HISTORY';

export interface PromptRequest {
  title: string;
  label: string;
  inputType?: 'text' | 'number' | 'password';
  required?: boolean;
  /** The buttons' texts when "Confirmar" and "Cancelar" would not say what they do. */
  confirmLabel?: string;
  cancelLabel?: string;
  /** A message of this same step shown in the dialog from the start (the refusal of the previous try). */
  error?: string;
}

/** An open prompt: the request, the text typed, and when it opened (which errors belong to it). */
export interface OpenPrompt extends PromptRequest {
  input: string;
  /** Differs for every prompt opened, so that each one starts afresh. */
  id: number;
  /** `errorSerial` when it opened: only errors raised later are its own. */
  errorsFrom: number;
}

export interface WorkspaceState {
  view: WorkspaceViewName;
  context: PosContext | null;
  currentCash: CashSession | null;
  cashHistory: CashSession[];
  sale: Sale | null;
  /** The current sale was created offline: it stays on the offline path until finalised or discarded. */
  saleIsLocal: boolean;
  salesHistory: Sale[];
  searchResults: Product[];
  /** The text whose search listed `searchResults` (Enter adds the chosen result only while the field still holds it). */
  searchResultsFor: string;
  customers: Customer[];
  sellers: Person[];
  searchText: string;
  busy: boolean;
  error: string;
  /** Grows by one each time an error is set, so that a dialog shows only the errors raised while it is open. */
  errorSerial: number;
  prompt: OpenPrompt | null;
  /** The payment dialog's rows and flags (payments feature); "new sale" clears them. */
  paymentRows: unknown[];
  payerProtected: boolean;
  /**
   * The Payer's unsettled attempt as last read (`readPayerAttempt`): the payment, the Payer dialog, the
   * history and the discard guard all look at this one field.
   */
  payerAttempt: PayerAttempt | null;
  issueFiscal: boolean;
  /** Dialogs of the other features; while any of them is open the shortcuts and searches rest. */
  paymentOpen: boolean;
  payerDialogOpen: boolean;
  discountOpen: boolean;
  historyDetailOpen: boolean;
  calculatorOpen: boolean;
  customerDialogOpen: boolean;
  /** The "CPF na nota" dialog. */
  documentDialogOpen: boolean;
  /** "CPF na nota" given before the first item: applied to the sale when it is created (pendingDocument.ts). */
  pendingDocument: PendingDocument | null;
  /** The price check dialog (null while closed) and what it shows. */
  priceCheck: PriceCheckView | null;
  /** The cash report on screen (null while not shown): the same lines as printed. */
  cashReport: { lines: PrintableLine[] } | null;
  /** Marks that change nothing on screen. */
  finalizing: boolean;
  adding: boolean;
  /** Grows by one each time the workspace sets a notice, so that the same text set again is shown anew. */
  noticeSerial: number;
  showFinalizingOverlay: boolean;
  /**
   * The change of the cash sale just finalised, shown large until the next scan or key press; a message
   * (a print failure …) shows beside it, never in its place.
   */
  lastChange: ChangeDue | null;
}

/** The change to hand over after a cash sale. */
export interface ChangeDue {
  saleNumber: string;
  /** Decimal text or number, as the sale carries `changeAmount`. */
  amount: string | number;
}

export const OPERATION_FAILED_MESSAGE = 'Operação não concluída';
/** How long a notice stays on screen after it was last set. */
export const NOTICE_CLEAR_MS = 3_000;
export const OFFLINE_NOTICE = 'Modo offline: catálogo local e operações autorizadas permanecem disponíveis.';
export const NO_LOCAL_CATALOG_MESSAGE = 'Este terminal ainda não possui um catálogo local sincronizado.';
export const NO_SNAPSHOT_MESSAGE = 'Snapshot offline indisponível';
export const LAST_SALE_NOT_KEPT_MESSAGE = 'A última venda não ficou guardada neste terminal para reimpressão após reiniciar';
export const CASH_NOT_KEPT_MESSAGE = 'O caixa não ficou guardado neste terminal; sem conexão ele aparecerá fechado';
export const OUTBOX_HISTORY_UNREADABLE_MESSAGE = 'As vendas offline guardadas no terminal não puderam ser lidas';
export const interruptedRecordedMessage = (number: string) =>
  `A venda ${number}, em pagamento quando o terminal foi interrompido, foi registrada offline e aguarda sincronização. `
    + 'Não cobre novamente.';
export const interruptedUnrecordedMessage = (number: string) =>
  `A venda ${number}, em pagamento quando o terminal foi interrompido, não foi gravada. `
    + 'Registre-a novamente; antes, confira se algum cartão foi cobrado.';
/** What an ERP call left waiting answers once the health probe says offline (see `WorkspaceStore.whileOnline`). */
export const WENT_OFFLINE: unique symbol = Symbol('went offline');
/** The sale history holds the most recent sales, as many as the ERP's sale list answers. */
export const SALES_HISTORY_LIMIT = 200;

export function initialWorkspaceState(): WorkspaceState {
  return {
    view: 'SALE',
    context: null,
    currentCash: null,
    cashHistory: [],
    sale: null,
    saleIsLocal: false,
    salesHistory: [],
    searchResults: [],
    searchResultsFor: '',
    customers: [],
    sellers: [],
    searchText: '',
    busy: false,
    error: '',
    errorSerial: 0,
    prompt: null,
    paymentRows: [],
    payerProtected: false,
    payerAttempt: null,
    issueFiscal: false,
    paymentOpen: false,
    payerDialogOpen: false,
    discountOpen: false,
    historyDetailOpen: false,
    calculatorOpen: false,
    customerDialogOpen: false,
    documentDialogOpen: false,
    pendingDocument: null,
    priceCheck: null,
    cashReport: null,
    finalizing: false,
    adding: false,
    noticeSerial: 0,
    showFinalizingOverlay: false,
    lastChange: null,
  };
}

/** The outcome of a busy step: its value, or nothing when it failed (the error is then on screen). */
export type StepOutcome<T> = { ok: true; value: T } | { ok: false };

export interface WorkspaceEnvironment {
  now?: () => Date;
  randomUUID?: () => string;
  /** Runs work on the next animation frame (focus after "new sale"). */
  nextFrame?: (work: () => void) => void;
  document?: Document;
}

/** A reason why the current sale may not be discarded now (for example approved card charges not yet recorded). */
export type DiscardGuard = (store: WorkspaceStore) => string | null;

export class WorkspaceStore {
  private current: WorkspaceState = initialWorkspaceState();
  /** Set by the composition (Workspace.tsx): features never import each other, they meet here. */
  discardGuards: readonly DiscardGuard[] = [];
  private readonly listeners = new Set<() => void>();
  private promptAnswer: ((answer: string | undefined) => void) | undefined;
  private promptCount = 0;
  private refreshGeneration = 0;
  /** ERP calls under way through `whileOnline`, each released with WENT_OFFLINE when the workspace goes offline. */
  private readonly offlineWaiters = new Set<() => void>();
  /** A call found the ERP silent and the root was told; until its inputs say offline the store knows it first. */
  private erpSilent = false;
  /** The till session last written to the store (JSON text), so an unchanged one is not written again. */
  private keptCashText: string | undefined;
  /** The sale this terminal finalised last: undefined until kept or read from the store. */
  private lastSaleId: string | null | undefined;
  readonly now: () => Date;
  readonly randomUUID: () => string;
  private readonly nextFrame: (work: () => void) => void;
  private readonly doc: Document | undefined;

  constructor(public inputs: WorkspaceInputs, env: WorkspaceEnvironment = {}) {
    this.now = env.now ?? (() => new Date());
    this.randomUUID = env.randomUUID ?? (() => crypto.randomUUID());
    this.nextFrame = env.nextFrame ?? ((work) => requestAnimationFrame(() => work()));
    this.doc = env.document ?? (typeof document === 'undefined' ? undefined : document);
  }

  // View binding

  readonly subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => {
      this.listeners.delete(listener);
    };
  };

  readonly getState = (): WorkspaceState => this.current;

  get state(): WorkspaceState {
    return this.current;
  }

  set(changes: Partial<WorkspaceState>): void {
    const raised = changes.error ? { errorSerial: this.current.errorSerial + 1 } : {};
    this.current = { ...this.current, ...changes, ...raised };
    for (const listener of [...this.listeners]) listener();
  }

  get snapshot(): WorkspaceSnapshot | undefined {
    return this.inputs.offlineSnapshot as WorkspaceSnapshot | undefined;
  }

  // Messages

  setError(error: string): void {
    this.set({ error });
  }

  /** The shared notice; setting the same text again shows it for the full time again. */
  setNotice(notice: string): void {
    this.inputs.onNotice(notice);
    this.set({ noticeSerial: this.current.noticeSerial + 1 });
  }

  /**
   * While a finalisation, an addition (the scale's reading included), a dialog or a prompt is open the
   * workspace's shortcuts do nothing. Any open modal dialog counts, including those whose open flag lives in a
   * feature's own panel (the return dialog).
   */
  shortcutsBlocked(): boolean {
    const s = this.current;
    return s.finalizing || s.adding || s.paymentOpen || s.payerDialogOpen || s.historyDetailOpen || s.discountOpen
      || s.customerDialogOpen || s.documentDialogOpen || s.calculatorOpen || s.priceCheck !== null
      || s.prompt !== null || topModal() !== null;
  }

  /**
   * Searches (typed or scanned) rest during a finalisation or an addition and while any dialog or prompt is
   * open (a scan must not change the sale behind a dialog, e.g. under a discount being authorised). The
   * price check is the exception: it takes the reads itself and never touches the sale.
   */
  searchBlocked(): boolean {
    const s = this.current;
    return s.finalizing || s.adding || s.paymentOpen || s.payerDialogOpen || s.discountOpen || s.documentDialogOpen
      || s.customerDialogOpen || s.historyDetailOpen || s.calculatorOpen || s.prompt !== null
      || (s.priceCheck === null && topModal() !== null);
  }

  // Busy runner

  /**
   * Runs one step with the busy flag set; the error text is cleared first unless a finalisation runs or the
   * step keeps it (`keepError`: a step the operator did not ask for). A step that throws leaves its message
   * (or "Operação não concluída") in the error text and yields nothing.
   */
  async runBusy<T>(step: () => Promise<T> | T, { keepError = false }: { keepError?: boolean } = {}): Promise<StepOutcome<T>> {
    this.set(this.current.finalizing || keepError ? { busy: true } : { busy: true, error: '' });
    try {
      const value = await step();
      return { ok: true, value };
    } catch (error) {
      this.set({ error: failureMessage(error, OPERATION_FAILED_MESSAGE) });
      return { ok: false };
    } finally {
      this.set({ busy: false });
    }
  }

  // Connectivity

  /**
   * Runs an ERP call the offline path can stand in for (a read, or a change of the open sale the offline path
   * makes again). Offline already, the ERP is not called; a call still waiting when the health probe says
   * offline is given up at once and answers WENT_OFFLINE, so no step waits for a hung ERP's time-out once the
   * terminal is known to be offline. A call the ERP leaves without any answer (unreachable, or its time-out)
   * while the terminal counts as online takes the terminal offline and answers WENT_OFFLINE too: the first
   * request to a hung ERP waits once, the next ones take the offline path until the probe finds it again.
   * Whatever the ERP does with an abandoned request is superseded: the sale continues on the offline path and
   * its record replaces the ERP's draft when it is delivered.
   */
  whileOnline<T>(call: () => Promise<T>): Promise<T | typeof WENT_OFFLINE> {
    if (!this.online) return Promise.resolve(WENT_OFFLINE);
    return new Promise<T | typeof WENT_OFFLINE>((resolve, reject) => {
      let released = false;
      const release = () => {
        released = true;
        resolve(WENT_OFFLINE);
      };
      this.offlineWaiters.add(release);
      const settle = <V>(end: (value: V) => void) => (value: V) => {
        this.offlineWaiters.delete(release);
        end(value);
      };
      // No answer at all (unreachable, or the time-out): the root takes the terminal offline and this step
      // takes the offline path; an answer of the ERP, even a refusal, stays the step's outcome.
      // A call given up already says nothing new when it fails later (the probe may say online by then).
      const failed = (error: unknown) => {
        if (released) return;
        if (!noAnswer(error)) {
          settle(reject)(error);
          return;
        }
        this.erpSilent = true;
        this.inputs.reportNoAnswer();
        settle(resolve)(WENT_OFFLINE);
      };
      try {
        call().then(settle(resolve), failed);
      } catch (error) {
        settle(reject)(error);
      }
    });
  }

  /**
   * Whether the ERP path is taken now: the root's connectivity, and offline already when a call found the ERP
   * silent a moment before the root's new inputs arrive.
   */
  get online(): boolean {
    return this.inputs.online && !this.erpSilent;
  }

  /** The root's inputs say offline now: every call waiting through `whileOnline` answers WENT_OFFLINE. */
  wentOffline(): void {
    this.erpSilent = false;
    const waiting = [...this.offlineWaiters];
    this.offlineWaiters.clear();
    for (const release of waiting) release();
  }

  // Prompt dialog

  /** Opens the prompt with an empty input; answers the typed text, or nothing when cancelled. */
  prompt(request: PromptRequest): Promise<string | undefined> {
    this.promptAnswer?.(undefined);
    this.promptCount += 1;
    this.set({
      prompt: {
        inputType: 'text',
        required: false,
        ...request,
        input: '',
        id: this.promptCount,
        errorsFrom: this.current.errorSerial,
      },
    });
    return new Promise((resolve) => {
      this.promptAnswer = resolve;
    });
  }

  setPromptInput(input: string): void {
    if (this.current.prompt) this.set({ prompt: { ...this.current.prompt, input } });
  }

  /** "Confirmar" answers the typed text; "Cancelar" (no argument) answers nothing. */
  answerPrompt(confirmed: boolean): void {
    const prompt = this.current.prompt;
    const resolve = this.promptAnswer;
    this.promptAnswer = undefined;
    this.set({ prompt: null });
    resolve?.(confirmed && prompt ? prompt.input : undefined);
  }

  // The Payer's pending attempt

  /**
   * Reads the unsettled attempt (through the Payer client when it is the TEF client, else from the host's
   * ledger, so that an attempt left by an earlier Payer configuration is still seen; outside the host there
   * is none) into `payerAttempt`. A failed read throws and leaves the field as it was.
   */
  async readPayerAttempt(): Promise<PayerAttempt | null> {
    const attempt = (await readPendingPayerAttempt(this.inputs.hardware.tef)) ?? null;
    this.set({ payerAttempt: attempt });
    return attempt;
  }

  // Offline event recorder

  /** Builds the outbox event from the snapshot and the offline identity and enqueues it with the local state. */
  async recordOfflineEvent(
    aggregateType: string,
    aggregateId: string,
    eventType: string,
    payload: unknown,
    aggregateState?: unknown,
  ): Promise<SyncEventInput> {
    const snapshot = this.snapshot;
    if (!snapshot) throw new Error(NO_SNAPSHOT_MESSAGE);
    const at = this.now().toISOString();
    const event: SyncEventInput = {
      eventId: this.randomUUID(),
      aggregateType,
      aggregateId,
      eventType,
      payload,
      tenantId: snapshot.tenantId ?? '',
      companyId: snapshot.companyId ?? '',
      businessUnitId: snapshot.businessUnitId ?? '',
      terminalId: snapshot.terminalId,
      userId: this.inputs.offlineIdentity.userId,
      deviceId: this.inputs.offlineIdentity.deviceId,
      occurredAt: at,
      createdAt: at,
      idempotencyKey: this.randomUUID(),
    };
    await enqueueSyncEvent(event, aggregateState);
    return event;
  }

  // Refresh

  /**
   * Offline from the snapshot; online the six reads in parallel, all or nothing. Only the latest refresh
   * applies its answers: one started earlier (before a reconnection or a delivery) may answer last.
   * `background`: the workspace's own refresh (on reconnecting, after a delivery), which leaves the error on
   * screen: an operator's search refused a moment before must stay said.
   */
  async refresh({ background = false }: { background?: boolean } = {}): Promise<void> {
    const generation = ++this.refreshGeneration;
    const { api, terminalId, businessUnitId, online } = this.inputs;
    if (!online) {
      const snapshot = this.snapshot;
      if (!snapshot) {
        this.setError(NO_LOCAL_CATALOG_MESSAGE);
        return;
      }
      const held = this.current.currentCash;
      const fromSnapshot = held ?? snapshot.currentCash ?? null;
      this.set({
        context: snapshot.context ?? null,
        currentCash: fromSnapshot,
        customers: asList(snapshot.customers),
        sellers: asList(snapshot.users),
      });
      const [kept, outboxSales] = await Promise.all([this.readKeptCash(), this.readOutboxSales()]);
      if (generation !== this.refreshGeneration) return;
      const changes: Partial<WorkspaceState> = { salesHistory: mergeSales(outboxSales, this.current.salesHistory) };
      // The session this terminal last knew wins over the snapshot's, which may predate an opening or a
      // closing; a session held on screen (opened here) and one changed meanwhile stay.
      if (!held && kept?.known && this.current.currentCash === fromSnapshot) {
        changes.currentCash = (kept.session ?? null) as CashSession | null;
      }
      this.set(changes);
      return;
    }
    // Given up when the terminal goes offline meanwhile: the refresh that follows reads the snapshot.
    const outcome = await this.runBusy(() => this.whileOnline(() => Promise.all([
      api.posContext(terminalId),
      api.currentCash(terminalId),
      api.cashHistory(businessUnitId),
      api.posCustomers(''),
      api.posSellers(businessUnitId),
      api.sales(businessUnitId),
    ])), { keepError: background });
    if (!outcome.ok || outcome.value === WENT_OFFLINE || generation !== this.refreshGeneration) return;
    const [context, cash, cashHistory, customers, sellers, sales] = outcome.value;
    const currentCash = cash && typeof cash === 'object' && (cash as CashSession).id ? (cash as CashSession) : null;
    const outboxSales = await this.readOutboxSales();
    if (generation !== this.refreshGeneration) return;
    this.set({
      context: (context ?? null) as PosContext | null,
      currentCash,
      cashHistory: asList(cashHistory),
      customers: asList(customers),
      sellers: asList(sellers),
      // Sales still in the outbox are not in the ERP's list yet.
      salesHistory: mergeSales(outboxSales, asList(sales)),
    });
    await this.keepCash(currentCash);
  }

  // What a restart must know

  /**
   * Writes the till session (or, null, that none is open) to the store, so a start without the ERP knows
   * it. A failure is said on screen: the operation that changed the session is done at the ERP.
   */
  async keepCash(session: CashSession | null): Promise<void> {
    const text = JSON.stringify(session);
    if (text === this.keptCashText) return;
    try {
      await keepCashSession(this.inputs.terminalId, session);
      this.keptCashText = text;
    } catch (error) {
      this.setError(`${CASH_NOT_KEPT_MESSAGE}: ${failureMessage(error, OPERATION_FAILED_MESSAGE)}`);
    }
  }

  /**
   * Remembers the sale this terminal finalised last, here and in the store (a restart still knows it). A
   * failure to keep it is said; this run still knows it.
   */
  async keepLastFinalized(saleId: string): Promise<void> {
    this.lastSaleId = saleId;
    try {
      await keepLastFinalizedSale(this.inputs.terminalId, saleId);
    } catch (error) {
      const said = `${LAST_SALE_NOT_KEPT_MESSAGE}: ${failureMessage(error, OPERATION_FAILED_MESSAGE)}`;
      this.setError(this.current.error ? `${this.current.error} ${said}` : said);
    }
  }

  /** The id of the sale this terminal finalised last, or null when it never kept one (or the store cannot say). */
  async lastFinalizedSaleId(): Promise<string | null> {
    if (this.lastSaleId !== undefined) return this.lastSaleId;
    try {
      this.lastSaleId = await getLastFinalizedSale(this.inputs.terminalId);
    } catch {
      // The reprint then picks the latest by time, as without a kept sale.
      return null;
    }
    return this.lastSaleId;
  }

  private async readKeptCash(): Promise<{ known: boolean; session: unknown } | undefined> {
    try {
      const kept = await getKeptCashSession(this.inputs.terminalId);
      if (kept.known) this.keptCashText = JSON.stringify(kept.session ?? null);
      return kept;
    } catch (error) {
      this.setError(failureMessage(error, OPERATION_FAILED_MESSAGE));
      return undefined;
    }
  }

  /** The finalised sales the outbox still holds (their kept state), newest first; a failed read is said. */
  private async readOutboxSales(): Promise<Sale[]> {
    try {
      const events = await listUndeliveredSyncEvents('SALE_COMPLETED', SALES_HISTORY_LIMIT);
      return events
        .map((event) => event.aggregateState)
        .filter((sale): sale is Sale => Boolean(sale) && typeof sale === 'object' && typeof (sale as Sale).id === 'string');
    } catch (error) {
      this.setError(`${OUTBOX_HISTORY_UNREADABLE_MESSAGE}: ${failureMessage(error, OPERATION_FAILED_MESSAGE)}`);
      return [];
    }
  }

  /**
   * At start: says what became of each offline finalisation the terminal was running when it stopped
   * (recorded, with its number, or not), then forgets them. Said as an error so it stays on screen.
   */
  async reportInterruptedFinalizations(): Promise<void> {
    let unfinished;
    try {
      unfinished = await listUnfinishedSaleFinalizations();
    } catch (error) {
      this.setError(failureMessage(error, OPERATION_FAILED_MESSAGE));
      return;
    }
    if (unfinished.length === 0) return;
    const messages = unfinished.map(({ sale, saleId, recordedStatus }) => {
      const number = String((sale as Partial<Sale> | null)?.number ?? saleId);
      return recordedStatus ? interruptedRecordedMessage(number) : interruptedUnrecordedMessage(number);
    });
    this.setError(messages.join(' '));
    for (const { saleId } of unfinished) {
      try {
        await endSaleFinalization(saleId);
      } catch {
        // Not forgotten: the next start says the same again, which is still true.
      }
    }
  }

  /**
   * Puts a sale at the head of the history (in place of an older copy of it). A terminal that sells all day
   * keeps only the most recent SALES_HISTORY_LIMIT, like a refresh from the ERP.
   */
  addToHistory(sale: Sale): void {
    const others = this.current.salesHistory.filter((kept) => kept.id !== sale.id);
    this.set({ salesHistory: [sale, ...others.slice(0, SALES_HISTORY_LIMIT - 1)] });
  }

  // New sale

  /** The first reason a discard guard gives for keeping the current sale, or null when it may go. */
  discardRefusal(): string | null {
    for (const guard of this.discardGuards) {
      const refusal = guard(this);
      if (refusal) return refusal;
    }
    return null;
  }

  /**
   * The operator's "Nova venda" (and discarding a sale): refused with the guard's message while one objects.
   * An open sale with items is cancelled by it, so the manager's PIN is asked first when the shop requires it
   * for cancelling a sale; a refused or cancelled PIN keeps the sale.
   */
  async requestNewSale(): Promise<boolean> {
    const refusal = this.discardRefusal();
    if (refusal) {
      this.setError(refusal);
      return false;
    }
    const { sale } = this.current;
    if (sale && isSaleOpen(sale) && sale.items.length > 0 && supervisorRequired(this.inputs.configuration, 'CANCEL_SALE')) {
      if (!(await managerApproved(this, 'CANCEL_SALE', { saleId: sale.id }))) return false;
      // The PIN took its time: the sale may have changed meanwhile, and only the one the manager saw goes.
      if (this.current.sale !== sale) return false;
    }
    this.newSale();
    return true;
  }

  /** Forgets the current sale (the ERP is not told), empties search and payment, shows the sale view, focuses search. */
  newSale(): void {
    this.set({
      sale: null,
      saleIsLocal: false,
      pendingDocument: null,
      searchText: '',
      searchResults: [],
      paymentRows: [],
      payerProtected: false,
      issueFiscal: false,
      paymentOpen: false,
      view: 'SALE',
    });
    this.focusCode();
  }

  // Focus

  /** Puts the focus on what `find` answers once the screen shows the latest state. */
  focusLater(find: (doc: Document) => HTMLElement | null | undefined): void {
    this.nextFrame(() => {
      if (this.doc) find(this.doc)?.focus();
    });
  }

  /** The code field takes the focus back, so the next scan or typed code lands in it. */
  focusCode(): void {
    this.focusLater((doc) => doc.getElementById('pos-search'));
  }
}

/** `first` ahead of `rest`, one copy per sale id (the first seen), at most SALES_HISTORY_LIMIT. */
function mergeSales(first: readonly Sale[], rest: readonly Sale[]): Sale[] {
  const seen = new Set<string>();
  const out: Sale[] = [];
  for (const sale of [...first, ...rest]) {
    if (seen.has(sale.id)) continue;
    seen.add(sale.id);
    out.push(sale);
  }
  return out.slice(0, SALES_HISTORY_LIMIT);
}

/** The ERP could not be reached or did not answer in time: nothing of it was heard. */
function noAnswer(error: unknown): boolean {
  return error instanceof CentralApiTimeoutError || error instanceof CentralApiUnreachableError;
}

function asList<T>(value: unknown): T[] {
  return Array.isArray(value) ? (value as T[]) : [];
}
