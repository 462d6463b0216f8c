// The one rule for turning a failure into the text the operator reads: an error object's message, a native
// failure's own message string (the host rejects with plain strings), or the caller's fixed fallback when
// the failure carries no text. The print system's English lines are put in Portuguese. A full disk (the store's or the browser's storage quota) always reads as
// such, in Portuguese, whatever layer reported it.

/** A failure of the storage under the local store, as the store and the browser word it, and what to do. */
interface StorageCondition {
  test: RegExp;
  cause: string;
  advice: string;
}

const FULL_DISK: StorageCondition = {
  test: /Sem espaço em disco|database or disk is full|QuotaExceeded|exceeded the quota/i,
  cause: 'Sem espaço em disco',
  advice: 'Libere espaço no disco do terminal e tente novamente.',
};

const STORAGE_CONDITIONS: readonly StorageCondition[] = [
  FULL_DISK,
  {
    test: /gravação no disco do banco local|disk I\/O error/i,
    cause: 'Falha de leitura ou gravação no disco',
    advice: 'Verifique o disco do terminal e tente novamente.',
  },
  {
    test: /não aceita gravação|readonly database/i,
    cause: 'O banco local não aceita gravação',
    advice: 'Chame o suporte.',
  },
  {
    test: /ocupado por outro processo|database is locked/i,
    cause: 'O banco local está ocupado',
    advice: 'Tente novamente em instantes.',
  },
  {
    test: /Memória insuficiente|out of memory/i,
    cause: 'Memória insuficiente',
    advice: 'Feche outros programas e tente novamente.',
  },
  {
    test: /banco local está danificado|malformed/i,
    cause: 'O banco local está danificado',
    advice: 'Chame o suporte antes de continuar.',
  },
];

/** The full disk in the words of the store or the browser (a text already worded for the operator stays). */
const RAW_FULL_DISK = /database or disk is full|QuotaExceeded|exceeded the quota/i;

export const NOTHING_WRITTEN = 'a operação não foi gravada';

function rawText(error: unknown): string {
  if (error instanceof Error && error.message) return error.message;
  if (typeof error === 'string' && error) return error;
  if (error && typeof error === 'object' && (error as { name?: unknown }).name === 'QuotaExceededError') {
    return 'QuotaExceeded';
  }
  return '';
}

/**
 * The print system's own lines (the host passes `lpstat` and `lp` errors on as they are, in English), in the
 * operator's words. The first match wins.
 */
const PRINT_SYSTEM_TEXTS: readonly { test: RegExp; text: string }[] = [
  {
    test: /scheduler is not running|scheduler not responding|unable to connect to (the )?server|cupsd/i,
    text: 'O serviço de impressão deste computador não está funcionando. Reinicie o computador; se continuar, chame o suporte.',
  },
  {
    test: /printer or class does not exist|invalid destination name|unknown destination/i,
    text: 'A impressora configurada não existe neste computador. Abra a Central de dispositivos (F2) e escolha outra.',
  },
  {
    test: /^(lp|lpstat|lpadmin|cancel):/i,
    text: 'O serviço de impressão deste computador recusou o pedido. Confira a impressora; se continuar, chame o suporte.',
  },
];

export function failureMessage(error: unknown, fallback: string): string {
  const text = rawText(error);
  if (!text) return fallback;
  if (RAW_FULL_DISK.test(text)) return `${FULL_DISK.cause}: ${NOTHING_WRITTEN}. ${FULL_DISK.advice}`;
  const printing = PRINT_SYSTEM_TEXTS.find((entry) => entry.test.test(text));
  if (printing) return printing.text;
  return text;
}

/**
 * A failed write of `subject` (what was not written, in lower case: "a venda não foi gravada"): a storage
 * failure names its cause and what to do; any other failure keeps its own text.
 */
export function storeFailureMessage(error: unknown, subject: string): string {
  const text = rawText(error);
  const condition = STORAGE_CONDITIONS.find((candidate) => candidate.test.test(text));
  if (condition) return `${condition.cause}: ${subject}. ${condition.advice}`;
  return text || `Falha ao gravar no terminal: ${subject}.`;
}
