// A part of the interface in a file of its own: shown once loaded, loaded once however often it is asked for,
// and a file that cannot be loaded ends on the recovery screen with a Portuguese message, never a blank window.
import { cleanup, render, screen } from '@testing-library/react';
import { Suspense } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { ErrorBoundary } from './ErrorBoundary';
import { lazyView, PartLoadError } from './lazyView';

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

function Part({ name }: { name: string }) {
  return <p>parte {name}</p>;
}

function show(Component: React.ComponentType<{ name: string }>) {
  return render(
    <ErrorBoundary>
      <Suspense fallback={<p>carregando</p>}>
        <Component name="x" />
      </Suspense>
    </ErrorBoundary>,
  );
}

describe('lazyView', () => {
  it('loads the file once, on preload or on first render, and then shows the part', async () => {
    const load = vi.fn(async () => Part);
    const view = lazyView(load, 'a parte');
    view.preload();
    view.preload();
    show(view.Component);
    expect(await screen.findByText('parte x')).toBeTruthy();
    expect(load).toHaveBeenCalledTimes(1);
  });

  it('a file that cannot be loaded shows the recovery screen naming the part in Portuguese', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const view = lazyView<{ name: string }>(
      () => Promise.reject(new TypeError('Failed to fetch dynamically imported module')),
      'a área de venda',
    );
    view.preload();
    show(view.Component);
    expect(await screen.findByRole('heading', { name: 'O PDV encontrou um problema.' })).toBeTruthy();
    expect(screen.getByText(/Não foi possível carregar a área de venda: arquivo do aplicativo ausente ou danificado/))
      .toBeTruthy();
    expect(screen.getByRole('button', { name: 'Recarregar aplicativo' })).toBeTruthy();
  });

  it('keeps the cause of a load failure', () => {
    const cause = new TypeError('x');
    const error = new PartLoadError('o painel de configurações', cause);
    expect(error.cause).toBe(cause);
    expect(error.message).toMatch(/^Não foi possível carregar o painel de configurações: /);
  });
});
