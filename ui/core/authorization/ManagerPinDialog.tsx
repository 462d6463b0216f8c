// The root's manager PIN dialog: the action asked for, one password field; "Autorizar" answers the PIN typed,
// "Cancelar" and Escape answer nothing. The PIN lives only in this dialog until it is answered.
import { useState, type FormEvent } from 'react';
import { useModal } from '../modal/useModal';
import { ACTION_LABELS, MANAGER_PIN_PROMPT, type PrivilegedAction } from './managerAuthorization';
import './authorization.css';

export function ManagerPinDialog({
  action,
  onAnswer,
}: {
  action: PrivilegedAction;
  onAnswer(pin: string | undefined): void;
}) {
  const [pin, setPin] = useState('');
  const submit = (event: FormEvent) => {
    event.preventDefault();
    onAnswer(pin);
  };
  // Escape answers nothing; the panel under the dialog does not see the key.
  const dialogRef = useModal<HTMLFormElement>({ onEscape: () => onAnswer(undefined) });
  return (
    <div className="manager-pin-backdrop">
      <form
        ref={dialogRef}
        className="manager-pin-dialog"
        role="dialog"
        aria-modal="true"
        aria-labelledby="manager-pin-title"
        onSubmit={submit}
      >
        <h2 id="manager-pin-title">{MANAGER_PIN_PROMPT.title}</h2>
        <p className="manager-pin-action">{ACTION_LABELS[action]}</p>
        <label className="manager-pin-field">
          {MANAGER_PIN_PROMPT.label}
          <input
            autoFocus
            type="password"
            inputMode="numeric"
            autoComplete="off"
            required
            value={pin}
            onChange={(event) => setPin(event.target.value)}
          />
        </label>
        <div className="manager-pin-actions">
          <button type="button" className="secondary" onClick={() => onAnswer(undefined)}>Cancelar</button>
          <button type="submit">Autorizar</button>
        </div>
      </form>
    </div>
  );
}
