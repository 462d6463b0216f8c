// Shown over the terminal shell when the ERP answered but refused the session: says so plainly and lets the
// operator log in again right there, so the sale on screen and the outbox stay as they are.
import { useRef, useState, type FormEvent } from 'react';
import { emptyAndFocus, useMounted } from './useMounted';
import { failureMessage } from '../errors/failureMessage';

export const SESSION_EXPIRED_TEXT =
  'A sessão no ERP expirou. As vendas continuam no modo offline e as operações ficam guardadas na fila; '
  + 'entre novamente para voltar a sincronizar.';
const RENEWAL_FAILURE_MESSAGE = 'Falha no login';

export interface SessionRenewalProps {
  /** The e-mail offered in the form (the operator on the terminal). */
  email?: string;
  onRenew(email: string, password: string): Promise<void>;
}

export function SessionRenewal({ email, onRenew }: SessionRenewalProps) {
  const [open, setOpen] = useState(false);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState('');
  const password = useRef<HTMLInputElement>(null);
  const mounted = useMounted();

  const submit = async (event: FormEvent<HTMLFormElement>) => {
    event.preventDefault();
    const form = new FormData(event.currentTarget);
    const typedEmail = String(form.get('email') ?? '');
    const secret = String(form.get('password') ?? '');
    if (!typedEmail || !secret) return;
    setBusy(true);
    setError('');
    try {
      await onRenew(typedEmail, secret);
    } catch (failure) {
      if (mounted.current) setError(failureMessage(failure, RENEWAL_FAILURE_MESSAGE));
    } finally {
      if (mounted.current) {
        setBusy(false);
        emptyAndFocus(password);
      }
    }
  };

  return (
    <section className="session-renewal" role="alert" aria-label="Sessão expirada">
      <p>{SESSION_EXPIRED_TEXT}</p>
      {!open ? (
        <button type="button" onClick={() => setOpen(true)}>Entrar novamente</button>
      ) : (
        <form onSubmit={submit}>
          <label>
            E-mail
            <input name="email" type="email" autoComplete="username" defaultValue={email} required />
          </label>
          <label>
            Senha
            <input ref={password} name="password" type="password" autoComplete="current-password" autoFocus required />
          </label>
          {error && <p className="form-error">{error}</p>}
          <div className="session-renewal-actions">
            <button type="submit" disabled={busy}>{busy ? 'Conectando…' : 'Entrar'}</button>
            <button type="button" className="secondary" onClick={() => { setOpen(false); setError(''); }} disabled={busy}>
              Agora não
            </button>
          </div>
        </form>
      )}
    </section>
  );
}
