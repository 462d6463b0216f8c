// The sale view: search bar, search results, cart and summary. It renders the store's state; every button
// runs a command of saleCommands.ts. The customer and seller selectors, the discount, suspension, pre-sale
// and cancellation buttons and the payment belong to other features, which the workspace passes in.
import { useEffect, useMemo, useRef, useState, type FormEvent, type KeyboardEvent, type ReactNode } from 'react';
import { isEnabled, runCommand } from '../../core/commands/command';
import { SCAN_FIELD_ATTRIBUTE } from '../../devices/wedgeTarget';
import { toNumber } from '../frame/decimal';
import type { WorkspaceCommand } from '../frame/frameCommands';
import { isSaleOpen, type Product, type SaleItem } from '../frame/types';
import { useWorkspaceState } from '../frame/WorkspaceFrame';
import type { WorkspaceStore } from '../frame/WorkspaceStore';
import { formatMoney, formatNumber } from '../format/format';
import { catalogueIndex } from './catalogSearch';
import { enterAddsChoice, movedChoice, resultChoices } from './resultChoice';
import {
  addProductCommand,
  newSaleCommand,
  pendingMultiplier,
  removeLineCommand,
  searchCommand,
  stepQuantityCommand,
} from './saleCommands';
import './sale.css';

export interface SaleViewProps {
  store: WorkspaceStore;
  /** The customer and seller selectors, shown in the summary under the total. */
  summarySlot?: ReactNode;
  /** The "Desconto", "Suspender", "Pré-venda" and "Cancelar" buttons, under the totals. */
  actionsSlot?: ReactNode;
  /** Opens the payment of the current sale; without it "Finalizar" stays disabled. */
  onFinalize?: () => void;
}

function CommandButton({ store, command, className, ariaLabel, children }: {
  store: WorkspaceStore;
  command: WorkspaceCommand;
  className?: string;
  ariaLabel?: string;
  children?: ReactNode;
}) {
  return (
    <button
      type="button"
      className={className}
      aria-label={ariaLabel}
      disabled={!isEnabled(command, store)}
      onClick={() => {
        runCommand(command, store);
        // The next scan or typed code goes to the code field, not to the button just pressed.
        store.focusCode();
      }}
    >
      {children ?? command.label}
    </button>
  );
}

function ProductResult({ store, product, chosen }: {
  store: WorkspaceStore;
  product: Product;
  /** The keyboard's choice when it is on this product: its variant id, or '' for the product itself. */
  chosen: string | null;
}) {
  const variants = (product.variants ?? []).filter(Boolean);
  const busy = store.state.busy;
  const chosenVariant = chosen ? variants.find((variant) => variant.id === chosen) : undefined;
  const item = useRef<HTMLLIElement>(null);
  useEffect(() => {
    if (chosen !== null) item.current?.scrollIntoView?.({ block: 'nearest' });
  }, [chosen]);
  return (
    <li ref={item} className={chosen !== null ? 'chosen' : undefined} aria-current={chosen !== null ? 'true' : undefined}>
      <strong>{product.name}</strong>
      <span className="product-meta">
        {product.sku} · {product.allowPosPriceOverride ? 'Informar preço ao adicionar' : formatMoney(product.suggestedPrice)}
      </span>
      {chosenVariant && <small className="chosen-variant">Enter adiciona {chosenVariant.name}</small>}
      {variants.length > 0 ? (
        <select
          aria-label={`Escolher variação de ${product.name}`}
          value=""
          disabled={busy}
          onChange={(event) => {
            if (!event.target.value) return;
            runCommand(addProductCommand(product, event.target.value), store);
            store.focusCode();
          }}
        >
          <option value="" disabled>Escolher variação</option>
          {variants.map((variant) => <option key={variant.id} value={variant.id}>{variant.name}</option>)}
        </select>
      ) : (
        <CommandButton store={store} command={addProductCommand(product)} ariaLabel={`Adicionar ${product.name}`} />
      )}
    </li>
  );
}

function CartLine({ store, item }: { store: WorkspaceStore; item: SaleItem }) {
  const typed = item.manualUnitPrice !== null && item.manualUnitPrice !== undefined && item.manualUnitPrice !== '';
  return (
    <tr>
      <td>
        <strong>{item.name}</strong>
        <small>{item.sku}{typed ? ' · Preço informado' : ''}</small>
      </td>
      <td className="cart-quantity">
        <CommandButton store={store} command={stepQuantityCommand(item, -1)} ariaLabel={`Diminuir ${item.name}`} />
        <span>{formatNumber(item.quantity)}</span>
        <CommandButton store={store} command={stepQuantityCommand(item, 1)} ariaLabel={`Aumentar ${item.name}`} />
      </td>
      <td>{formatMoney(item.unitPrice)}</td>
      <td>{formatMoney(item.finalTotal)}</td>
      <td>
        <CommandButton store={store} command={removeLineCommand(item)} className="remove" ariaLabel={`Remover ${item.name}`} />
      </td>
    </tr>
  );
}

