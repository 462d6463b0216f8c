// The quick customer registration dialog. Each opening starts a fresh form as an individual; the fields
// stay as typed when the ERP refuses them. Keys typed inside stay inside (the workspace's shortcuts do not
// act under the dialog); Escape closes it. Failures show in the error banner and again inside the dialog.
import { useRef, useState, type FormEvent, type KeyboardEvent } from 'react';
import { escapeAsking, useModal } from '../../core/modal/useModal';
import { useDialogError } from '../frame/dialogError';
import { runCommand } from '../../core/commands/command';
import { useWorkspaceState } from '../frame/WorkspaceFrame';
import type { WorkspaceStore } from '../frame/WorkspaceStore';
import { closeCustomerDialogCommand, registerCustomer } from './customerOperations';
import {
  emptyCustomerForm,
  FIELD_LIMITS,
  fieldTexts,
  PERSON_TYPES,
  type CustomerField,
  type CustomerForm,
  type PersonType,
} from './customerRules';
import './customers.css';

export function CustomerDialog({ store }: { store: WorkspaceStore }) {
  const { customerDialogOpen } = useWorkspaceState(store);
  return customerDialogOpen ? <CustomerRegistrationForm store={store} /> : null;
}

function CustomerRegistrationForm({ store }: { store: WorkspaceStore }) {
  const { busy } = useWorkspaceState(store);
  const error = useDialogError(store, true);
  const [form, setForm] = useState<CustomerForm>(emptyCustomerForm);
  const typed = () => Object.entries(form).some(([key, value]) => key !== 'personType' && String(value).trim() !== '');
  const formRef = useModal<HTMLFormElement>({ onEscape: escapeAsking(() => runCommand(closeCustomerDialogCommand, store), typed) });
  const texts = fieldTexts(form.personType);
  const business = form.personType === 'BUSINESS';

  const close = () => runCommand(closeCustomerDialogCommand, store);
  const change = (field: keyof CustomerForm, value: string) => setForm((current) => ({ ...current, [field]: value }));

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    if (busy) return;
    const outcome = await registerCustomer(store, form);
    if (!outcome.ok && outcome.field) {
      const input = formRef.current?.elements.namedItem(outcome.field);
      if (input instanceof HTMLElement) input.focus();
    }
  };

  // Keys typed inside stay inside: the workspace's shortcuts never act under the dialog.
  const onKeyDown = (event: KeyboardEvent) => {
    event.stopPropagation();
  };

  const field = (name: CustomerField, input: { type?: string; inputMode?: 'numeric'; autoFocus?: boolean; full?: boolean }) => {
    const { min, max } = FIELD_LIMITS[name];
    return (
      <label className={input.full ? 'customer-field customer-field-full' : 'customer-field'}>
        {texts[name].label}
        <input
          name={name}
          type={input.type ?? 'text'}
          inputMode={input.inputMode}
          autoFocus={input.autoFocus}
          required={min !== undefined}
          minLength={min}
          maxLength={max}
          placeholder={texts[name].placeholder}
          value={form[name]}
          onChange={(event) => change(name, event.target.value)}
        />
      </label>
    );
  };

  return (
    <div className="modal-backdrop">
      <form
        ref={formRef}
        className="customer-dialog"
        role="dialog"
        aria-modal="true"
        aria-labelledby="customer-dialog-title"
        noValidate
        onSubmit={(event) => void submit(event)}
        onKeyDown={onKeyDown}
      >
        <header className="customer-dialog-header">
          <div>
            <span className="customer-dialog-eyebrow">Cadastro rápido</span>
            <h2 id="customer-dialog-title">Novo cliente</h2>
            <p>O cliente ficará disponível nesta empresa e poderá ser usado na venda.</p>
          </div>
          <button type="button" className="secondary customer-dialog-close" aria-label="Fechar" onClick={close}>×</button>
        </header>
        <div className="customer-form-grid">
          <label className="customer-field">
            Tipo de cliente
            <select
              name="personType"
              value={form.personType}
              onChange={(event) => change('personType', event.target.value as PersonType)}
            >
              {PERSON_TYPES.map((type) => <option key={type.value} value={type.value}>{type.label}</option>)}
            </select>
          </label>
          {field('name', { autoFocus: true, full: true })}
          {business && field('legalName', { full: true })}
          {field('document', { inputMode: 'numeric' })}
          {field('phone', { type: 'tel' })}
          {field('email', { type: 'email', full: true })}
        </div>
        {error && <p className="customer-dialog-error">{error}</p>}
        <footer className="customer-dialog-actions">
          <button type="button" className="secondary" onClick={close}>{closeCustomerDialogCommand.label}</button>
          <button type="submit" className="customer-save" disabled={busy}>{busy ? 'Salvando…' : 'Salvar e selecionar'}</button>
        </footer>
      </form>
    </div>
  );
}
