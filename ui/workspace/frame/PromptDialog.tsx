// The prompt dialog: a title, a label and one auto-focused input; "Confirmar" answers the typed text,
// "Cancelar" answers nothing.
import type { FormEvent } from 'react';
import type { WorkspaceStore, WorkspaceState } from './WorkspaceStore';

export function PromptDialog({
  store,
  prompt,
  error,
}: {
  store: WorkspaceStore;
  prompt: NonNullable<WorkspaceState['prompt']>;
  /** The workspace's error, repeated here: the banner sits under the dialog's backdrop (a retried cancel). */
  error?: string;
}) {
  const submit = (event: FormEvent) => {
    event.preventDefault();
    store.answerPrompt(true);
  };
  const numeric = prompt.inputType === 'number';
  return (
    <div className="modal-backdrop">
      <form className="prompt-dialog" role="dialog" aria-modal="true" aria-labelledby="prompt-title" onSubmit={submit}>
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
        {error && <p className="prompt-error form-error">{error}</p>}
        <div className="prompt-actions">
          <button type="button" className="secondary" onClick={() => store.answerPrompt(false)}>Cancelar</button>
          <button type="submit">Confirmar</button>
        </div>
      </form>
    </div>
  );
}
