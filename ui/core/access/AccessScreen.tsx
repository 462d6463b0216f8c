// Access screen ("LOGIN"): the operator logs in against the ERP, possibly at a new API address.
import { useRef, useState, type FormEvent } from 'react';
import { emptyAndFocus, useMounted } from './useMounted';
import { BrandHeader } from '../shell/BrandHeader';

export interface AccessScreenProps {
  apiBaseUrl: string;
  deviceId: string;
  native: boolean;
  error: string;
  onLogin(email: string, password: string, apiBaseUrl: string): Promise<void>;
}

export function AccessScreen({ apiBaseUrl, deviceId, native, error, onLogin }: AccessScreenProps) {
  const [busy, setBusy] = useState(false);
  const password = useRef<HTMLInputElement>(null);
  const mounted = useMounted();

  const submit = async (event: FormEvent<HTMLFormElement>) => {
    event.preventDefault();
    const form = new FormData(event.currentTarget);
    const email = String(form.get('email') ?? '');
    const secret = String(form.get('password') ?? '');
    const address = String(form.get('apiBaseUrl') ?? '');
    if (!email || !secret || !address) return;
    setBusy(true);
    try {
      await onLogin(email, secret, address);
    } catch {
      // The root reports its failures in the error line; a refusal before it could start changes nothing.
    } finally {
      // A login that succeeds leaves this screen; still here means it was refused: the operator retypes the
      // password straight away, in an empty field.
      if (mounted.current) {
        setBusy(false);
        emptyAndFocus(password);
      }
    }
  };

  return (
    <main className="access-shell">
      <section className="access-hero">
        <BrandHeader subtitle="PDV Desktop" className="large" />
        <span className="eyebrow">Operação resiliente</span>
        <h1>
          Seu caixa.
          <br />
          Sempre disponível.
        </h1>
        <p>Aplicativo local preparado para equipamentos, sincronização e operação mesmo sem internet.</p>
        <footer>
          <span>{native ? 'SQLite nativo' : 'Simulador web'}</span>
          <span>Dispositivo {deviceId.slice(0, 12)}</span>
        </footer>
      </section>
      <section className="access-panel">
        <form onSubmit={submit}>
          <span className="eyebrow">Identificação</span>
          <h2>Entrar no terminal</h2>
          <label>
            E-mail
            <input name="email" type="email" autoComplete="username" autoFocus required />
          </label>
          <label>
            Senha
            <input ref={password} name="password" type="password" autoComplete="current-password" required />
          </label>
          <label>
            API central
            <input name="apiBaseUrl" type="url" defaultValue={apiBaseUrl} required />
          </label>
          {error && <p className="form-error" role="alert">{error}</p>}
          <button type="submit" disabled={busy}>
            {busy ? 'Conectando…' : 'Entrar'}
          </button>
          <p className="form-note">A URL fica salva somente nesta instalação.</p>
        </form>
      </section>
    </main>
  );
}
