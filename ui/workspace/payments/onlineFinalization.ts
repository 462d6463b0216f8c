// Reading the ERP's answer to an online finalisation: whether it finalised, the notice with its fiscal
// suffix, whether a receipt is printed automatically, and the change to show (online and offline alike).
import type { TerminalConfiguration } from '../../bridge/types';
import type { Sale } from '../frame/types';
import type { ChangeDue } from '../frame/WorkspaceStore';
import { formatMoney } from '../format/format';

export const NOT_CONFIRMED_MESSAGE = 'O servidor não confirmou a conclusão. Consulte a venda antes de tentar novamente.';

type FiscalAnswer = Pick<Sale, 'fiscalRequest'>;

/** " NFC-e autorizada.", " Venda concluída; NFC-e {state}." when one was requested, else nothing. */
export function fiscalSuffix(sale: FiscalAnswer): string {
  const fiscal = sale.fiscalRequest;
  if (fiscal?.status === 'AUTHORIZED') return ' NFC-e autorizada.';
  if (fiscal?.requested === true) {
    return ` Venda concluída; NFC-e ${fiscal.status === 'ERROR' ? 'com pendência fiscal' : 'em processamento'}.`;
  }
  return '';
}

/** The change to show after a finalised sale paid at least partly in cash (also R$ 0,00); none without cash. */
export function changeDue(sale: Pick<Sale, 'number' | 'changeAmount' | 'payments'>): ChangeDue | null {
  if (!(sale.payments ?? []).some((payment) => payment?.method === 'CASH')) return null;
  return { saleNumber: String(sale.number), amount: sale.changeAmount ?? 0 };
}

export function onlineNotice(sale: Pick<Sale, 'number' | 'changeAmount' | 'fiscalRequest'>): string {
  return `Venda ${sale.number} finalizada. Troco ${formatMoney(sale.changeAmount)}.${fiscalSuffix(sale)}`;
}

/**
 * With an NFC-e asked for, only an authorised one is printed (and only with `autoPrintFiscal`); without one,
 * the receipt follows `autoPrintNonFiscal`.
 */
export function printsOnlineReceipt(
  configuration: Pick<TerminalConfiguration, 'autoPrintFiscal' | 'autoPrintNonFiscal'>,
  issueFiscal: boolean,
  sale: FiscalAnswer,
): boolean {
  if (issueFiscal) return configuration.autoPrintFiscal === true && sale.fiscalRequest?.status === 'AUTHORIZED';
  return configuration.autoPrintNonFiscal === true;
}
