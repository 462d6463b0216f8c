// The history view (F6): the summary of the entries shown, the filters, the list with each sale's actions,
// and the detail dialog of one sale. The search text and the status filter belong to this view.
import { useEffect, useMemo, useRef, useState } from 'react';
import { fiscalTone, toneClass } from '../../core/tone/tone';
import { useModal } from '../../core/modal/useModal';
import { useDialogError } from '../frame/dialogError';
import { useWorkspaceState } from '../frame/WorkspaceFrame';
import type { WorkspaceStore } from '../frame/WorkspaceStore';
import type { Sale } from '../frame/types';
import { formatDateTime, formatLabel, formatMoney, toAmount } from '../format/format';
import { CommandButton } from './CommandButton';
import {
  continueSaleCommand,
  printNonFiscalCommand,
  refreshHistoryCommand,
  secondCopyCommand,
  showSummaryCommand,
  startReturnCommand,
} from './historyCommands';
import { closeDetail } from './historyOperations';
import { useHistoryPanel } from './historyPanel';
import {
  customerName,
  filterHistory,
  fiscalLabel,
  HISTORY_STATUSES,
  historyCountLine,
  historySummary,
  itemLine,
  manualCardDetail,
  saleActionsFor,
  sellerNames,
  statusPillClass,
  type SaleActionKind,
} from './historyRules';
import './history.css';

const ACTION_COMMANDS: Record<SaleActionKind, (sale: Sale) => ReturnType<typeof printNonFiscalCommand>> = {
  PRINT_NON_FISCAL: printNonFiscalCommand,
  CONTINUE: continueSaleCommand,
  SECOND_COPY: secondCopyCommand,
  RETURN: startReturnCommand,
};

/** The actions of one sale, on its list entry and in the detail's footer. */
function SaleActionButtons({ store, sale }: { store: WorkspaceStore; sale: Sale }) {
  return (
    <div className="history-actions">
      {saleActionsFor(sale).map((kind) => (
        <CommandButton key={kind} store={store} command={ACTION_COMMANDS[kind](sale)} className="secondary" />
      ))}
    </div>
  );
}

function HistoryEntry({ store, sale }: { store: WorkspaceStore; sale: Sale }) {
  return (
    <li className="history-entry">
      <div className="history-entry-main">
        <strong className="history-number">{sale.number}</strong>
        <span className="history-time">{formatDateTime(sale.createdAt)}</span>
        <span className={statusPillClass(sale.status)}>{formatLabel(sale.status)}</span>
      </div>
      <div className="history-entry-figures">
        <strong>{formatMoney(sale.total)}</strong>
        <span>{customerName(sale)}</span>
      </div>
      <div className="history-entry-actions">
        <CommandButton store={store} command={showSummaryCommand(sale)} className="history-detail-button" />
        <SaleActionButtons store={store} sale={sale} />
      </div>
    </li>
  );
}

export function HistoryView({ store }: { store: WorkspaceStore }) {
  const state = useWorkspaceState(store);
  const [search, setSearch] = useState('');
  const [status, setStatus] = useState('');
  const shown = useMemo(() => filterHistory(state.salesHistory, { search, status }), [state.salesHistory, search, status]);
  const summary = historySummary(shown);

  return (
    <section className="history-screen">
      <header className="history-header">
        <div>
          <span className="history-eyebrow">Consulta de vendas</span>
          <h2>Histórico e resumo</h2>
        </div>
        <CommandButton store={store} command={refreshHistoryCommand} className="secondary" />
      </header>

      <section className="history-overview" aria-label="Resumo dos registros exibidos">
        <div>
          <span>Vendas finalizadas</span>
          <strong>{summary.finalizedCount}</strong>
        </div>
        <div>
          <span>Total finalizado</span>
          <strong>{formatMoney(summary.finalizedTotal)}</strong>
        </div>
        <div>
          <span>Em aberto / suspensas</span>
          <strong>{summary.openCount}</strong>
        </div>
      </section>

      <div className="history-filters">
        <label>
          Buscar venda ou cliente
          <input
            type="search"
            value={search}
            placeholder="Número da venda ou nome do cliente"
            onChange={(event) => setSearch(event.target.value)}
          />
        </label>
        <label>
          Situação
          <select value={status} onChange={(event) => setStatus(event.target.value)}>
            <option value="">Todas</option>
            {HISTORY_STATUSES.map((code) => <option key={code} value={code}>{formatLabel(code)}</option>)}
          </select>
        </label>
      </div>

      <p className="history-count">{historyCountLine(shown.length)}</p>

      {shown.length === 0
        ? <p className="history-empty">Nenhuma venda encontrada neste filtro.</p>
        : (
          <ul className="history-list">
            {shown.map((sale) => <HistoryEntry key={sale.id} store={store} sale={sale} />)}
          </ul>
        )}

      <HistoryDetail store={store} />
    </section>
  );
}

