import { describe, expect, it, vi } from 'vitest';
import type { SystemPrinterDetails } from '../../bridge/types';
import type { PrintableDocument } from '../types';
import { NoticePrinter } from './NoticePrinter';
import { SystemPrinter, buildTextJob } from './SystemPrinter';

const queue = (name: string, extra: Partial<SystemPrinterDetails> = {}): SystemPrinterDetails => ({
  name,
  isDefault: false,
  offline: false,
  status: 'idle',
  driverName: null,
  portName: null,
  ...extra,
});

const ELGIN = queue('ELGIN_I9', { driverName: 'ELGIN i9 Full', portName: 'USB001' });
const EPSON_OFFLINE = queue('EPSON TM-T20', { offline: true });
const BARE_DEFAULT = queue('Fila padrão', { isDefault: true });

const GRAPHIC = { kind: 'DANFCE_80MM', pdfBase64: 'JVBERi0=', pngBase64: 'iVBORw0=' };
const RECEIPT: PrintableDocument = {
  title: 'COMPROVANTE NÃO FISCAL',
  cut: true,
  lines: [{ text: 'Venda 42', emphasized: true }, { text: 'TOTAL: R$ 10,00', align: 'RIGHT' }],
};

function printer(name: string | null | undefined, widthMm: number, listing: SystemPrinterDetails[] | Error | string) {
  const ports = {
    listQueues: vi.fn(async () => {
      if (Array.isArray(listing)) return listing;
      throw listing;
    }),
    printSystemDocument: vi.fn(async (_printer: string, _content: string, _width: number) => {}),
    printFiscalDocument: vi.fn(async (_printer: string, _pdf: string, _png: string) => {}),
  };
  return { device: new SystemPrinter(name, widthMm, ports), ports };
}

describe('SystemPrinter health', () => {
  const notFound = (names: string) => `Impressora não encontrada no Windows. Disponíveis: ${names}.`;

  it.each<[string, string | null | undefined, SystemPrinterDetails[] | string, string, string, string]>([
    ['no name', undefined, [ELGIN], 'Impressora térmica', 'NOT_CONFIGURED', 'Selecione uma impressora nas configurações do terminal.'],
    ['blank name', '  ', [ELGIN], 'Impressora térmica', 'NOT_CONFIGURED', 'Selecione uma impressora nas configurações do terminal.'],
    ['loosely typed name resolves', 'Elgin i9', [EPSON_OFFLINE, ELGIN], 'ELGIN_I9', 'READY', 'Driver ELGIN i9 Full · porta USB001'],
    ['ready without driver and port', '__WINDOWS_DEFAULT__', [ELGIN, BARE_DEFAULT], 'Fila padrão', 'READY', 'Driver do Windows · porta padrão'],
    ['offline queue', 'epson tm-t20', [EPSON_OFFLINE], 'EPSON TM-T20', 'DISCONNECTED', 'A fila existe, mas o Windows informa que a impressora está offline.'],
    ['missing queue lists the others', 'Daruma DR800', [ELGIN, EPSON_OFFLINE], 'Daruma DR800', 'DISCONNECTED', notFound('ELGIN_I9, EPSON TM-T20')],
    ['marker without a default queue', '__WINDOWS_DEFAULT__', [ELGIN], '__WINDOWS_DEFAULT__', 'DISCONNECTED', notFound('ELGIN_I9')],
    ['no queues', 'ELGIN', [], 'ELGIN', 'DISCONNECTED', notFound('nenhuma')],
    ['a failed listing counts as no queues', 'ELGIN', 'lpstat: falhou', 'ELGIN', 'DISCONNECTED', notFound('nenhuma')],
  ])('%s', async (_case, name, listing, shownName, status, message) => {
    const { device } = printer(name, 80, listing);
    expect(await device.health()).toEqual({ kind: 'THERMAL_PRINTER', name: shownName, status, message });
  });
});

