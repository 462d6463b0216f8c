// The outermost error boundary: a rendering failure anywhere below it replaces the interface with a recovery
// screen that names the failure and the time it happened, and is written to the local log.
import { Component, type ErrorInfo, type ReactNode } from 'react';
import { appendLocalLog, clearLocalSession } from '../../bridge/commands';

interface ErrorBoundaryState {
  error?: Error;
  reference?: string;
}

/** Clears the saved session (ignoring failures) and reloads, so the next start shows the access screen. */
export async function returnToLogin(reload: () => void = () => window.location.reload()): Promise<void> {
  try {
    await clearLocalSession();
  } catch {
    // The reload still happens.
  }
  reload();
}

export class ErrorBoundary extends Component<{ children: ReactNode }, ErrorBoundaryState> {
  state: ErrorBoundaryState = {};

  static getDerivedStateFromError(error: unknown): ErrorBoundaryState {
    const asError = error instanceof Error ? error : new Error(String(error));
    return { error: asError, reference: new Date().toISOString() };
  }

  componentDidCatch(error: unknown, info: ErrorInfo): void {
    const asError = error instanceof Error ? error : new Error(String(error));
    void appendLocalLog('ERROR', 'renderer', 'Falha inesperada na interface do PDV', {
      message: asError.message,
      stack: asError.stack,
      componentStack: info.componentStack,
    }).catch(() => {});
  }

  render(): ReactNode {
    const { error, reference } = this.state;
    if (!error) return this.props.children;
    return (
      <main className="fatal-error-screen">
        <div className="fatal-error-mark">!</div>
        <span className="eyebrow">Recuperação do terminal</span>
        <h1>O PDV encontrou um problema.</h1>
        <p>A operação foi interrompida com segurança. Recarregue o aplicativo ou volte ao login para renovar a sessão.</p>
        <div className="fatal-error-actions">
          <button type="button" onClick={() => window.location.reload()}>
            Recarregar aplicativo
          </button>
          <button type="button" className="secondary" onClick={() => void returnToLogin()}>
            Voltar ao login
          </button>
        </div>
        <p className="fatal-error-reference">
          Referência {reference} · {error.message}
        </p>
      </main>
    );
  }
}