/** The detail of one sale; open while the store's `historyDetailOpen` is set. Escape closes it. */
export function HistoryDetail({ store }: { store: WorkspaceStore }) {
  const { historyDetailOpen } = useWorkspaceState(store);
  const { detail } = useHistoryPanel(store);
  const open = historyDetailOpen && detail !== null;
  const error = useDialogError(store, open);
  // Escape closes the detail wherever the focus is (a click on the backdrop leaves it on the page).
  const dialog = useModal<HTMLElement>({ onEscape: () => closeDetail(store) }, open);

  if (!open) return null;
  const sale = detail;
  const close = () => closeDetail(store);
  const payments = sale.payments ?? [];
  const discounts = toAmount(sale.promotionDiscount) + toAmount(sale.manualDiscount);

  return (
    <div className="modal-backdrop">
      <section
        ref={dialog}
        className="sale-detail-dialog"
        role="dialog"
        aria-modal="true"
        aria-labelledby="sale-detail-title"
        tabIndex={-1}
      >
        <header className="sale-detail-header">
          <div>
            <h2 id="sale-detail-title">Resumo da venda</h2>
            <p>{[sale.number, formatDateTime(sale.createdAt), formatLabel(sale.status)].join(' · ')}</p>
          </div>
          <button type="button" className="secondary sale-detail-close" aria-label="Fechar resumo" onClick={close}>×</button>
        </header>

        {error && <p className="history-dialog-error" role="alert">{error}</p>}

        <dl className="sale-detail-figures">
          <div><dt>Total da venda</dt><dd>{formatMoney(sale.total)}</dd></div>
          <div><dt>Troco</dt><dd>{formatMoney(sale.changeAmount)}</dd></div>
          <div><dt>Fiscal</dt><dd>{fiscalLabel(sale)}</dd></div>
        </dl>

        <p className="sale-detail-people">
          <span><strong>Cliente:</strong> {customerName(sale)}</span>
          <span><strong>Vendedor:</strong> {sellerNames(sale)}</span>
        </p>

        <section className="sale-detail-section">
          <h3>Itens</h3>
          <ul className="sale-detail-items">
            {(sale.items ?? []).map((item) => (
              <li key={item.id}>
                <div>
                  <strong>{item.name}</strong>
                  <small>{itemLine(item)}</small>
                </div>
                <span>{formatMoney(item.finalTotal)}</span>
              </li>
            ))}
          </ul>
          <dl className="sale-detail-totals">
            <div><dt>Subtotal</dt><dd>{formatMoney(sale.originalSubtotal)}</dd></div>
            <div><dt>Promoções e descontos</dt><dd>− {formatMoney(discounts)}</dd></div>
          </dl>
        </section>

        <section className="sale-detail-section">
          <h3>Pagamentos</h3>
          {payments.length === 0
            ? <p>Nenhum pagamento registrado.</p>
            : (
              <ul className="sale-detail-payments">
                {payments.map((payment, index) => {
                  const card = manualCardDetail(payment);
                  return (
                    <li key={String(payment.id ?? index)}>
                      <div>
                        <strong>{formatLabel(payment.method)}</strong>
                        {card && <small>{card}</small>}
                      </div>
                      <span>{formatMoney(payment.amount)}</span>
                    </li>
                  );
                })}
              </ul>
            )}
        </section>

        {sale.fiscalRequest?.message && (
          <p className={`hardware-notice ${toneClass(fiscalTone(sale.fiscalRequest.status))}`}>{sale.fiscalRequest.message}</p>
        )}

        <footer className="sale-detail-footer">
          <SaleActionButtons store={store} sale={sale} />
          <button type="button" className="secondary" onClick={close}>Voltar ao histórico</button>
        </footer>
      </section>
    </div>
  );
}
