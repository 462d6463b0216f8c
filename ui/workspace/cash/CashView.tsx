// The cash view (F4): the open session's card with its operator and actions, or the opening form, and the
// last sessions below. The operations live in cashOperations.ts; this view renders the workspace's state
// and runs the commands.
import { useState, type FormEvent } from 'react';
import { isEnabled, runCommand } from '../../core/commands/command';
import { differenceTone, toneClass } from '../../core/tone/tone';
import { useWorkspaceState } from '../frame/WorkspaceFrame';
import type { WorkspaceStore } from '../frame/WorkspaceStore';
import type { CashSession, Person, PosContext } from '../frame/types';
import { formatDateTime, formatMoney } from '../format/format';
import {
  CASH_COMMANDS,
  changeCashOperatorCommand,
  closeCashCommand,
  closeCashReportCommand,
  openCashCommand,
  printCashReportCommand,
  showCashReportCommand,
} from './cashCommands';
import type { WorkspaceCommand } from '../frame/frameCommands';
import { historyLine, recentSessions } from './cashRules';
import './cash.css';

export function CashView({ store }: { store: WorkspaceStore }) {
  const state = useWorkspaceState(store);
  const recent = recentSessions(state.cashHistory);
  return (
    <section className="cash-screen">
      {state.currentCash
        ? <OpenSessionCard store={store} session={state.currentCash} sellers={state.sellers} />
        : <OpenCashForm store={store} context={state.context} busy={state.busy} />}
      {state.currentCash && !state.cashReport && (
        <div className="cash-report-actions"><ReportButton store={store} command={showCashReportCommand} /></div>
      )}
      {state.cashReport && (
        <section className="cash-report" aria-labelledby="cash-report-title">
          <h3 id="cash-report-title">Relatório do caixa</h3>
          <ul>
            {state.cashReport.lines.map((line, index) => (
              <li key={index} className={line.emphasized ? 'emphasized' : undefined}>{line.text}</li>
            ))}
          </ul>
          <div className="cash-report-actions">
            <ReportButton store={store} command={printCashReportCommand} />
            <ReportButton store={store} command={closeCashReportCommand} />
          </div>
        </section>
      )}
      <section className="cash-history-mini" aria-labelledby="cash-history-title">
        <h3 id="cash-history-title">Últimas sessões</h3>
        {recent.length === 0
          ? <p>Nenhuma sessão registrada.</p>
          : (
            <ul>
              {recent.map((session, index) => (
                <li key={session.id ?? index} className={toneClass(differenceTone(session.differenceAmount))}>{historyLine(session)}</li>
              ))}
            </ul>
          )}
      </section>
    </section>
  );
}

function ReportButton({ store, command }: { store: WorkspaceStore; command: WorkspaceCommand }) {
  return (
    <button type="button" className="secondary" disabled={!isEnabled(command, store)} onClick={() => runCommand(command, store)}>
      {command.label}
    </button>
  );
}

function OpenSessionCard({ store, session, sellers }: { store: WorkspaceStore; session: CashSession; sellers: Person[] }) {
  const operatorId = session.operator?.id ?? '';
  // The session's operator stays chosen even when the sellers list does not carry them.
  const choices = operatorId && !sellers.some((seller) => seller.id === operatorId)
    ? [{ id: operatorId, name: session.operator?.name || operatorId }, ...sellers]
    : sellers;
  // Choosing in the list only picks; the switch happens on the confirm button (then the manager's PIN).
  const [picked, setPicked] = useState<string | null>(null);
  const chosen = picked !== null && choices.some((seller) => seller.id === picked) ? picked : operatorId;
  const switchCommand = changeCashOperatorCommand(chosen);
  const switchEnabled = isEnabled(switchCommand, store);
  return (
    <article className="cash-card open">
      <span className="eyebrow">Sessão em andamento</span>
      <h2>{session.cashRegister?.name ?? ''}</h2>
      <p className="cash-opening">{formatMoney(session.openingAmount)} de abertura</p>
      <p className="cash-opened-at">Aberto em {formatDateTime(session.openedAt)}</p>
      <label>
        Operador atual
        <select value={chosen} disabled={!switchEnabled} onChange={(event) => setPicked(event.target.value)}>
          {!operatorId && <option value="">Sem operador</option>}
          {choices.map((seller) => <option key={seller.id} value={seller.id}>{seller.name}</option>)}
        </select>
      </label>
      <button
        type="button"
        className="secondary"
        disabled={!switchEnabled || !chosen || chosen === operatorId}
        onClick={() => {
          setPicked(null);
          runCommand(switchCommand, store);
        }}
      >
        Confirmar troca de operador
      </button>
      <div className="cash-actions">
        {CASH_COMMANDS.map((command) => (
          <button
            key={command.name}
            type="button"
            className={command === closeCashCommand ? 'danger' : 'secondary'}
            disabled={!isEnabled(command, store)}
            onClick={() => runCommand(command, store)}
          >
            {command.label}
          </button>
        ))}
      </div>
    </article>
  );
}

function OpenCashForm({ store, context, busy }: { store: WorkspaceStore; context: PosContext | null; busy: boolean }) {
  const warehouses = context?.warehouses ?? [];
  const [picked, setPicked] = useState('');
  const [amount, setAmount] = useState('0.00');
  const warehouseId = warehouses.some((warehouse) => warehouse.id === picked) ? picked : warehouses[0]?.id ?? '';
  const submit = (event: FormEvent) => {
    event.preventDefault();
    runCommand(openCashCommand({ warehouseId, amount }), store);
  };
  return (
    <form className="cash-card" onSubmit={submit}>
      <span className="eyebrow">Início da jornada</span>
      <h2>Abrir caixa</h2>
      <label>
        Depósito
        <select name="warehouseId" required value={warehouseId} onChange={(event) => setPicked(event.target.value)}>
          {warehouses.length === 0 && <option value="">Nenhum depósito disponível</option>}
          {warehouses.map((warehouse) => <option key={warehouse.id} value={warehouse.id}>{warehouse.name}</option>)}
        </select>
      </label>
      <label>
        Fundo de troco
        <input
          name="amount"
          type="number"
          min="0"
          step="0.01"
          required
          value={amount}
          onChange={(event) => setAmount(event.target.value)}
        />
      </label>
      <button type="submit" disabled={busy || warehouses.length === 0}>Confirmar abertura</button>
    </form>
  );
}
