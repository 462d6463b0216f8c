// Test doubles for the Payer ports, faithful where a fault would hide: a ledger with the host's rules and
// messages (claim, finish, complete, one unsettled attempt), and a checkout that, like the real one, answers
// its result query for the most recent order only, answers 400 with the null pair before its first order,
// and can be told to answer late, lose an order's answer, approve with its own SIMULATOR provider, reject
// or abort. Time is fake: `wait` moves the clock by the polling interval.
import type { PayerAttempt } from '../../bridge/types';
import { PAYER_POLL_MS, readPayerAnswer, type PayerPorts } from './PayerCheckoutClient';

const UNSETTLED = new Set(['PENDING', 'APPROVED']);

const LEDGER = {
  invalid: 'Tentativa Payer inválida',
  noAuthorization: 'Autorização Payer ausente',
  incomplete: 'Autorização Payer incompleta',
  mustBePending: 'Nova tentativa Payer deve estar pendente',
  belongsElsewhere: 'Esta tentativa Payer já pertence a outro pagamento',
  unsettledExists: 'Existe pagamento Payer não conciliado neste computador. Retome a venda original.',
  badResult: 'Resultado Payer inválido',
  nothingPending: 'Nenhuma ordem Payer em andamento',
  noMatch: 'Resultado não corresponde à ordem Payer pendente',
  wrongSale: 'A venda não corresponde ao pagamento Payer aprovado',
} as const;

/** The attempt ledger of the host, in memory; its refusals are plain strings, as the host's are. */
export class FakeLedger {
  readonly rows = new Map<string, PayerAttempt>();

  unsettledAttempt(): PayerAttempt | null {
    for (const row of this.rows.values()) if (UNSETTLED.has(row.status)) return structuredClone(row);
    return null;
  }

  private validate(attempt: PayerAttempt): void {
    if (!/^[A-Za-z0-9-]{1,128}$/.test(attempt.id) || !attempt.saleId || !attempt.scope
      || !(Number.isFinite(attempt.amount) && attempt.amount > 0)
      || !['DEBIT', 'CREDIT'].includes(attempt.paymentType)
      || !['PENDING', 'APPROVED', 'REJECTED', 'ABORTED', 'COMPLETED'].includes(attempt.status)) throw LEDGER.invalid;
    if (attempt.status === 'APPROVED') {
      if (!attempt.authorization) throw LEDGER.noAuthorization;
      if (!attempt.authorization.transactionId || !attempt.authorization.authorizationCode) throw LEDGER.incomplete;
    }
  }

  claim(attempt: PayerAttempt): boolean {
    this.validate(attempt);
    if (attempt.status !== 'PENDING' || attempt.authorization) throw LEDGER.mustBePending;
    const known = this.rows.get(attempt.id);
    if (known) {
      const same = known.saleId === attempt.saleId && known.scope === attempt.scope && known.endpoint === attempt.endpoint
        && known.amount === attempt.amount && known.paymentType === attempt.paymentType;
      if (same) return false;
      throw LEDGER.belongsElsewhere;
    }
    if (this.unsettledAttempt()) throw LEDGER.unsettledExists;
    this.rows.set(attempt.id, structuredClone(attempt));
    return true;
  }

  finish(attempt: PayerAttempt): void {
    this.validate(attempt);
    if (!['APPROVED', 'REJECTED', 'ABORTED'].includes(attempt.status)) throw LEDGER.badResult;
    const pending = this.unsettledAttempt();
    if (!pending) throw LEDGER.nothingPending;
    const same = pending.status === 'PENDING' && pending.id === attempt.id && pending.saleId === attempt.saleId
      && pending.scope === attempt.scope && pending.amount === attempt.amount && pending.endpoint === attempt.endpoint
      && pending.paymentType === attempt.paymentType;
    if (!same) throw LEDGER.noMatch;
    this.rows.set(attempt.id, structuredClone(attempt));
  }

  complete(saleId: string, scope: string): void {
    const unsettled = this.unsettledAttempt();
    if (!unsettled) return;
    if (unsettled.saleId !== saleId || unsettled.scope !== scope || unsettled.status !== 'APPROVED') throw LEDGER.wrongSale;
    this.rows.set(unsettled.id, { ...unsettled, status: 'COMPLETED' });
  }
}

type Outcome = 'APPROVED' | 'REJECTED' | 'ABORTED';