export function SaleView({ store, summarySlot, actionsSlot, onFinalize }: SaleViewProps) {
  const state = useWorkspaceState(store);
  const { sale, busy } = state;
  const items = sale?.items ?? [];
  const units = items.reduce((sum, item) => sum + toNumber(item.quantity), 0);
  const canFinalize = Boolean(onFinalize) && items.length > 0 && !busy && state.currentCash !== null && isSaleOpen(sale);

  // Index the local catalogue soon after a snapshot arrives, so the first scan does not pay for it.
  const products = store.inputs.offlineSnapshot?.products;
  useEffect(() => {
    if (!Array.isArray(products)) return undefined;
    const timer = setTimeout(() => catalogueIndex(products as Product[]), 0);
    return () => clearTimeout(timer);
  }, [products]);

  // The keyboard's choice among the results: the first whenever new results arrive.
  const choices = useMemo(() => resultChoices(state.searchResults), [state.searchResults]);
  // The results belong to the text that was searched, not to what the field holds when they arrive: typed
  // on meanwhile, Enter searches the new text rather than adding a result of the old one.
  const [choice, setChoice] = useState({ results: state.searchResults, index: 0, listedFor: state.searchResultsFor });
  const current = choice.results === state.searchResults
    ? choice
    : { results: state.searchResults, index: 0, listedFor: state.searchResultsFor };
  if (current !== choice) setChoice(current);
  const chosen = choices[current.index];

  // A line just added (the cart grew) is brought into view, however long the cart is.
  const cartBody = useRef<HTMLTableSectionElement>(null);
  const lineCount = items.length;
  const shownLines = useRef(lineCount);
  useEffect(() => {
    if (lineCount > shownLines.current) {
      cartBody.current?.lastElementChild?.scrollIntoView?.({ block: 'nearest', inline: 'nearest' });
    }
    shownLines.current = lineCount;
  }, [lineCount]);

  const multiplier = pendingMultiplier(state.searchText);

  const submit = (event: FormEvent) => {
    event.preventDefault();
    if (chosen && enterAddsChoice(state.searchText, current.listedFor, choices.length)) {
      runCommand(addProductCommand(chosen.product, chosen.variantId), store);
    } else {
      runCommand(searchCommand, store);
    }
  };
  const moveChoice = (event: KeyboardEvent<HTMLInputElement>) => {
    const moved = movedChoice(event.key, current.index, choices.length);
    if (moved === null) return;
    event.preventDefault();
    setChoice({ ...current, index: moved });
  };

  return (
    <section className="sale-layout">
      <div className="sale-main">
        <form className="sale-search" role="search" onSubmit={submit}>
          <input
            id="pos-search"
            // The one text field a keyboard-wedge scanner's reads are taken from.
            {...{ [SCAN_FIELD_ATTRIBUTE]: '' }}
            autoFocus
            autoComplete="off"
            aria-label="Buscar produto"
            placeholder="F1 · Código, SKU ou nome do produto"
            value={state.searchText}
            onChange={(event) => store.set({ searchText: event.target.value })}
            onKeyDown={moveChoice}
          />
          <button type="submit" disabled={!isEnabled(searchCommand, store)}>{searchCommand.label}</button>
          <CommandButton store={store} command={newSaleCommand} className="secondary" />
        </form>
        {multiplier !== undefined && (
          <p className="sale-multiplier" role="status">{`Quantidade ${formatNumber(multiplier)} × · leia ou digite o código`}</p>
        )}

        {state.searchResults.length > 0 && (
          <div className="product-results">
            <p className="result-keys">
              <kbd>↑</kbd> <kbd>↓</kbd> escolhem · <kbd>Enter</kbd> adiciona
            </p>
            <ul aria-label="Produtos encontrados">
              {state.searchResults.map((product) => (
                <ProductResult
                  key={product.id}
                  store={store}
                  product={product}
                  chosen={chosen?.product === product ? (chosen.variantId ?? '') : null}
                />
              ))}
            </ul>
          </div>
        )}

        <div className="cart-scroll">
          <table className="cart-table">
            <thead>
              <tr>
                <th scope="col">Item</th>
                <th scope="col">Qtd.</th>
                <th scope="col">Unitário</th>
                <th scope="col">Total</th>
                <th scope="col"><span className="sale-hidden-label">Remover</span></th>
              </tr>
            </thead>
            <tbody ref={cartBody}>
              {items.length === 0 ? (
                <tr className="cart-empty">
                  <td colSpan={5}>
                    <strong>Venda vazia</strong>
                    <span>Bipe um produto ou use a busca.</span>
                  </td>
                </tr>
              ) : items.map((item) => <CartLine key={item.id} store={store} item={item} />)}
            </tbody>
          </table>
        </div>
      </div>

      <aside className="sale-summary">
        <h2>{sale ? `Venda ${sale.number}` : 'Nova venda'}</h2>
        <div className="sale-total">
          <span>Total da venda</span>
          <small>{formatNumber(units)} un. no carrinho</small>
          <strong>{formatMoney(sale?.total)}</strong>
        </div>
        <button type="button" className="finalize" disabled={!canFinalize} onClick={() => onFinalize?.()}>
          <span>Finalizar</span>
          <kbd>F10</kbd>
        </button>
        {summarySlot}
        <dl className="sale-totals">
          <div><dt>Subtotal</dt><dd>{formatMoney(sale?.originalSubtotal)}</dd></div>
          <div><dt>Promoções</dt><dd>− {formatMoney(sale?.promotionDiscount)}</dd></div>
          <div><dt>Desconto manual</dt><dd>− {formatMoney(sale?.manualDiscount)}</dd></div>
        </dl>
        {actionsSlot && <div className="sale-actions">{actionsSlot}</div>}
      </aside>
    </section>
  );
}
