// The texts the operator reads for amounts, quantities, times and codes. Amounts arrive as numbers (request
// bodies, offline sales) or decimal texts (ERP records, the store); both format alike.
import { statusLabel } from '../../core/root/statusLabel';

/** An amount or quantity as a number or a decimal text ("1234.5"); absent reads as zero. */
export type DecimalValue = number | string | null | undefined;

const money = new Intl.NumberFormat('pt-BR', { style: 'currency', currency: 'BRL' });
const plainNumber = new Intl.NumberFormat('pt-BR', { maximumFractionDigits: 3 });
const dateTime = new Intl.DateTimeFormat('pt-BR', {
  day: '2-digit',
  month: '2-digit',
  year: 'numeric',
  hour: '2-digit',
  minute: '2-digit',
  second: '2-digit',
  hourCycle: 'h23',
});
const dateOnly = new Intl.DateTimeFormat('pt-BR', { day: '2-digit', month: '2-digit', year: 'numeric' });

/** The value as a finite number; absent, blank or unreadable values count as 0. */
export function toAmount(value: DecimalValue): number {
  if (value === null || value === undefined) return 0;
  const number = typeof value === 'number' ? value : value.trim() === '' ? NaN : Number(value);
  return Number.isFinite(number) ? number : 0;
}

/** "R$ 1.234,56" (Intl puts a no-break space after R$); an amount that rounds to zero cents never shows a sign. */
export function formatMoney(value: DecimalValue): string {
  const amount = toAmount(value);
  return money.format(Math.abs(amount) < 0.005 ? 0 : amount);
}

/** Quantities and plain numbers: "1.234,5", at most three decimals. */
export function formatNumber(value: DecimalValue): string {
  const number = toAmount(value);
  return plainNumber.format(Math.abs(number) < 0.0005 ? 0 : number);
}

function parseTime(value: string | Date | null | undefined): Date | string {
  if (value === null || value === undefined || value === '') return '—';
  if (typeof value === 'string' && /^\d{4}-\d{2}-\d{2}$/.test(value)) {
    // A bare calendar day is that day here, not midnight UTC (which is the day before in Brazil).
    const [year, month, day] = value.split('-').map(Number);
    return new Date(year, month - 1, day);
  }
  const date = value instanceof Date ? value : new Date(value);
  return Number.isNaN(date.getTime()) ? String(value) : date;
}

/** The ISO time as local "dd/mm/aaaa, hh:mm:ss"; absent shows "—", unreadable text shows as it came. */
export function formatDateTime(value: string | Date | null | undefined): string {
  const date = parseTime(value);
  return typeof date === 'string' ? date : dateTime.format(date);
}

/** The ISO time as the local date "dd/mm/aaaa"; absent shows "—", unreadable text shows as it came. */
export function formatDate(value: string | Date | null | undefined): string {
  const date = parseTime(value);
  return typeof date === 'string' ? date : dateOnly.format(date);
}

/** Operator label of a sale status, cash-session status or payment method (the root's one label table). */
export function formatLabel(code: string | null | undefined): string {
  return statusLabel(code);
}
