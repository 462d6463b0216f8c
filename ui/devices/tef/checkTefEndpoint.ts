// The interface's own check of the local TEF integrator's address: plain HTTP, on this computer, a base
// address only. The host checks the address again with its own rule before relaying anything.

export const TEF_ENDPOINT_EMPTY = 'Informe o endereço do integrador TEF local.';
export const TEF_ENDPOINT_INVALID = 'Endereço do TEF inválido. Use, por exemplo, http://127.0.0.1:9090.';
export const TEF_ENDPOINT_NOT_HTTP = 'O endereço do TEF local deve começar com http://.';
export const TEF_ENDPOINT_NOT_LOCAL = 'Por segurança, o integrador TEF deve estar instalado neste computador.';
/** The labels of the TEF fields the messages below name. */
export const TEF_TOKEN_LABEL = 'Chave de acesso do integrador';
export const TEF_TIMEOUT_LABEL = 'Tempo limite (segundos)';

export const TEF_ENDPOINT_CREDENTIALS = `Não informe usuário ou senha na URL do TEF; use o campo ${TEF_TOKEN_LABEL}.`;
export const TEF_ENDPOINT_NOT_BASE = 'Use o endereço base do TEF, sem parâmetros, fragmentos ou porta zero.';

const LOCAL_HOSTS = new Set(['localhost', '127.0.0.1', '::1']);

/**
 * The normalised endpoint (serialised URL without trailing "/"), or throws an Error with the operator's
 * message. Checks run in a fixed order, so an address with several faults reports the first one.
 */
export function checkTefEndpoint(text: string): string {
  const trimmed = text.trim();
  if (!trimmed) throw new Error(TEF_ENDPOINT_EMPTY);
  let url: URL;
  try {
    url = new URL(trimmed);
  } catch {
    throw new Error(TEF_ENDPOINT_INVALID);
  }
  if (url.protocol !== 'http:') throw new Error(TEF_ENDPOINT_NOT_HTTP);
  const host = url.hostname.replace(/^\[(.*)\]$/, '$1').toLocaleLowerCase('pt-BR');
  if (!LOCAL_HOSTS.has(host)) throw new Error(TEF_ENDPOINT_NOT_LOCAL);
  if (url.username || url.password) throw new Error(TEF_ENDPOINT_CREDENTIALS);
  // An empty query or fragment ("…:9090?") leaves no trace in the parsed URL: look at the typed text too.
  if (url.search || url.hash || /[?#]/.test(trimmed) || url.port === '0') throw new Error(TEF_ENDPOINT_NOT_BASE);
  return url.href.replace(/\/+$/, '');
}
