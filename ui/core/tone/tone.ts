// The colour a message or a state is shown in, decided in one place: green for what went through, amber for
// what needs a look but is not wrong (offline, waiting, nothing found), red for failures and missing money,
// neutral for the rest. Components render the tone as a class (`tone-success` …); they never pick a colour.

export type Tone = 'success' | 'warning' | 'error' | 'info';

/** The class a component puts on the element that shows a message in this tone. */
export const toneClass = (tone: Tone): string => `tone-${tone}`;

/** An amount of money in the pt-BR form the terminal prints ("R$ 2,30", "-R$ 2,30", "− R$ 2,30"), in cents. */
function signedCents(text: string): number | null {
  const match = /([-−])?\s*R\$\s*([-−])?\s*([\d.]+),(\d{2})/.exec(text);
  if (!match) return null;
  const cents = Number(match[3].replace(/\./g, '')) * 100 + Number(match[4]);
  return match[1] || match[2] ? -cents : cents;
}

/** A cash difference (counted − expected): a shortage is red, a surplus amber, an exact count green. */
export function differenceTone(amount: number | string | null | undefined): Tone {
  const value = typeof amount === 'string' ? Number(amount) : amount;
  if (value === null || value === undefined || !Number.isFinite(value)) return 'info';
  if (Math.abs(value) < 0.005) return 'success';
  return value < 0 ? 'error' : 'warning';
}

/** The state of the outbox: failures red, events still waiting amber, nothing waiting green. */
export function queueTone(counters: { pending: number; failed: number; deadLetter: number }): Tone {
  if (counters.failed > 0 || counters.deadLetter > 0) return 'error';
  return counters.pending > 0 ? 'warning' : 'success';
}

/** The fiscal status of a sale's NFC-e. */
export function fiscalTone(status: string | null | undefined): Tone {
  switch ((status ?? '').toUpperCase()) {
    case 'AUTHORIZED':
      return 'success';
    case 'ERROR':
    case 'REJECTED':
    case 'DENIED':
      return 'error';
    case '':
      return 'info';
    default:
      return 'warning';
  }
}

interface ToneRule {
  test: RegExp;
  tone: Tone | ((text: string) => Tone);
}

// First match wins: failures before waits, waits before successes ("Venda concluída; NFC-e com pendência
// fiscal" is a sale done with a fiscal problem still open).
const MESSAGE_RULES: readonly ToneRule[] = [
  { test: /Diferença:/i, tone: (text) => differenceTone((signedCents(text.slice(text.search(/Diferença:/i))) ?? NaN) / 100) },
  {
    test: /falh|não foi|não autoriz|não confirm|rejei[tç]|recus|negad|inválid|insuficiente|expirou|impossível|\b[1-9]\d* dispositivo\(s\) com erro/i,
    tone: 'error',
  },
  { test: /^(Verificando|Consultando|Sincronizando)\b/i, tone: 'info' },
  {
    test: /^Nenhum|nenhuma? .*encontrad|Modo offline|pendência|em processamento|aguardando|descartad|inacessível/i,
    tone: 'warning',
  },
  {
    test: /Autorizado o uso|autorizada|finalizada|concluída|incluíd|aberto com sucesso|ativad|salv|atualizad|registrad|enviad|cancelad|alterado|selecionada|API online/i,
    tone: 'success',
  },
];

/** The tone of an operator message (a notice, a fiscal answer, a device's state). */
export function messageTone(text: string | null | undefined): Tone {
  const message = (text ?? '').trim();
  if (message === '') return 'info';
  for (const rule of MESSAGE_RULES) {
    if (rule.test.test(message)) return typeof rule.tone === 'function' ? rule.tone(message) : rule.tone;
  }
  return 'info';
}
