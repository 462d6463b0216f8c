// The prompt dialog: a title, a label and one auto-focused input; "Confirmar" (or the request's own text)
// answers the typed text, "Cancelar" (or its own text) and Escape answer nothing. Escape asks first when
// something was typed.
import type { FormEvent } from 'react';
import { escapeAsking, useModal } from '../../core/modal/useModal';
import { errorSince } from './dialogError';
import type { OpenPrompt, WorkspaceStore } from './WorkspaceStore';

export function PromptDialog({
  store,
  prompt,
}: {
  store: WorkspaceStore;
  prompt: OpenPrompt;
}) {
  const dialogRef = useModal<HTMLFormElement>({
    onEscape: escapeAsking(() => store.answerPrompt(false), () => (store.state.prompt?.input ?? '').trim() !== ''),
  });
  const submit = (event: FormEvent) => {
    event.preventDefault();
    store.answerPrompt(true);
  };
  const numeric = prompt.inputType === 'number';
  // The banner sits under the dialog's backdrop: the step's own refusal is repeated here.
  const error = errorSince(store.state, prompt.errorsFrom) || prompt.error;
  return (
    <div className="modal-backdrop">
      <form
        ref={dialogRef}
        className="prompt-dialog"
        role="dialog"
        aria-modal="true"
        aria-labelledby="prompt-title"
        onSubmit={submit}
      >
        <h2 id="prompt-title">{prompt.title}</h2>
        <label className="prompt-field">
          {prompt.label}
          <input
            autoFocus
            type={prompt.inputType ?? 'text'}
            step={numeric ? '0.01' : undefined}
            min={numeric ? '0' : undefined}
            required={prompt.required}
            value={prompt.input}
            onChange={(event) => store.setPromptInput(event.target.value)}
          />
        </label>
        {error && <p className="prompt-error form-error" role="alert">{error}</p>}
        <div className="prompt-actions">
          <button type="button" className="secondary" onClick={() => store.answerPrompt(false)}>
            {prompt.cancelLabel ?? 'Cancelar'}
          </button>
          <button type="submit">{prompt.confirmLabel ?? 'Confirmar'}</button>
        </div>
      </form>
    </div>
  );
}
