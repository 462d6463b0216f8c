import { describe, expect, it } from 'vitest';
import {
  DEFAULT_PRINTER_MARKER,
  chooseAutomaticPrinter,
  compactName,
  isVirtualQueue,
  nameTokens,
  resolveQueue,
} from './resolveQueue';

describe('name forms', () => {
  it.each([
    ['MP-4200 TH', 'mp4200th', ['mp', '4200', 'th']],
    ['Bematech MP 4200', 'bematechmp4200', ['bematech', 'mp', '4200']],
    ['ELGIN_I9', 'elgini9', ['elgin', '9']],
    ['Térmica Caixa-01 (cópia)', 'termicacaixa01copia', ['termica', 'caixa', '01', 'copia']],
    ['Caixa A 02', 'caixaa02', ['caixa', '02']],
    ['Ünïcode ßtraße', 'unicodetrae', ['unicode', 'tra']],
    ['---', '', []],
  ])('%s → %s %j', (name, compact, tokens) => {
    expect(compactName(name)).toBe(compact);
    expect(nameTokens(name)).toEqual(tokens);
  });
});

describe('resolveQueue', () => {
  it.each<[string, string, string[], string | null, string | null]>([
    ['marker: the default queue', DEFAULT_PRINTER_MARKER, ['EPSON', 'Fila padrão'], 'Fila padrão', 'Fila padrão'],
    ['marker without a default queue', DEFAULT_PRINTER_MARKER, ['EPSON'], null, null],
    ['same name ignoring case wins over containment', 'epson tm-t20', ['EPSON TM-T20X', 'Epson TM-T20'], null, 'Epson TM-T20'],
    ['same name with pt-BR case rules', 'impressão caixa', ['Impressao Caixa 2', 'IMPRESSÃO CAIXA'], null, 'IMPRESSÃO CAIXA'],
    ['underscore: compact forms are equal', 'Elgin i9', ['EPSON', 'ELGIN_I9'], null, 'ELGIN_I9'],
    ['queue name contained in the configured one', 'Bematech MP-4200 TH Térmica', ['EPSON', 'MP4200TH'], null, 'MP4200TH'],
    ['reinstalled driver with a suffix', 'ELGIN i9', ['ELGIN i9 (cópia 1)'], null, 'ELGIN i9 (cópia 1)'],
    ['empty compact form: the first queue', '---', ['EPSON', 'ELGIN'], null, 'EPSON'],
    ['every token in another order', 'Térmica Caixa 01', ['EPSON', 'Caixa-01 térmica (cópia)'], null, 'Caixa-01 térmica (cópia)'],
    ['one-letter runs are no tokens', 'Caixa A 02', ['caixa-02 termica'], null, 'caixa-02 termica'],
    ['MP-4200 family after containment and tokens fail', 'MP-4200 TH', ['EPSON', 'Bematech MP 4200'], null, 'Bematech MP 4200'],
    ['MP-4200 family without such a queue', 'MP 4200 loja', ['EPSON', 'Generic POS-80'], null, null],
    ['IM602 family by im602', 'IM-602 Caixa', ['EPSON', 'KPIM602 USB'], null, 'KPIM602 USB'],
    ['IM602 family by pos80', 'IM-602 Caixa', ['EPSON', 'Generic POS-80 Printer'], null, 'Generic POS-80 Printer'],
    ['IM602 family without such a queue', 'IM-602 Caixa', ['EPSON'], null, null],
    ['nothing resembles it', 'Daruma DR800', ['EPSON TM-T20', 'Fila padrão'], 'Fila padrão', null],
    ['no queues at all', 'EPSON', [], null, null],
  ])('%s', (_case, configured, names, defaultName, expected) => {
    expect(resolveQueue(configured, names, defaultName)).toBe(expected);
  });
});

describe('chooseAutomaticPrinter', () => {
  const queue = (name: string, isDefault = false, offline = false) => ({ name, isDefault, offline });

  it.each([
    ['fax, offline and an online default queue → marker', [queue('Fax'), queue('EPSON', false, true), queue('ELGIN', true)], DEFAULT_PRINTER_MARKER],
    ['virtual default and one ordinary queue → its name', [queue('Microsoft Print to PDF', true), queue('TERMICA')], 'TERMICA'],
    ['the first usable queue when none is the default', [queue('OneNote for Windows 10'), queue('ELGIN'), queue('EPSON')], 'ELGIN'],
    ['an offline default does not give the marker', [queue('ELGIN', true, true), queue('EPSON')], 'EPSON'],
    ['offline queues only → nothing', [queue('ELGIN', true, true), queue('EPSON', false, true)], null],
    ['no queues → nothing', [], null],
  ])('%s', (_case, queues, expected) => {
    expect(chooseAutomaticPrinter(queues)).toBe(expected);
  });

  it.each([
    ['FAX Comercial', true],
    ['Microsoft XPS Document Writer', true],
    ['PDFCreator', true],
    ['Adobe PDF', true],
    ['Impressora PDF genérica', false],
    ['EPSON TM-T20', false],
  ])('virtual queue %s → %s', (name, virtual) => {
    expect(isVirtualQueue(name)).toBe(virtual);
  });
});