/** How the next order settles. */
export interface NextOrder {
  outcome?: Outcome;
  /** Result queries answered PENDING before the outcome shows ("answer late"); Infinity: never settles. */
  pendingQueries?: number;
  /** The order is taken but its answer is lost on the way back. */
  loseAnswer?: boolean;
  /** Fields written over the result once settled (for example `paymentProvider: 'SIMULATOR'`). */
  fields?: Record<string, unknown>;
}

interface HeldOrder {
  body: Record<string, unknown>;
  plan: Required<Omit<NextOrder, 'loseAnswer'>>;
  queries: number;
  sequence: number;
}

/** The checkout's local HTTP interface; `orders` lists every order it received, oldest first. */
export class FakeCheckout {
  loggedIn = true;
  readonly orders: Record<string, unknown>[] = [];
  /** Every call, as "METHOD path". */
  readonly calls: string[] = [];
  /** Paths whose next call fails at the transport (the relay's message string). */
  readonly failNext = new Map<string, string>();
  private readonly plans: NextOrder[] = [];
  private latest: HeldOrder | null = null;

  /** The plan of the next order; without one an order is approved at the second query. */
  next(plan: NextOrder): this {
    this.plans.push(plan);
    return this;
  }

  /** The most recent order shows its outcome at the next result query. */
  settle(): void {
    if (this.latest) this.latest.plan.pendingQueries = this.latest.queries;
  }

  /** An order placed at the checkout itself, outside the terminal; it stays pending until `settle`. */
  placeOutsideOrder(documentNumber: string, value: number): void {
    this.plans.unshift({ pendingQueries: Infinity });
    this.handle('/Client/request', { command: 'PAYMENT', value, paymentMethod: 'CARD', paymentType: 'DEBIT',
      paymentMethodSubType: 'FULL_PAYMENT', documentNumber });
    this.calls.pop();
  }

  /** An answer as the relay would hand it over. */
  handle(path: string, body?: object): { status: number; body: string } {
    this.calls.push(`${body === undefined ? 'GET' : 'POST'} ${path}`);
    const failure = this.failNext.get(path);
    if (failure !== undefined) {
      this.failNext.delete(path);
      throw failure;
    }
    if (path === '/Client/login') return { status: 200, body: JSON.stringify(this.loggedIn) };
    if (path === '/Client/response') {
      if (!this.latest) return { status: 400, body: '{"request":null,"statusTransaction":null}' };
      this.latest.queries += 1;
      return { status: 200, body: JSON.stringify(this.resultOf(this.latest)) };
    }
    if (path === '/Client/request' && body) {
      const plan = this.plans.shift() ?? {};
      this.orders.push({ ...body });
      this.latest = {
        body: { ...body },
        plan: { outcome: plan.outcome ?? 'APPROVED', pendingQueries: plan.pendingQueries ?? 1, fields: plan.fields ?? {} },
        queries: 0,
        sequence: this.orders.length,
      };
      if (plan.loseAnswer) throw 'Falha ao executar o diagnóstico do integrador TEF';
      return { status: 200, body: '{"accepted":true}' };
    }
    return { status: 404, body: '' };
  }

  private resultOf(order: HeldOrder): Record<string, unknown> {
    const { body, plan } = order;
    const request = { documentNumber: body.documentNumber, command: body.command, value: body.value };
    if (order.queries <= plan.pendingQueries) return { request, statusTransaction: 'PENDING' };
    if (plan.outcome !== 'APPROVED') return { request, statusTransaction: plan.outcome, ...plan.fields };
    return {
      request,
      statusTransaction: 'APPROVED',
      idPayer: `PAYER-${order.sequence}`,
      authorizerId: `AUT${order.sequence}`,
      operationType: 'PAYMENT',
      value: body.value,
      paymentMethod: 'CARD',
      paymentType: body.paymentType,
      paymentProvider: 'CIELO',
      acquirerCNPJ: '01027058000191',
      flag: 'MASTERCARD',
      ...plan.fields,
    };
  }
}

/** Ports over the two fakes with a fake clock starting at 0. */
export function fakePayerPorts(ledger = new FakeLedger(), checkout = new FakeCheckout()) {
  const clock = { now: 0 };
  const ports: PayerPorts = {
    request: async (_endpoint, path, body) => readPayerAnswer(path, checkout.handle(path, body)),
    unsettled: async () => ledger.unsettledAttempt(),
    claim: async (attempt) => ledger.claim(attempt),
    finish: async (attempt) => ledger.finish(attempt),
    complete: async (saleId, scope) => ledger.complete(saleId, scope),
    now: () => clock.now,
    wait: async () => {
      clock.now += PAYER_POLL_MS;
    },
  };
  return { ports, ledger, checkout, clock };
}
