// Records that cross the native bridge, as the host serialises them (camelCase keys).
// Optional values travel as null from the host and may be absent in records the interface builds.
/** The outbox counters as the store reports them (get_sync_status). */
export interface QueueCounters {
  pending: number;
  failed: number;
  deadLetter: number;
}

export interface DeviceIdentity {
  deviceId: string;
  installationId: string;
  createdAt: string;
}

export interface TerminalConfiguration {
  apiBaseUrl: string;
  companyId?: string | null;
  companyName?: string | null;
  businessUnitId?: string | null;
  businessUnitName?: string | null;
  terminalId?: string | null;
  terminalName?: string | null;
  touchMode: boolean;
  autoFullscreen: boolean;
  simulatorMode: boolean;
  updateChannel: string;
  printerMode: string;
  printerName?: string | null;
  printerWidth: number;
  autoPrintNonFiscal: boolean;
  autoPrintFiscal: boolean;
  printCopies: number;
  openDrawerOnCash: boolean;
  tefMode: string;
  tefEndpoint?: string | null;
  tefMerchantId?: string | null;
  tefToken?: string | null;
  tefTimeoutSeconds: number;
  /** Actions the shop puts behind the manager's PIN besides the ones that always need it (none by default). */
  supervisorActions?: string[] | null;
  configuredAt?: string | null;
  /** "SIMULATED" (absent) or "PRINTER": the drawer opens on the receipt printer's pulse. */
  drawerMode?: string;
  /** The drawer connector's pin the pulse goes to: 2 (absent) or 5. */
  drawerPin?: number;
  /** "SIMULATED" (absent) or "SERIAL". */
  scaleMode?: string;
  scaleDevicePath?: string | null;
  /** Bits per second; 9600 when absent. */
  scaleBaudRate?: number;
  /** The scale label layout (absent: "2" + 6-digit code + 5-digit price in cents + check digit). */
  scaleLabelCodeLength?: number;
  /** "PRICE" or "WEIGHT". */
  scaleLabelValueKind?: string;
  scaleLabelValueLength?: number;
  scaleLabelValueDecimals?: number;
}

/** One stable reading of the serial scale (read_scale_weight): kilograms, and the exact grams. */
export interface ScaleWeight {
  value: number;
  unit: string;
  stable: boolean;
  grams: number;
}

export interface LocalSession {
  tenantId: string;
  userId: string;
  email: string;
  userName: string;
  accessExpiresAt: string;
  lastOnlineAt?: string | null;
}

/** Outbox counters. The host also reports `lastSyncedAt`; the browser simulator does not. */
export interface SyncStatus extends QueueCounters {
  lastSyncedAt?: string | null;
  lastAttemptAt?: string | null;
}

export interface BootstrapData {
  device: DeviceIdentity;
  configuration: TerminalConfiguration;
  /** null from the host when no session row exists; absent in the simulator until one is saved. */
  session?: LocalSession | null;
  sync: SyncStatus;
  databasePath: string;
  native: boolean;
}

/** A business fact as handed to the outbox. */
export interface SyncEventInput {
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
  occurredAt: string;
  createdAt: string;
  idempotencyKey: string;
}

export type SyncEventStatus = 'PENDING' | 'PROCESSING' | 'SYNCED' | 'FAILED' | 'DEAD_LETTER';

/** One outbox row as listed. */
export interface StoredSyncEvent extends SyncEventInput {
  sequence: number;
  attempts: number;
  status: SyncEventStatus | string;
  lastError?: string | null;
  lastAttemptAt?: string | null;
  nextAttemptAt?: string | null;
  conflictCode?: string | null;
}

/** An outbox event not yet delivered, with the aggregate state kept for it (null when none was kept). */
export interface UndeliveredSyncEvent extends StoredSyncEvent {
  aggregateState: unknown;
}

/** The till session this terminal last knew: none known (the snapshot tells), known closed, or known open. */
export interface KeptCashSession {
  known: boolean;
  session: unknown;
}

/** An offline finalisation begun and not seen through, and the status of its SALE_COMPLETED (null: never written). */
export interface UnfinishedFinalization {
  saleId: string;
  sale: unknown;
  recordedStatus: string | null;
}

/** The per-event answer of the ERP's sync batch, as far as the outbox needs it. */
export interface SyncEventOutcome {
  eventId?: string;
  status: string;
  retryable?: boolean;
  conflictCode?: string | null;
  message?: string | null;
  [key: string]: unknown;
}

export interface LocalLog {
  id: number;
  level: string;
  category: string;
  message: string;
  contextJson?: string | null;
  createdAt: string;
}

export type LogLevel = 'INFO' | 'WARN' | 'ERROR';

export interface LocalResetResult {
  archiveId: string;
  previousTerminalId: string | null;
  eventsArchived: number;
  resetAt: string;
}

/** How the desktop window was started (the machine's configuration or --kiosk). */
export interface WindowMode {
  /** Fullscreen, and the window closes only through the terminal's own exit. */
  kiosk: boolean;
  /** The terminal's own exit asks a manager's PIN first. */
  exitRequiresManager: boolean;
}

export interface PinApprover {
  id: string;
  name: string;
}

export interface SystemPrinterDetails {
  name: string;
  isDefault: boolean;
  offline: boolean;
  status: string;
  driverName: string | null;
  portName: string | null;
}

export interface LocalTefHttpResponse {
  status: number;
  body: string;
}

export interface LocalTefRequest {
  endpoint: string;
  path: string;
  method: string;
  token?: string | null;
  payloadJson?: string | null;
  timeoutSeconds: number;
}

export interface PayerAuthorization {
  transactionId: string;
  authorizationCode: string;
  acquirerDocument?: string | null;
  cardBrand?: string | null;
}

export type PayerAttemptStatus = 'PENDING' | 'APPROVED' | 'REJECTED' | 'ABORTED' | 'COMPLETED';

export interface PayerAttempt {
  id: string;
  saleId: string;
  scope: string;
  endpoint: string;
  amount: number;
  paymentType: 'DEBIT' | 'CREDIT' | string;
  status: PayerAttemptStatus | string;
  authorization?: PayerAuthorization | null;
}

/**
 * The payment rows of the open sale that may hold a local TEF card charge, as the store keeps them for a
 * restart; the payload is the workspace's own record.
 */
export interface SalePaymentState {
  saleId: string;
  payload: unknown;
  /** When it was last written (UTC, ISO 8601). */
  updatedAt: string;
}

/** The offline snapshot document; the outbox and store only need its terminal id. */
export interface SyncSnapshot {
  terminalId: string;
  [key: string]: unknown;
}
