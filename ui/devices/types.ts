// The common contract of the six device roles: every member answers `health` and `disconnect`, every
// operation is asynchronous and fails by rejecting with an error whose message is shown to the operator.

export type DeviceKind =
  | 'BARCODE_SCANNER'
  | 'THERMAL_PRINTER'
  | 'CASH_DRAWER'
  | 'SCALE'
  | 'CUSTOMER_DISPLAY'
  | 'TEF';

export type DeviceStatus = 'READY' | 'DISCONNECTED' | 'SIMULATED' | 'NOT_CONFIGURED' | 'ERROR';

export interface DeviceHealth {
  kind: DeviceKind;
  name: string;
  status: DeviceStatus;
  message?: string;
}

export interface DeviceMember {
  health(): Promise<DeviceHealth>;
  disconnect(): Promise<void>;
}

export type BarcodeListener = (code: string) => void;

export interface BarcodeScanner extends DeviceMember {
  /** Adds a listener; the returned operation removes it again. */
  onBarcode(listener: BarcodeListener): () => void;
}

export interface PrintableLine {
  text: string;
  align?: 'CENTER' | 'RIGHT';
  emphasized?: boolean;
}

/** A document handed to the receipt printer, built in the terminal or answered by the ERP for a sale. */
export interface PrintableDocument {
  title: string;
  lines: PrintableLine[];
  cut?: boolean;
  fiscal?: boolean;
  qrCode?: string;
  graphic?: { kind: string; pdfBase64: string; pngBase64: string };
}

export interface ThermalPrinter extends DeviceMember {
  print(document: PrintableDocument): Promise<void>;
}

export interface CashDrawer extends DeviceMember {
  open(): Promise<void>;
}

export interface WeightReading {
  value: number;
  unit: string;
  stable: boolean;
  /** The weight in whole grams when the scale gives it so (a serial scale does): exact for price arithmetic. */
  grams?: number;
}

export interface Scale extends DeviceMember {
  /**
   * A real scale is set up (its port given): an item sold by weight is weighed on it only. False for the
   * simulated scale and one not configured: the operator types the weight. Known without reading the scale.
   */
  readonly real: boolean;
  readWeight(): Promise<WeightReading>;
}

export interface CustomerDisplay extends DeviceMember {
  show(text: string): Promise<void>;
  clear(): Promise<void>;
}

export interface TefRequest {
  /** Amount in reais. */
  amount: number;
  paymentMethod: 'CARD';
  /** The payment row's id. */
  idempotencyKey: string;
  saleId: string;
  cardType: 'DEBIT' | 'CREDIT';
}

export interface TefAuthorization {
  transactionId: string;
  authorizationCode: string;
  /** CNPJ of the acquirer. */
  acquirerDocument?: string;
  cardBrand?: string;
}

export interface TefTerminal extends DeviceMember {
  authorize(request: TefRequest): Promise<TefAuthorization>;
  cancel(transactionId: string): Promise<void>;
}

export interface DeviceSet {
  barcodeScanner: BarcodeScanner;
  thermalPrinter: ThermalPrinter;
  cashDrawer: CashDrawer;
  scale: Scale;
  customerDisplay: CustomerDisplay;
  tef: TefTerminal;
}
