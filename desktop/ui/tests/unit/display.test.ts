import { beforeEach, describe, expect, it } from 'vitest';
import type { Platform } from '../../src/lib/bridge/transport';
import { handleZoomKey, noteFontStack } from '../../src/lib/display/index.svelte';
import { prefs, resetSettingsForTests } from '../../src/lib/stores/settings.svelte';

const LINUX: Platform = { os: 'linux', modifier: 'ctrl', systemHides: false };
const MAC: Platform = { os: 'macos', modifier: 'meta', systemHides: false };

beforeEach(() => resetSettingsForTests());

describe('the zoom keys', () => {
  it.each([
    [LINUX, 1, '=', { ctrlKey: true }, 1.1],
    [LINUX, 2, '+', { ctrlKey: true, shiftKey: true }, 2],
    [LINUX, 1.1, '-', { ctrlKey: true }, 1],
    [LINUX, 0.85, '_', { ctrlKey: true, shiftKey: true }, 0.85],
    [LINUX, 1.75, '0', { ctrlKey: true }, 1],
    [MAC, 1, '=', { metaKey: true }, 1.1],
  ] as const)('%o at %s: %s gives %s', (p, from, key, mods, to) => {
    prefs.uiScale = from;
    const e = new KeyboardEvent('keydown', { key, cancelable: true, ...mods });
    expect(handleZoomKey(e, p)).toBe(true);
    expect(e.defaultPrevented).toBe(true);
    expect(prefs.uiScale).toBe(to);
  });

  it.each([
    [LINUX, { ctrlKey: true, altKey: true }],
    [LINUX, { metaKey: true }],
    [LINUX, { ctrlKey: true, metaKey: true }],
    [MAC, { ctrlKey: true }],
    [LINUX, {}],
  ] as const)('%o with %o is not a zoom key', (p, mods) => {
    prefs.uiScale = 1.25;
    expect(handleZoomKey(new KeyboardEvent('keydown', { key: '=', ...mods }), p)).toBe(false);
    expect(prefs.uiScale).toBe(1.25);
  });
});

describe('note faces', () => {
  it('a face this device does not bundle reads as the body face', () => {
    expect(noteFontStack('garamond')).toBe("'EB Garamond', 'Iowan Old Style', Georgia, serif");
    expect(noteFontStack('geist')).toBe("'Geist', var(--font-body)");
    expect(noteFontStack('newYork')).toBe('var(--font-body)');
  });
});
