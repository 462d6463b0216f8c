// Records the workspace holds. Online they are the ERP's answers (decimal texts for money and quantities);
// offline the workspace builds them itself in the same shape.
import type { DecimalValue } from './decimal';

export interface Barcode {
  code: string;
}

export interface ProductVariant {
  id: string;
  name: string;
  sku: string;
  unitId?: string | null;
  suggestedPrice?: DecimalValue;
  barcodes?: Barcode[] | null;
}

/** A product as the ERP's search answers it and as the offline snapshot holds it. */
export interface Product {
  id: string;
  name: string;
  sku: string;
  barcodes?: Barcode[] | null;
  variants?: ProductVariant[] | null;
  baseUnitId?: string | null;
  suggestedPrice?: DecimalValue;
  /** Snapshot only. */
  offlinePrice?: DecimalValue;
  /** The operator types the unit price when adding it. */
  allowPosPriceOverride?: boolean | null;
}

export interface SaleItem {
  id: string;
  productId: string;
  variantId?: string | null;
  unitId?: string | null;
  warehouseId?: string | null;
  sku: string;
  name: string;
  quantity: DecimalValue;
  originalUnitPrice: DecimalValue;
  /** Present only when the operator typed the price. */
  manualUnitPrice?: DecimalValue;
  unitPrice: DecimalValue;
  originalTotal: DecimalValue;
  discountTotal: DecimalValue;
  finalTotal: DecimalValue;
  /** The ERP's promotion applied to the line, when the ERP names it. */
  promotionId?: string | null;
  /**
   * Kept by the terminal (never sent): the rule of the promotion the ERP priced into the line, set when the
   * line's quantity first changes offline (offlineTotals.ts).
   */
  pricedPromotion?: PricedPromotion;
}

/**
 * A promotion as the ERP applies it to a line: `percentage` % of the line's original total, rounded to
 * cents, from `minQuantity` units on. `id` is the ERP's promotion, when known.
 */
export interface PricedPromotion {
  id?: string | null;
  percentage: string;
  minQuantity: string;
}

/** A promotion record of the offline snapshot, when the ERP sends its promotions. */
export interface SnapshotPromotion {
  id: string;
  productId?: string | null;
  percentage: DecimalValue;
  minQuantity?: DecimalValue;
}

export interface Person {
  id: string;
  name: string;
}

export interface Customer extends Person {
  personType?: string | null;
  document?: string | null;
  [key: string]: unknown;
}

export interface SalePayment {
  method: string;
  amount: DecimalValue;
  [key: string]: unknown;
}

export type SaleStatus = 'DRAFT' | 'PRE_SALE' | 'SUSPENDED' | 'FINALIZED' | 'CANCELLED';

export interface Sale {
  id: string;
  number: string;
  status: SaleStatus | string;
  originalSubtotal: DecimalValue;
  promotionDiscount: DecimalValue;
  manualDiscount: DecimalValue;
  total: DecimalValue;
  changeAmount: DecimalValue;
  items: SaleItem[];
  discounts: unknown[];
  payments: SalePayment[];
  sellers: { seller: Person }[];
  customer?: Customer | null;
  createdAt: string;
  finalizedAt?: string | null;
  fiscalRequest?: { status?: string; requested?: boolean; message?: string | null } | null;
  fiscalDocuments?: { status?: string }[] | null;
  returns?: { status?: string; items?: { saleItemId: string; quantity: DecimalValue }[] }[] | null;
  [key: string]: unknown;
}

export interface CashSession {
  id: string;
  status: string;
  openingAmount?: DecimalValue;
  openedAt?: string | null;
  operator?: Person | null;
  cashRegister?: { id: string; name: string; defaultWarehouseId?: string | null } | null;
  movements?: unknown[] | null;
  differenceAmount?: DecimalValue;
  [key: string]: unknown;
}

export interface PosContext {
  salesChannels?: { id: string }[] | null;
  warehouses?: { id: string; name: string }[] | null;
  [key: string]: unknown;
}

export interface OfflinePolicy {
  enabled?: boolean;
  allowCashOpen?: boolean;
  allowCashMovements?: boolean;
  allowedPaymentMethods?: string[] | null;
  maxOfflineHours?: number | null;
  maxOfflineDiscountPct?: number | null;
}

/** The fields of the offline snapshot the workspace reads. */
export interface WorkspaceSnapshot {
  context?: PosContext | null;
  currentCash?: CashSession | null;
  customers?: Customer[] | null;
  users?: Person[] | null;
  products?: Product[] | null;
  promotions?: SnapshotPromotion[] | null;
  policy?: OfflinePolicy | null;
  generatedAt?: string | null;
  tenantId?: string | null;
  companyId?: string | null;
  businessUnitId?: string | null;
  terminalId: string;
}

/** What the price check dialog shows: the last product looked up, or why none was found. */
export interface PriceCheckView {
  product?: {
    name: string;
    sku: string;
    price: DecimalValue;
    /** The unit price with the product's promotion, when it has one. */
    promotionalPrice?: string;
    /** From how many units (or kg, ...) the promotion applies. */
    promotionMinQuantity?: string;
    /** Stock of the open cash session's warehouse (else of every warehouse) in the snapshot; absent when unknown. */
    stock?: string;
    /** When the snapshot that holds the stock was made. */
    stockAsOf?: string | null;
    /** The scale label read: its value is the price it charges, or the weight in kg. */
    label?: { valueKind: 'PRICE' | 'WEIGHT'; value: string };
  };
  message?: string;
}

/** A sale is open (takes items, discounts, customers, sellers and payment) while DRAFT or PRE_SALE. */
export function isSaleOpen(sale: Pick<Sale, 'status'> | null | undefined): boolean {
  return sale?.status === 'DRAFT' || sale?.status === 'PRE_SALE';
}
