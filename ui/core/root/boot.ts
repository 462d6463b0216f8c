// Where the root goes at start-up, after a login and when the ERP takes the terminal away. The decisions
// are pure; RootController performs them (the function named in brackets).
//
//   from                  event                                                          to                 [performed by]
//   BOOT                  no saved session                                               LOGIN              [start]
//   BOOT                  refresh ok, terminal configured and assigned here              WORKSPACE online   [start → onlineEntry]
//   BOOT                  refresh ok, no terminal configured                             SETUP              [start → onlineEntry]
//   BOOT                  refresh failed, session still valid, terminal configured       WORKSPACE offline  [start]
//                         (refused with 401: the ERP answered; the shell says the session expired and offers
//                         a login over the workspace, sync waits for it)
//   BOOT                  refresh failed otherwise                                       LOGIN              [start]
//   BOOT/LOGIN/WORKSPACE  terminal removed (404) or not assigned here, outbox empty      SETUP (release)    [releaseTerminal]
//   BOOT/LOGIN/WORKSPACE  terminal removed (404) or not assigned here, unsynced events   RECOVERY           [releaseTerminal]
//   LOGIN                 login                                                          as onlineEntry     [loginOnline → onlineEntry]
//   SETUP                 activation                                                     WORKSPACE          [activateTerminal]
//   RECOVERY/WORKSPACE    reset as new                                                   LOGIN              [resetAsNew]
//   SETUP/RECOVERY/WKSP.  logout                                                         LOGIN              [logoutLocal]
import { hasUnsyncedEvents, type QueueCounters } from '../sync/counters';

export type Screen = 'BOOT' | 'LOGIN' | 'SETUP' | 'RECOVERY' | 'WORKSPACE';
export type Connectivity = 'CHECKING' | 'ONLINE' | 'OFFLINE';

/** Why a configured terminal is given up: the ERP no longer has it, or it is not this device's any more. */
export type ReleaseReason = 'REMOVED' | 'UNAVAILABLE';

export type BootRoute =
  | { screen: 'LOGIN' | 'SETUP' }
  | { screen: 'WORKSPACE'; connectivity: 'ONLINE' | 'OFFLINE' }
  | { release: ReleaseReason };

/** After a renewed session or a login: the organisation is read and the configured terminal checked. */
export function routeOnlineEntry(facts: { terminalConfigured: boolean; assignedHere: boolean }): BootRoute {
  if (!facts.terminalConfigured) return { screen: 'SETUP' };
  if (!facts.assignedHere) return { release: 'UNAVAILABLE' };
  return { screen: 'WORKSPACE', connectivity: 'ONLINE' };
}

/** After the start-up's session renewal failed (ERP unreachable, session refused …). */
export function routeRefreshFailure(facts: {
  terminalConfigured: boolean;
  terminalNotFound: boolean;
  sessionValid: boolean;
}): BootRoute {
  if (facts.terminalConfigured && facts.terminalNotFound) return { release: 'REMOVED' };
  if (facts.terminalConfigured && facts.sessionValid) return { screen: 'WORKSPACE', connectivity: 'OFFLINE' };
  return { screen: 'LOGIN' };
}

/** Giving up the terminal: unsynced events keep the binding and go to recovery; otherwise pick another. */
export function routeRelease(counters: QueueCounters): 'RECOVERY' | 'SETUP' {
  return hasUnsyncedEvents(counters) ? 'RECOVERY' : 'SETUP';
}

export interface StartFacts {
  session: 'NONE' | 'VALID' | 'EXPIRED';
  refresh: 'OK' | 'FAILED' | 'TERMINAL_NOT_FOUND';
  terminal: 'NONE' | 'ASSIGNED_HERE' | 'NOT_ASSIGNED';
  counters: QueueCounters;
}

/** The screen a start-up ends on, composed of the decisions above in the order `start` takes them. */
export function bootRoute(facts: StartFacts): { screen: Screen; connectivity?: 'ONLINE' | 'OFFLINE' } {
  if (facts.session === 'NONE') return { screen: 'LOGIN' };
  const terminalConfigured = facts.terminal !== 'NONE';
  const route = facts.refresh === 'OK'
    ? routeOnlineEntry({ terminalConfigured, assignedHere: facts.terminal === 'ASSIGNED_HERE' })
    : routeRefreshFailure({
      terminalConfigured,
      terminalNotFound: facts.refresh === 'TERMINAL_NOT_FOUND',
      sessionValid: facts.session === 'VALID',
    });
  if ('release' in route) return { screen: routeRelease(facts.counters) };
  return route;
}