describe('SystemPrinter print', () => {
  it.each<[string, string | null, number, SystemPrinterDetails[], PrintableDocument, string]>([
    ['no name', null, 80, [ELGIN], RECEIPT, 'Impressora térmica não configurada'],
    ['marker without a default queue', '__WINDOWS_DEFAULT__', 80, [ELGIN], RECEIPT, 'O Windows não possui uma impressora padrão. Selecione uma fila na Central de dispositivos.'],
    ['missing queue', 'Daruma DR800', 80, [ELGIN], RECEIPT, 'A impressora Daruma DR800 não foi encontrada no Windows. Verifique o driver e abra Dispositivos para atualizar as filas.'],
    ['offline queue, named as resolved', 'epson tm t20', 80, [EPSON_OFFLINE], RECEIPT, 'A impressora EPSON TM-T20 está marcada como offline no Windows.'],
    ['graphic on 58 mm paper', 'ELGIN_I9', 58, [ELGIN], { ...RECEIPT, fiscal: true, graphic: GRAPHIC }, 'A impressão fiscal nativa exige impressora configurada para papel de 80 mm.'],
    ['graphic of another kind', 'ELGIN_I9', 80, [ELGIN], { ...RECEIPT, graphic: { ...GRAPHIC, kind: 'DANFCE_58MM' } }, 'A impressão fiscal nativa exige impressora configurada para papel de 80 mm.'],
    ['fiscal without graphic on 80 mm', 'ELGIN_I9', 80, [ELGIN], { ...RECEIPT, fiscal: true, qrCode: 'https://nfce' }, 'DANFC-e gráfico indisponível. Não será impresso um cupom fiscal incompleto.'],
    ['fiscal without graphic on 58 mm', 'ELGIN_I9', 58, [ELGIN], { ...RECEIPT, fiscal: true }, 'DANFC-e gráfico indisponível. Não será impresso um cupom fiscal incompleto.'],
  ])('refuses: %s', async (_case, name, width, queues, document, message) => {
    const { device, ports } = printer(name, width, queues);
    await expect(device.print(document)).rejects.toThrow(new Error(message));
    expect(ports.printSystemDocument).not.toHaveBeenCalled();
    expect(ports.printFiscalDocument).not.toHaveBeenCalled();
  });

  it.each([
    ['a failed listing', 'lpstat: scheduler is not running', 'listing'],
    ['a failed job', 'lp: Error - The printer or class does not exist.', 'job'],
  ])("passes %s's host message on unchanged", async (_case, hostMessage, where) => {
    const { device, ports } = printer('ELGIN', 80, where === 'listing' ? hostMessage : [ELGIN]);
    ports.printSystemDocument.mockRejectedValue(hostMessage);
    await expect(device.print(RECEIPT)).rejects.toBe(hostMessage);
  });

  it('sends the graphic of an 80 mm fiscal receipt to the resolved queue, without its lines', async () => {
    const { device, ports } = printer('__WINDOWS_DEFAULT__', 80, [ELGIN, queue('TERMICA', { isDefault: true })]);
    await device.print({ ...RECEIPT, fiscal: true, qrCode: 'https://nfce', graphic: GRAPHIC });
    expect(ports.printFiscalDocument).toHaveBeenCalledWith('TERMICA', 'JVBERi0=', 'iVBORw0=');
    expect(ports.printSystemDocument).not.toHaveBeenCalled();
  });

  it('sends the text job to the resolved queue with the paper width, resolving afresh on every print', async () => {
    const { device, ports } = printer('Elgin i9', 58, [ELGIN]);
    await device.print(RECEIPT);
    expect(ports.printSystemDocument).toHaveBeenLastCalledWith('ELGIN_I9', buildTextJob(RECEIPT, 58), 58);

    ports.listQueues.mockResolvedValue([queue('ELGIN i9 (cópia 1)')]); // driver reinstalled under a new name
    await device.print(RECEIPT);
    expect(ports.printSystemDocument).toHaveBeenLastCalledWith('ELGIN i9 (cópia 1)', buildTextJob(RECEIPT, 58), 58);
    expect(ports.listQueues).toHaveBeenCalledTimes(2);
  });
});

