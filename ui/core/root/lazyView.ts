// A part of the interface whose code is its own file in the built bundle (loaded on first use, or earlier with
// preload()), so start-up does not parse it. A file that cannot be loaded (missing or damaged installation)
// becomes an error that names the part in Portuguese; the error boundary shows it with the reload button,
// never a blank window.
import { lazy, type ComponentType, type LazyExoticComponent } from 'react';

export class PartLoadError extends Error {
  constructor(readonly part: string, readonly cause: unknown) {
    super(`Não foi possível carregar ${part}: arquivo do aplicativo ausente ou danificado. `
      + 'Recarregue o aplicativo; se o problema continuar, reinstale o TAVRIN PDV.');
    this.name = 'PartLoadError';
  }
}

export interface LazyView<P extends object> {
  Component: LazyExoticComponent<ComponentType<P>>;
  /** Starts loading the file now (once); a failure is left for the first render to show. */
  preload(): void;
}

/** `part` names what the operator would miss, with its article ("a área de venda"). */
export function lazyView<P extends object>(load: () => Promise<ComponentType<P>>, part: string): LazyView<P> {
  let loading: Promise<{ default: ComponentType<P> }> | undefined;
  const start = () => {
    loading ??= load().then(
      (component) => ({ default: component }),
      (cause: unknown) => {
        throw new PartLoadError(part, cause);
      },
    );
    return loading;
  };
  return {
    Component: lazy(start),
    preload: () => {
      start().catch(() => {});
    },
  };
}
