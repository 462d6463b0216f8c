// The operator's session: login on the access screen, renewal from the shell after the ERP refused the session,
// the refusal itself, and the way out ("Sair" in the header, "Encerrar sessão local" in F2), which leaves the
// workspace through the one way out (exits.ts) before the session ends.
import type { ErpUser } from '../api/types';
import { clearLocalSession, saveLocalSession, saveTerminalConfiguration } from '../../bridge/commands';
import { normalizeApiAddress } from '../access/accessRules';
import { failureMessage } from '../errors/failureMessage';
import { refuseExit, type ExitOutcome, type ExitReason } from './exits';
import { sameUser, type RootCore } from './rootState';
import { isTerminalNotFound } from './terminalBinding';
import type { TerminalLifecycle } from './terminalLifecycle';

export const NO_CLIENT_MESSAGE = 'Inicialização local incompleta';
export const NO_ORGANIZATION_MESSAGE = 'PDV exige usuário vinculado a uma organização';
export const EMPTY_ADDRESS_MESSAGE = 'Informe a URL da API central';
export const LOGIN_FAILURE_MESSAGE = 'Falha no login';
export const API_ADDRESS_CHANGE_REFUSED =
  'A troca do endereço da API central de um terminal configurado exige a autorização do gestor; o endereço salvo não foi alterado.';
export const LOGOUT_FAILURE_MESSAGE = 'Falha ao encerrar a sessão local';
export const OTHER_ORGANIZATION_MESSAGE =
  'Este usuário pertence a outra organização. Entre com um usuário da organização deste terminal.';

export class Session {
  constructor(
    private readonly core: RootCore,
    private readonly terminal: TerminalLifecycle,
    private readonly leave: (reason: ExitReason) => Promise<ExitOutcome>,
  ) {}

  setUser(user: ErpUser | undefined): void {
    if (sameUser(this.core.state().user, user)) return;
    this.core.set({ user });
  }

  async persistSession(user: ErpUser, sessionExpiresAt: string): Promise<void> {
    if (!user.tenantId) throw new Error(NO_ORGANIZATION_MESSAGE);
    await saveLocalSession({
      tenantId: user.tenantId,
      userId: user.id,
      email: user.email,
      userName: user.name,
      accessExpiresAt: sessionExpiresAt,
      lastOnlineAt: new Date(this.core.env.now()).toISOString(),
    });
  }

  /** The ERP refused the session: sync stops and the shell asks the operator to log in again. */
  async sessionRefused(error: unknown): Promise<void> {
    if (this.core.state().sessionExpired) return;
    this.core.set({ sessionExpired: true });
    await this.core.log('WARN', 'session', 'Sessão recusada pelo ERP; novo login necessário', {
      error: failureMessage(error, 'Sessão expirada'),
    });
  }

  /**
   * Logs in at the address typed on the access screen. An unbound terminal (first start) takes any address;
   * a bound one changes it only with the manager's authorisation, as in F2 (refused or cancelled: the login
   * stops and the saved address stays).
   */
  async loginOnline(email: string, password: string, apiAddress: string): Promise<void> {
    const client = this.core.state().client;
    // Only when the start-up broke off before the client existed; the start-up error stays on screen.
    if (!client) throw new Error(NO_CLIENT_MESSAGE);
    this.core.set({ error: '' });
    try {
      const address = normalizeApiAddress(apiAddress);
      if (!address) throw new Error(EMPTY_ADDRESS_MESSAGE);
      const record = this.core.state().record;
      const changed = record !== undefined && address !== record.configuration.apiBaseUrl;
      if (changed && record.configuration.terminalId) {
        const authorization = await this.core.authorize('DEVICE_SETTINGS', { changed: ['apiBaseUrl'] });
        if (!authorization.ok) {
          throw new Error(authorization.message ? `${API_ADDRESS_CHANGE_REFUSED} ${authorization.message}` : API_ADDRESS_CHANGE_REFUSED);
        }
      }
      client.setBaseUrl(address);
      if (changed) {
        const configuration = { ...record.configuration, apiBaseUrl: address };
        await saveTerminalConfiguration(configuration);
        this.core.set({ record: { ...record, configuration } });
      }
      const reply = await client.login(email, password);
      await this.persistSession(reply.user, reply.sessionExpiresAt);
      this.setUser(reply.user);
      if (await this.terminal.onlineEntry()) {
        await this.core.log('INFO', 'session', 'Login online concluído', { userId: reply.user.id });
      }
    } catch (error) {
      const record = this.core.state().record;
      try {
        if (record?.configuration.terminalId && isTerminalNotFound(error)) {
          await this.terminal.releaseFor(record, 'REMOVED');
          return;
        }
        const message = failureMessage(error, LOGIN_FAILURE_MESSAGE);
        this.core.set({ error: message });
        await this.core.log('ERROR', 'session', message);
      } catch (releaseError) {
        this.core.set({ error: failureMessage(releaseError, LOGIN_FAILURE_MESSAGE) });
      }
    }
  }

  /**
   * Logs in again from the shell after the ERP refused the session, without leaving the workspace (the sale
   * on screen and the outbox stay); sync resumes. Fails with the operator's message when refused.
   */
  async renewSession(email: string, password: string): Promise<void> {
    const client = this.core.state().client;
    if (!client) throw new Error(NO_CLIENT_MESSAGE);
    try {
      const reply = await client.login(email, password);
      const tenantId = this.core.state().user?.tenantId;
      if (tenantId && reply.user.tenantId !== tenantId) {
        await client.logout().catch(() => {});
        throw new Error(OTHER_ORGANIZATION_MESSAGE);
      }
      await this.persistSession(reply.user, reply.sessionExpiresAt);
      this.setUser(reply.user);
      this.core.connectivityStamp += 1;
      this.core.set({ sessionExpired: false, connectivity: 'ONLINE' });
      await this.core.log('INFO', 'session', 'Sessão renovada no terminal', { userId: reply.user.id });
    } catch (error) {
      const message = failureMessage(error, LOGIN_FAILURE_MESSAGE);
      await this.core.log('ERROR', 'session', message);
      throw new Error(message);
    }
  }

  /**
   * "Sair" and "Encerrar sessão local": the workspace is left first (refused while a payment is being
   * concluded or a card approval is unrecorded; an open sale is discarded only when the operator says so).
   * Then the ERP session and the local one end; configuration, snapshot and outbox stay. The ERP logout is
   * sent first, with the session cookie even when no token is held, and is not waited for (an unreachable ERP
   * does not keep the operator on the screen); its failure is ignored.
   */
  async logoutLocal(): Promise<void> {
    const exit = await this.leave('LOGOUT');
    const refusal = exit.left ? exit.discard() : exit.message;
    if (refusal !== null) {
      refuseExit(this.core, refusal);
      return;
    }
    const ending = this.core.state().client?.logout().catch(() => {});
    try {
      await clearLocalSession();
    } catch (error) {
      this.core.set({ error: failureMessage(error, LOGOUT_FAILURE_MESSAGE) });
    }
    this.core.set({ user: undefined, screen: 'LOGIN', settingsOpen: false, sessionExpired: false });
    await ending;
  }
}