describe('buildTextJob', () => {
  const dashes = (n: number) => '-'.repeat(n);

  it.each([
    [58, 32],
    [80, 48],
    [76, 48],
  ])('%i mm paper: %i-dash separators, ends with the separator and two empty lines', (width, n) => {
    expect(buildTextJob(RECEIPT, width)).toBe(
      ['COMPROVANTE NÃO FISCAL', dashes(n), 'Venda 42', 'TOTAL: R$ 10,00', dashes(n), '', ''].join('\n'),
    );
  });

  it('adds the consultation block when the document carries a QR code', () => {
    expect(buildTextJob({ title: 'NFC-e', lines: [{ text: 'Item' }], qrCode: 'https://nfce/q?p=1' }, 58)).toBe(
      `NFC-e\n${dashes(32)}\nItem\n${dashes(32)}\nCONSULTE PELA CHAVE/QR CODE:\nhttps://nfce/q?p=1\n${dashes(32)}\n\n`,
    );
  });

  it.each([
    ['a line break inside a name folds to a space', 'Café\nTOTAL: R$ 0,01', 'Café TOTAL: R$ 0,01'],
    ['CR LF counts as one break', 'Pão\r\nde queijo', 'Pão de queijo'],
    ['a lone CR, tab, VT, FF and NEL each fold', 'a\rb\tc\vd\fe\u0085f', 'a b c d e f'],
    ['Unicode line and paragraph separators fold', 'a\u2028b\u2029c', 'a b c'],
    ['drawer kick, cut and reset sequences lose their control bytes', '\x1bp\x00\x19\xfaSabão\x1dV\x00\x1b@', 'p\xfaSabãoV@'],
    ['DEL and C1 controls are removed', 'Leite\x7f\x80\x9b integral', 'Leite integral'],
    ['accents, symbols and emoji stay', 'Açaí – 500 g ½ €🍇', 'Açaí – 500 g ½ €🍇'],
    ['the money format\'s no-break spaces print as plain ones', 'Valor: R$\u00a01.234,56 · 1\u202f000', 'Valor: R$ 1.234,56 · 1 000'],
  ])('prints fields as printable text only: %s', (_case, name, printed) => {
    const job = buildTextJob({ title: `Cliente ${name}`, lines: [{ text: `1 - ${name}` }], qrCode: `q${name}` }, 80);
    expect(job).toBe(
      [`Cliente ${printed}`, dashes(48), `1 - ${printed}`, dashes(48), 'CONSULTE PELA CHAVE/QR CODE:', `q${printed}`, dashes(48), '', ''].join('\n'),
    );
  });

  it('keeps a document without lines to title and separators', () => {
    expect(buildTextJob({ title: 'TESTE', lines: [] }, 80)).toBe(`TESTE\n${dashes(48)}\n${dashes(48)}\n\n`);
  });
});

describe('a notice on every printed document', () => {
  const NOTICE = 'MODO HOMOLOGAÇÃO — pagamentos simulados';

  it('goes into the text job right under the title, every copy, and the failures stay the printer\'s own', async () => {
    const { device, ports } = printer('ELGIN_I9', 58, [ELGIN]);
    const noticed = new NoticePrinter(device, NOTICE);
    await noticed.print(RECEIPT);
    await noticed.print(RECEIPT);
    const sep = '-'.repeat(32);
    const job = ['COMPROVANTE NÃO FISCAL', sep, NOTICE, 'Venda 42', 'TOTAL: R$ 10,00', sep, '', ''].join('\n');
    expect(ports.printSystemDocument.mock.calls).toEqual([['ELGIN_I9', job, 58], ['ELGIN_I9', job, 58]]);
    expect(RECEIPT.lines).toHaveLength(2);
    expect(await noticed.health()).toEqual(await device.health());

    const offline = new NoticePrinter(printer('EPSON TM-T20', 80, [EPSON_OFFLINE]).device, NOTICE);
    await expect(offline.print(RECEIPT)).rejects.toThrow('A impressora EPSON TM-T20 está marcada como offline no Windows.');
  });

  it('leaves the fiscal image the ERP rendered as it is', async () => {
    const { device, ports } = printer('ELGIN_I9', 80, [ELGIN]);
    await new NoticePrinter(device, NOTICE).print({ ...RECEIPT, fiscal: true, graphic: GRAPHIC });
    expect(ports.printFiscalDocument).toHaveBeenCalledWith('ELGIN_I9', GRAPHIC.pdfBase64, GRAPHIC.pngBase64);
    expect(ports.printSystemDocument).not.toHaveBeenCalled();
  });
});
