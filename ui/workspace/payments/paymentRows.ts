// The payment rows the dialog edits and the rules that read them: the methods and card brands, the balance
// shown to the operator, the checks a confirmation runs before anything is charged, and the payment entries
// sent to the ERP or written into the offline event. Every amount is read once as whole cents (halves
// upward), and the check and the entries use the same cents, so what is checked is what is sent.
import type { FinalizePayment } from '../../core/api/types';
import { centsAmount, readCents, toCents, type DecimalValue } from '../frame/decimal';
import type { Sale } from '../frame/types';
import { formatLabel } from '../format/format';

export type PaymentMethod = 'CASH' | 'PIX_MANUAL' | 'CARD_MANUAL' | 'CARD_TEF' | 'STORE_CREDIT' | 'SIGNED_ACCOUNT' | 'VOUCHER';
export type CardType = 'CREDIT' | 'DEBIT';
export type CardMetadata = Record<string, string>;

/** The methods in the order the dialog lists them, with the name shown. */
export const PAYMENT_METHODS: readonly { method: PaymentMethod; name: string }[] = [
  { method: 'CASH', name: 'Dinheiro' },
  { method: 'PIX_MANUAL', name: 'Pix manual' },
  { method: 'CARD_MANUAL', name: 'Cartão manual' },
  { method: 'CARD_TEF', name: 'Cartão via TEF' },
  { method: 'STORE_CREDIT', name: 'Crédito da loja' },
  { method: 'SIGNED_ACCOUNT', name: 'Conta assinada' },
  { method: 'VOUCHER', name: 'Vale' },
];

/** Brands of a manual card: the code stored and sent, the name shown. */
export const CARD_BRANDS: readonly { code: string; name: string }[] = [
  { code: 'VISA', name: 'Visa' },
  { code: 'MASTERCARD', name: 'Mastercard' },
  { code: 'ELO', name: 'Elo' },
  { code: 'AMERICAN EXPRESS', name: 'American Express' },
  { code: 'HIPERCARD', name: 'Hipercard' },
  { code: 'DINERS CLUB', name: 'Diners Club' },
  { code: 'SOROCRED', name: 'Sorocred' },
  { code: 'AURA', name: 'Aura' },
  { code: 'CABAL', name: 'Cabal' },
  { code: 'OUTROS', name: 'Outras bandeiras' },
];

export const MANUAL_CARD_TYPE_MESSAGE = 'Selecione crédito ou débito para o cartão manual.';
export const MANUAL_CARD_BRAND_MESSAGE = 'Selecione a bandeira do cartão manual.';
export const AMOUNTS_MESSAGE = 'Confira os valores: os pagamentos devem corresponder ao total da venda.';
/** A cash row whose money handed over is less than its amount: the sale would be recorded as paid in full. */
export const CASH_SHORT_MESSAGE = 'O valor recebido em dinheiro é menor que o pagamento em dinheiro: confira o valor recebido.';
export const SIGNED_ACCOUNT_CUSTOMER_MESSAGE = 'Conta assinada exige selecionar um cliente vinculado a usuário ativo.';
export const SIGNED_ACCOUNT_LIMIT_MESSAGE = 'Conta assinada não liberada ou com limite disponível insuficiente.';

/** One row of the payment dialog; money is kept as the operator typed it. */
export interface PaymentRow {
  /** UUID: the payment's idempotency key at the ERP and of its TEF authorisation. */
  id: string;
  /** The sale the row was made for (approved card rows must never move to another sale). */
  saleId: string;
  method: PaymentMethod;
  amount: string;
  /** Cash handed over; blank means the exact amount. */
  tenderedAmount: string;
  /** The TEF transaction id once approved, else empty. */
  reference: string;
  cardType?: CardType | '';
  cardBrand?: string;
  metadata?: CardMetadata;
  /**
   * An authorisation was sent for this row and no answer says whether it was approved (time-out, transport
   * failure): the row stays locked so that the next confirmation sends the same idempotency key again.
   */
  tefOutcomeUnknown?: boolean;
  /**
   * The row went to the ERP in a finalisation that got no answer saying whether the sale was finalised
   * (time-out, lost answer, server error): the rows stay as they were sent, and the only way on is to send
   * that same finalisation again, with its key, until the ERP answers it.
   */
  finalizeOutcomeUnknown?: boolean;
}

