// The key-combination grammar on its own, each platform given explicitly: the
// table's spelling, what a press spells, how a combination is drawn, and the
// shell's accelerators.
import { describe, expect, it } from 'vitest';
import type { Platform } from '../../src/lib/bridge/transport';
import {
  acceleratorOf, comboChips, comboOf, comboText, heldModifiers, isSingleKey, normalizeCombo, parseCombo,
} from '../../src/lib/shortcuts/grammar';

const LINUX: Platform = { os: 'linux', modifier: 'ctrl', systemHides: false };
const MAC: Platform = { os: 'macos', modifier: 'meta', systemHides: false };

describe('the table spelling', () => {
  it.each([
    // text, on Linux, on macOS
    ['mod+k', 'ctrl+k', 'meta+k'],
    ['Mod+Shift+K', 'ctrl+shift+k', 'meta+shift+k'],
    ['mod+ctrl+k', 'ctrl+k', 'meta+ctrl+k'],
    ['shift+alt+ctrl+meta+x', 'meta+ctrl+alt+shift+x', 'meta+ctrl+alt+shift+x'],
    ['win+del', 'meta+delete', 'meta+delete'],
    ['⌃⇧', '⌃⇧', '⌃⇧'],
    ['⌃+⇧+return', 'ctrl+shift+enter', 'ctrl+shift+enter'],
    ['ctrl+ArrowLeft', 'ctrl+left', 'ctrl+left'],
    ['alt++', 'alt++', 'alt++'],
    ['+', '+', '+'],
    ['ctrl+  ', 'ctrl+space', 'ctrl+space'],
    ['mod', '', ''],
    ['a+b', '', ''],
    ['', '', ''],
  ])('%j is %j on Linux and %j on macOS', (text, linux, mac) => {
    expect([normalizeCombo(text, LINUX), normalizeCombo(text, MAC)]).toEqual([linux, mac]);
  });

  it('keeps each modifier once and reports a missing or doubled base key as none', () => {
    expect(parseCombo('ctrl+ctrl+shift', LINUX)).toEqual({ modifiers: ['ctrl', 'shift'], base: '' });
    expect(parseCombo('ctrl+a+b', LINUX)).toEqual({ modifiers: ['ctrl'], base: '' });
    expect(parseCombo('mod+F5', MAC)).toEqual({ modifiers: ['meta'], base: 'f5' });
  });
});

describe('what a press spells', () => {
  type Mods = Partial<Record<'ctrlKey' | 'metaKey' | 'altKey' | 'shiftKey', boolean>>;
  const press = (code: string, key: string, mods: Mods = {}) =>
    ({ code, key, ctrlKey: false, metaKey: false, altKey: false, shiftKey: false, ...mods });

  it.each([
    ['KeyA', 'a', { metaKey: true, ctrlKey: true, altKey: true, shiftKey: true }, 'meta+ctrl+alt+shift+a'],
    ['KeyQ', 'a', { ctrlKey: true }, 'ctrl+q'],
    ['Digit0', ')', { shiftKey: true }, 'shift+0'],
    ['F24', 'F24', { altKey: true }, 'alt+f24'],
    ['Minus', '_', { ctrlKey: true, shiftKey: true }, 'ctrl+shift+-'],
    ['BracketLeft', '[', { metaKey: true }, 'meta+['],
    ['', 'ArrowUp', { altKey: true }, 'alt+up'],
    ['', ' ', {}, 'space'],
    ['ControlLeft', 'Control', { ctrlKey: true }, 'ctrl'],
    // The single keys stand alone, whatever else is held.
    ['AltRight', 'AltGraph', { altKey: true, ctrlKey: true }, 'rightoption'],
    ['Fn', 'Fn', { shiftKey: true }, 'fn'],
  ])('%s %j spells %j', (code, key, mods, combo) => expect(comboOf(press(code, key, mods))).toBe(combo));

  it('lists the held modifiers in the table order', () => {
    expect(heldModifiers({ shiftKey: true, altKey: true, ctrlKey: false, metaKey: true })).toEqual(['meta', 'alt', 'shift']);
  });

  it.each([['rightoption', true], ['fn', true], ['f1', false], ['', false]])('%j is a single key: %s', (base, single) =>
    expect(isSingleKey(base)).toBe(single));
});

describe('drawing', () => {
  it.each([
    // combination, Linux chips, macOS chips
    ['mod+k', ['Ctrl', 'K'], ['⌘', 'K']],
    ['meta+ctrl+alt+shift+enter', ['Win', 'Ctrl', 'Alt', 'Shift', 'Enter'], ['⌘', '⌃', '⌥', '⇧', '↵']],
    ['ctrl+tab', ['Ctrl', 'Tab'], ['⌃', '⇥']],
    ['alt+backspace', ['Alt', 'Backspace'], ['⌥', '⌫']],
    ['ctrl+pageup', ['Ctrl', 'PgUp'], ['⌃', 'PgUp']],
    ['ctrl+escape', ['Ctrl', 'Esc'], ['⌃', 'Esc']],
    ['alt+left', ['Alt', '←'], ['⌥', '←']],
    ['ctrl+f12', ['Ctrl', 'f12'], ['⌃', 'f12']],
    ['fn', ['Fn'], ['Fn']],
    ['ctrl+shift', ['Ctrl', 'Shift'], ['⌃', '⇧']],
  ])('%j is drawn %j on Linux and %j on macOS', (combo, linux, mac) => {
    expect(comboChips(combo, LINUX)).toEqual(linux);
    expect(comboChips(combo, MAC)).toEqual(mac);
  });

  it('runs the chips together on macOS and joins them with "+" elsewhere', () => {
    expect(comboText('mod+shift+space', LINUX)).toBe('Ctrl+Shift+Space');
    expect(comboText('mod+shift+space', MAC)).toBe('⌘⇧Space');
  });
});

describe('the shell spelling', () => {
  it.each([
    ['mod+shift+p', LINUX, 'Control+Shift+P'],
    ['mod+shift+p', MAC, 'Super+Shift+P'],
    ['alt+`', LINUX, 'Alt+Backquote'],
    ['ctrl+pagedown', LINUX, 'Control+PageDown'],
    ['fn', MAC, 'Fn'],
    ['ctrl+9', LINUX, 'Control+9'],
    ['ctrl+f25', LINUX, null],
    ['ctrl+é', LINUX, null],
    ['ctrl+shift', LINUX, null],
  ] as const)('%j on %o is %j', (combo, platform, accelerator) => expect(acceleratorOf(combo, platform)).toBe(accelerator));
});
