import { describe, expect, it, vi } from 'vitest';
import { browserSimulator } from '../../bridge/simulator';
import { DEFAULT_SCALE_LABEL_LAYOUT, scaleLabelSettings, type ScaleLabelLayout } from '../../devices/scaleLabel';
import { migrateLegacyScaleLabelLayout, type LayoutMigrationPorts } from './scaleLabelMigration';

const WEIGHT: ScaleLabelLayout = { codeLength: 5, valueKind: 'WEIGHT', valueLength: 5, valueDecimals: 3 };

function ports(layout: ScaleLabelLayout | null | undefined, save: LayoutMigrationPorts['save'] = vi.fn(async () => {})) {
  const forget = vi.fn();
  return {
    forget,
    ports: {
      legacy: () => (layout === undefined ? null : { layout, forget }),
      save: vi.fn(save),
      log: vi.fn(async () => {}),
    },
  };
}

describe('the scale label layout an older build kept in the web view', () => {
  const record = browserSimulator.bootstrap();

  it('is saved in the configuration once, and then removed from the web view', async () => {
    const { ports: p, forget } = ports(WEIGHT);
    const migrated = await migrateLegacyScaleLabelLayout(record, p);
    const configuration = { ...record.configuration, ...scaleLabelSettings(WEIGHT) };
    expect(p.save).toHaveBeenCalledWith(configuration);
    expect(migrated.configuration).toEqual(configuration);
    expect(forget).toHaveBeenCalledTimes(1);
  });

  it.each([
    ['nothing kept', undefined, false],
    ['an unusable value, removed', null, true],
    ['the layout the configuration already has, removed', DEFAULT_SCALE_LABEL_LAYOUT, true],
  ])('%s: nothing is saved', async (_case, layout, removed) => {
    const { ports: p, forget } = ports(layout);
    expect(await migrateLegacyScaleLabelLayout(record, p)).toBe(record);
    expect(p.save).not.toHaveBeenCalled();
    expect(forget).toHaveBeenCalledTimes(removed ? 1 : 0);
  });

  it('a save the store refuses keeps the old value for the next start and logs why', async () => {
    const { ports: p, forget } = ports(WEIGHT, async () => {
      throw new Error('Banco local bloqueado');
    });
    expect(await migrateLegacyScaleLabelLayout(record, p)).toBe(record);
    expect(forget).not.toHaveBeenCalled();
    expect(p.log).toHaveBeenCalledWith('WARN', 'settings', expect.stringContaining('não foi levado'), { error: 'Banco local bloqueado' });
  });
});
