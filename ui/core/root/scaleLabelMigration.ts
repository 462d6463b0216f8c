// The scale label layout used to live in the web view's storage; it is a device setting of the terminal's
// configuration now. At start a layout an older build left there is moved into the configuration once (it was
// saved with the manager's authorisation then) and removed from the web view's storage.
import { saveTerminalConfiguration } from '../../bridge/commands';
import type { BootstrapData } from '../../bridge/types';
import { legacyScaleLabelLayout, scaleLabelLayoutOf, scaleLabelSettings } from '../../devices/scaleLabel';

export interface LayoutMigrationPorts {
  legacy: typeof legacyScaleLabelLayout;
  save: typeof saveTerminalConfiguration;
  log(level: string, category: string, message: string, context?: unknown): Promise<void>;
}

/** The record with the old layout in its configuration (saved), or as it was when there is nothing to move. */
export async function migrateLegacyScaleLabelLayout(record: BootstrapData, ports: LayoutMigrationPorts): Promise<BootstrapData> {
  const legacy = ports.legacy();
  if (!legacy) return record;
  const { layout } = legacy;
  const current = scaleLabelLayoutOf(record.configuration);
  if (!layout || JSON.stringify(layout) === JSON.stringify(current)) {
    legacy.forget();
    return record;
  }
  const configuration = { ...record.configuration, ...scaleLabelSettings(layout) };
  try {
    await ports.save(configuration);
  } catch (error) {
    // Left where it was: the next start tries again; meanwhile the stored layout is the one in force.
    await ports.log('WARN', 'settings', 'Layout da etiqueta de balança não foi levado para a configuração do terminal', {
      error: error instanceof Error ? error.message : String(error),
    });
    return record;
  }
  legacy.forget();
  await ports.log('INFO', 'settings', 'Layout da etiqueta de balança levado para a configuração do terminal', { layout });
  return { ...record, configuration };
}

export const migrationPorts = (log: LayoutMigrationPorts['log']): LayoutMigrationPorts => ({
  legacy: legacyScaleLabelLayout,
  save: saveTerminalConfiguration,
  log,
});
