import type { PrintableDocument } from '../../devices/types';
import type { QueueCounters } from '../sync/counters';

// Shapes of the ERP's requests and replies as the terminal reads them. Records the terminal only passes
// through (sales, cash sessions, customers, the POS context) stay open objects: the ERP owns their fields.

export type JsonObject = Record<string, unknown>;

/** The device identity from `bootstrap`, sent with every registration and device reset. */
export type { DeviceIdentity } from '../../bridge/types';

export interface ErpUser {
  id: string;
  tenantId?: string | null;
  email: string;
  name: string;
}

/** Login and refresh replies share this shape. */
export interface LoginReply {
  accessToken: string;
  user: ErpUser;
  sessionExpiresAt: string;
}

export interface Company {
  id: string;
  name: string;
}

export interface ErpTerminal {
  id: string;
  name: string;
  /** "ACTIVE" when usable. */
  status: string;
  /** The device the terminal is bound to, or empty. */
  deviceId?: string | null;
}

export interface BusinessUnit {
  id: string;
  name: string;
  legalEntity?: { company?: { id: string } | null } | null;
  terminals?: ErpTerminal[] | null;
}

/** Central printer profile carried in the snapshot's `context.terminal`. */
export interface CentralPrinterProfile {
  printerProfileManaged?: boolean | null;
  printerMode?: string | null;
  printerName?: string | null;
  printerWidth?: number | null;
  autoPrintNonFiscal?: boolean | null;
  autoPrintFiscal?: boolean | null;
  printCopies?: number | null;
}

/** The offline snapshot of a terminal; the fields this core reads are named, the rest belongs to the workspace. */
export interface OfflineSnapshot extends JsonObject {
  terminalId: string;
  companyId?: string | null;
  generatedAt?: string | null;
  products?: unknown[] | null;
  permissions?: string[] | null;
  context?: ({ terminal?: CentralPrinterProfile | null } & JsonObject) | null;
}

/** One outbox event as the ERP receives it in a sync batch. */
export interface SyncEventEnvelope {
  eventId: string;
  aggregateId: string;
  aggregateType: string;
  eventType: string;
  payload: unknown;
  tenantId: string;
  companyId: string;
  businessUnitId: string;
  terminalId: string;
  userId: string;
  deviceId: string;
  sequence: number;
  occurredAt: string;
  createdAt: string;
  idempotencyKey: string;
}

/** Per-event outcome of a sync batch, as the server sends it and as the sync engine makes it. */
export type SyncEventResult = {
  eventId: string;
  /** "APPLIED", "DUPLICATE", "REJECTED", "CONFLICT", "RETRY"; any other word counts as "RETRY". */
  status: string;
  retryable: boolean;
  conflictCode?: string | null;
  message?: string | null;
};

export interface SyncEventsReply {
  results: SyncEventResult[];
}

export interface DeviceResetDetails extends QueueCounters {
  previousTerminalId?: string | null;
  reason: string;
}

export interface OpenCashBody {
  terminalId: string;
  warehouseId: string;
  openingAmount: number;
  idempotencyKey: string;
}

export type CashMovementKind = 'supply' | 'withdrawal';

export interface CashMovementBody {
  amount: number;
  reason?: string;
  idempotencyKey: string;
}

export interface CloseCashBody {
  countedAmount: number;
  note?: string;
  idempotencyKey: string;
}

export interface CreatePosCustomerBody {
  companyId: string;
  personType: 'INDIVIDUAL' | 'BUSINESS';
  name: string;
  document?: string;
  legalName?: string;
  tradeName?: string;
  email?: string;
  phone?: string;
}

export interface CreateSaleBody {
  id: string;
  terminalId: string;
  cashSessionId: string;
  salesChannelId?: string;
  idempotencyKey: string;
}

export interface AddSaleItemBody {
  productId: string;
  variantId?: string;
  unitId: string;
  quantity: number;
  manualUnitPrice?: number;
}

export interface ApplySaleDiscountBody {
  type: string;
  value: number;
  reason: string;
  authorizationId?: string;
}

export interface AuthorizeSaleDiscountBody {
  pin: string;
  value: number;
  reason: string;
}

export interface FinalizePayment {
  method: string;
  amount: number;
  tenderedAmount?: number;
  reference?: string;
  metadata?: JsonObject;
  idempotencyKey: string;
}

export interface SaleReturnBody {
  type: string;
  refundMethod: string;
  replacementSaleId?: string;
  reason: string;
  items: { saleItemId: string; quantity: number }[];
}

/** Printable receipt document answered by the ERP for a sale, handed to the printer as it is. */
export type ReceiptDocument = PrintableDocument;