/** The rows held in the workspace state (the frame keeps them untyped). */
export function rowsOf(state: { paymentRows: unknown[] }): PaymentRow[] {
  return state.paymentRows as PaymentRow[];
}

export function methodName(method: string): string {
  return PAYMENT_METHODS.find((entry) => entry.method === method)?.name ?? formatLabel(method);
}

/** Money as the dialog writes it: two decimals ("12.50"). */
export function amountText(value: DecimalValue): string {
  return (toCents(value) / 100).toFixed(2);
}

/**
 * A typed amount as it stays once the field is left: more than two decimals are rounded to cents
 * ("13.415" → "13.42"), so the operator sees the amount that is checked and sent; anything else is kept
 * as typed (blank, unreadable, or already in cents).
 */
export function settledAmountText(text: string): string {
  const decimals = /[.,](\d*)$/.exec(text.trim())?.[1] ?? '';
  if (decimals.length <= 2) return text;
  const value = readCents(text.trim().replace(',', '.'));
  return value === undefined ? text : (value / 100).toFixed(2);
}

export function cashRow(id: string, saleId: string, amount: DecimalValue): PaymentRow {
  const text = amountText(amount);
  return { id, saleId, method: 'CASH', amount: text, tenderedAmount: text, reference: '' };
}

/** The row "+" appends. */
export function addedRow(id: string, saleId: string): PaymentRow {
  return { id, saleId, method: 'PIX_MANUAL', amount: '0.00', tenderedAmount: '', reference: '' };
}

// ---- card rows that hold a charge ----------------------------------------------------------------

/** A TEF charge approved for the row and not yet recorded in a finalised sale. */
export const isApprovedCardRow = (row: PaymentRow): boolean => row.method === 'CARD_TEF' && row.reference !== '';

/** A row whose card may have been charged: approved, or sent with no known outcome. */
export const holdsCardCharge = (row: PaymentRow): boolean => isApprovedCardRow(row) || row.tefOutcomeUnknown === true;

/** Whether a finalisation of these rows is waiting for the ERP to say what became of it. */
export const finalizationUnknown = (rows: readonly PaymentRow[]): boolean => rows.some((row) => row.finalizeOutcomeUnknown === true);

/**
 * Method, amount and removal are locked once a charge may exist, and for the Payer-protected TEF row; every
 * field of a row sent in a finalisation with an unknown outcome is locked.
 */
export function rowLocked(row: PaymentRow, payerProtected: boolean): boolean {
  return holdsCardCharge(row) || row.finalizeOutcomeUnknown === true || (payerProtected && row.method === 'CARD_TEF');
}

// ---- row editing ----------------------------------------------------------------------------------

/** A new method forgets the card data of the old one. */
export function withMethod(row: PaymentRow, method: PaymentMethod): PaymentRow {
  return { ...row, method, metadata: undefined, reference: '', cardType: undefined, cardBrand: undefined };
}

/** A manual card's type or brand changed: the metadata built from the old ones is dropped. */
export function withManualCard(row: PaymentRow, change: { cardType?: CardType | ''; cardBrand?: string }): PaymentRow {
  return { ...row, ...change, metadata: undefined };
}

// ---- balance --------------------------------------------------------------------------------------

/** Whole cents of a typed amount (halves upward): a finite number of at least zero, anything else counts as 0. */
export function cents(value: DecimalValue): number {
  const amount = readCents(value);
  return amount === undefined || amount < 0 ? 0 : amount;
}

const isBlank = (text: string | undefined): boolean => (text ?? '').trim() === '';

export interface PaymentBalance {
  /** All in cents. */
  paid: number;
  change: number;
  missing: number;
  excess: number;
}

/** What the dialog shows under the rows; a cash shortfall is shown here and refused at confirmation. */
export function paymentBalance(rows: readonly PaymentRow[], total: DecimalValue): PaymentBalance {
  const totalCents = cents(total);
  let paid = 0;
  let change = 0;
  let shortfall = 0;
  for (const row of rows) {
    const amount = cents(row.amount);
    paid += amount;
    if (row.method !== 'CASH') continue;
    const tendered = isBlank(row.tenderedAmount) ? amount : cents(row.tenderedAmount);
    change += Math.max(0, tendered - amount);
    shortfall += Math.max(0, amount - tendered);
  }
  return {
    paid,
    change,
    missing: Math.max(0, totalCents - paid) + shortfall,
    excess: Math.max(0, paid - totalCents),
  };
}

