// Shown while the terminal starts, and in place of every screen while no bootstrap record exists.

export const LOADING_TEXT = 'Abrindo banco local e verificando dispositivos…';

export function LoadingScreen({ error, onClearSimulatorData }: { error?: string; onClearSimulatorData?: () => void }) {
  return (
    <main className="loading-screen">
      <div className="loading-mark">
        <img src="/brand/tavrin-mark.png" alt="" />
      </div>
      <h1>Preparando terminal</h1>
      <p className={error ? 'loading-error' : undefined} role={error ? 'alert' : undefined}>
        {error || LOADING_TEXT}
      </p>
      {onClearSimulatorData && (
        <button type="button" className="secondary" onClick={onClearSimulatorData}>
          Apagar dados do modo simulado
        </button>
      )}
    </main>
  );
}
