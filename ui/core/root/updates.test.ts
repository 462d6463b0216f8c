import { readFileSync } from 'node:fs';
import { describe, expect, it } from 'vitest';
import { APP_VERSION, checkForUpdates } from './updates';

describe('application version', () => {
  it('is the version of package.json, written in by the build', () => {
    const { version } = JSON.parse(readFileSync('package.json', 'utf8')) as { version: string };
    expect(APP_VERSION).toBe(version);
    expect(checkForUpdates('stable').currentVersion).toBe(version);
  });
});