// ---- confirmation checks ----------------------------------------------------------------------------

/** Manual card rows get their metadata (and never a reference); a missing type or brand stops here. */
export function completeManualCards(rows: readonly PaymentRow[]): PaymentRow[] {
  return rows.map((row) => {
    if (row.method !== 'CARD_MANUAL') return row;
    if (row.cardType !== 'CREDIT' && row.cardType !== 'DEBIT') throw new Error(MANUAL_CARD_TYPE_MESSAGE);
    if (!CARD_BRANDS.some((brand) => brand.code === row.cardBrand)) throw new Error(MANUAL_CARD_BRAND_MESSAGE);
    return {
      ...row,
      reference: '',
      metadata: { modalidade: row.cardType, bandeira_operadora: row.cardBrand as string, source: 'MANUAL' },
    };
  });
}

/**
 * The rows that become payments. A sale of total zero is finalised without payments: its rows of zero
 * are left out (a row of another amount still has to match the total). Above zero every row must be a
 * readable amount of at least one cent, and the rows' cents must add up to the total's cents. Each row is
 * taken in whole cents as paymentEntry sends it, so 13.415 + 13.405 (sent as 13.42 + 13.41) does not
 * pass for 26.82.
 */
export function payableRows(rows: readonly PaymentRow[], total: DecimalValue): PaymentRow[] {
  const totalCents = readCents(total) ?? 0;
  const payable = totalCents === 0 ? rows.filter((row) => readCents(row.amount) !== 0) : [...rows];
  let sum = 0;
  for (const row of payable) {
    const amount = readCents(row.amount);
    if (amount === undefined || amount <= 0) throw new Error(AMOUNTS_MESSAGE);
    sum += amount;
  }
  if (sum !== totalCents) throw new Error(AMOUNTS_MESSAGE);
  // Enter confirms from the tendered field: a note typed short must not record the sale as paid in full.
  for (const row of payable) {
    if (row.method !== 'CASH' || isBlank(row.tenderedAmount)) continue;
    const tendered = readCents(row.tenderedAmount);
    if (tendered === undefined || tendered < (readCents(row.amount) ?? 0)) throw new Error(CASH_SHORT_MESSAGE);
  }
  return payable;
}

interface SignedAccountCustomer {
  user?: { status?: string | null } | null;
  creditLimits?: { companyId?: string | null; active?: boolean | null; availableAmount?: DecimalValue }[] | null;
}

/** Signed-account rows need a customer with an active user and enough limit for the terminal's company. */
export function checkSignedAccount(rows: readonly PaymentRow[], sale: Pick<Sale, 'customer'>, companyId: string): void {
  const sum = rows.filter((row) => row.method === 'SIGNED_ACCOUNT').reduce((acc, row) => acc + cents(row.amount), 0);
  if (sum <= 0) return;
  const customer = (sale.customer ?? null) as SignedAccountCustomer | null;
  if (customer?.user?.status !== 'ACTIVE') throw new Error(SIGNED_ACCOUNT_CUSTOMER_MESSAGE);
  const limits = Array.isArray(customer.creditLimits) ? customer.creditLimits : [];
  const limit = limits.find((entry) => entry?.companyId === companyId && entry.active === true);
  if (!limit || cents(limit.availableAmount) < sum) throw new Error(SIGNED_ACCOUNT_LIMIT_MESSAGE);
}

// ---- payment entries --------------------------------------------------------------------------------

/**
 * One entry per row, in the key order the ERP and the event payload use. A cash row always carries what was
 * handed over (its amount when the tendered text is blank); the row id is the payment's idempotency key.
 */
export function paymentEntry(row: PaymentRow): FinalizePayment {
  const amount = centsAmount(toCents(row.amount));
  const entry: FinalizePayment = { method: row.method, amount } as FinalizePayment;
  if (row.method === 'CASH') {
    entry.tenderedAmount = isBlank(row.tenderedAmount) ? amount : centsAmount(toCents(row.tenderedAmount));
  }
  if (row.reference !== '') entry.reference = row.reference;
  entry.metadata = { ...(row.metadata ?? {}) };
  entry.idempotencyKey = row.id;
  return entry;
}
