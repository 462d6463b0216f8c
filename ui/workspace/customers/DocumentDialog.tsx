// The "CPF na nota" dialog (F7): one field for a CPF or CNPJ, punctuated as it is typed. Enter looks the
// customer up; when nobody has the document (online), the dialog turns into a registration with a name the
// operator may change. Keys typed inside stay inside; Escape closes it.
import { useState, type FormEvent, type KeyboardEvent } from 'react';
import { runCommand } from '../../core/commands/command';
import { useWorkspaceState } from '../frame/WorkspaceFrame';
import type { WorkspaceStore } from '../frame/WorkspaceStore';
import { closeDocumentDialogCommand, identifyByDocument, registerByDocument, type DocumentLookup } from './documentOnReceipt';
import { formatDocumentInput } from './taxDocument';
import './customers.css';

export function DocumentDialog({ store }: { store: WorkspaceStore }) {
  const { documentDialogOpen } = useWorkspaceState(store);
  return documentDialogOpen ? <DocumentForm store={store} /> : null;
}

function DocumentForm({ store }: { store: WorkspaceStore }) {
  const { busy } = useWorkspaceState(store);
  const [typed, setTyped] = useState('');
  const [name, setName] = useState('');
  const [problem, setProblem] = useState('');
  const [registration, setRegistration] = useState<Extract<DocumentLookup, { kind: 'register' }> | null>(null);

  const close = () => runCommand(closeDocumentDialogCommand, store);

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    if (busy) return;
    if (registration) {
      const outcome = await registerByDocument(store, registration, name);
      if (!outcome.ok) setProblem(outcome.message);
      return;
    }
    const lookup = await identifyByDocument(store, typed);
    if (lookup.kind === 'refused') setProblem(lookup.message);
    if (lookup.kind === 'register') {
      setRegistration(lookup);
      setName(lookup.defaultName);
      setProblem('');
    }
  };

  const onKeyDown = (event: KeyboardEvent) => {
    event.stopPropagation();
    if (event.key === 'Escape') {
      event.preventDefault();
      close();
    }
  };

  return (
    <div className="modal-backdrop">
      <form
        className="customer-dialog document-dialog"
        role="dialog"
        aria-modal="true"
        aria-labelledby="document-dialog-title"
        noValidate
        onSubmit={(event) => void submit(event)}
        onKeyDown={onKeyDown}
      >
        <header className="customer-dialog-header">
          <div>
            <span className="customer-dialog-eyebrow">F7</span>
            <h2 id="document-dialog-title">CPF na nota</h2>
            <p>{registration
              ? `Nenhum cliente com o ${registration.documentKind} ${registration.formatted}. Confira o nome e cadastre.`
              : 'Informe o CPF ou o CNPJ do cliente.'}</p>
          </div>
          <button type="button" className="secondary customer-dialog-close" aria-label="Fechar" onClick={close}>×</button>
        </header>
        {registration ? (
          <label className="customer-field customer-field-full">
            Nome do cliente
            <input name="name" autoFocus maxLength={200} value={name} onChange={(event) => setName(event.target.value)} />
          </label>
        ) : (
          <label className="customer-field customer-field-full">
            CPF ou CNPJ
            <input
              name="document"
              autoFocus
              inputMode="numeric"
              autoComplete="off"
              placeholder="000.000.000-00"
              value={typed}
              onChange={(event) => {
                setTyped(formatDocumentInput(event.target.value));
                setProblem('');
              }}
            />
          </label>
        )}
        {problem && <p className="customer-dialog-error" role="alert">{problem}</p>}
        <footer className="customer-dialog-actions">
          <button type="button" className="secondary" onClick={close}>{closeDocumentDialogCommand.label}</button>
          <button type="submit" className="customer-save" disabled={busy}>
            {registration ? 'Cadastrar e usar na venda' : 'Confirmar'}
          </button>
        </footer>
      </form>
    </div>
  );
}
