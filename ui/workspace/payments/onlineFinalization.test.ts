import { describe, expect, it } from 'vitest';
import type { Sale } from '../frame/types';
import { onlineNotice, printsOnlineReceipt } from './onlineFinalization';
import { copiesToPrint } from './printing';

type Fiscal = Sale['fiscalRequest'];

describe('online notice', () => {
  it.each<[string, Fiscal, string]>([
    ['no NFC-e', null, 'Venda 1001 finalizada. Troco R$\u00a05,50.'],
    ['NFC-e not requested', { requested: false, status: 'PENDING' }, 'Venda 1001 finalizada. Troco R$\u00a05,50.'],
    ['NFC-e authorised', { requested: true, status: 'AUTHORIZED' }, 'Venda 1001 finalizada. Troco R$\u00a05,50. NFC-e autorizada.'],
    ['NFC-e in error', { requested: true, status: 'ERROR' }, 'Venda 1001 finalizada. Troco R$\u00a05,50. Venda concluída; NFC-e com pendência fiscal.'],
    ['NFC-e still pending', { requested: true, status: 'PENDING' }, 'Venda 1001 finalizada. Troco R$\u00a05,50. Venda concluída; NFC-e em processamento.'],
  ])('%s', (_case, fiscalRequest, notice) => {
    expect(onlineNotice({ number: '1001', changeAmount: '5.5', fiscalRequest })).toBe(notice);
  });
});

describe('automatic receipt after an online finalisation', () => {
  const config = (autoPrintFiscal: boolean, autoPrintNonFiscal: boolean) => ({ autoPrintFiscal, autoPrintNonFiscal });
  it.each<[string, ReturnType<typeof config>, boolean, string | undefined, boolean]>([
    ['NFC-e authorised, fiscal printing on', config(true, false), true, 'AUTHORIZED', true],
    ['NFC-e still pending', config(true, true), true, 'PENDING', false],
    ['NFC-e authorised, fiscal printing off', config(false, true), true, 'AUTHORIZED', false],
    ['no NFC-e, non-fiscal printing on', config(false, true), false, undefined, true],
    ['no NFC-e, non-fiscal printing off', config(true, false), false, 'AUTHORIZED', false],
  ])('%s → %s', (_case, configuration, issueFiscal, status, prints) => {
    expect(printsOnlineReceipt(configuration, issueFiscal, { fiscalRequest: status ? { status, requested: issueFiscal } : null })).toBe(prints);
  });

  it.each<[unknown, number]>([
    [3, 3], [1, 1], [0, 1], [-2, 1], [2.7, 2], [undefined, 1], ['3', 1], [5, 5], [6, 5], [99, 5], [Infinity, 1],
  ])('printCopies %j prints %d', (copies, printed) => {
    expect(copiesToPrint(copies)).toBe(printed);
  });
});
