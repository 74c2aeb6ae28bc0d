import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { setTransport } from '../../src/lib/bridge/client';
import { createFakeTransport } from '../../src/lib/bridge/fake';
import type { Platform } from '../../src/lib/bridge/transport';
import { prefs, resetSettingsForTests } from '../../src/lib/stores/settings.svelte';
import {
  acceleratorOf, applyShortcutOverrides, assignShortcut, changedCount, comboLabel, comboOf, comboText, globalShortcutProblem,
  handleKeydown, issueFor, normalizeCombo, resetAllShortcuts, resetShortcut, resetShortcutsForTests, setDictateRefusal,
  setShortcutPlatform, syncGlobalShortcuts, validateCombo,
} from '../../src/lib/stores/shortcuts.svelte';
import { resetUiForTests, ui } from '../../src/lib/stores/ui.svelte';

const LINUX: Platform = { os: 'linux', modifier: 'ctrl', systemHides: false };
const MAC: Platform = { os: 'macos', modifier: 'meta', systemHides: false };

function key(code: string, key: string, mods: Partial<Record<'ctrlKey' | 'metaKey' | 'altKey' | 'shiftKey', boolean>> = {}, target?: EventTarget) {
  const e = new KeyboardEvent('keydown', { code, key, bubbles: true, cancelable: true, ...mods });
  if (target) Object.defineProperty(e, 'target', { value: target });
  return e;
}

beforeEach(() => {
  resetSettingsForTests();
  resetShortcutsForTests();
  resetUiForTests();
  setShortcutPlatform(LINUX);
});
afterEach(() => setTransport(createFakeTransport()));

describe('the grammar', () => {
  it.each([
    ['Ctrl+K', 'ctrl+k'],
    ['shift+command+k', 'meta+shift+k'],
    ['⌥ + ⌘ + Space', 'meta+alt+space'],
    ['super+ctrl+ctrl+k', 'meta+ctrl+k'],
    ['ctrl+ ', 'ctrl+space'],
    ['opt+spacebar', 'alt+space'],
    ['ctrl+esc', 'ctrl+escape'],
    ['control+Return', 'ctrl+enter'],
    ['alt+ArrowUp', 'alt+up'],
    ['meta++', 'meta++'],
    ['ctrl+\\', 'ctrl+\\'],
    ['ctrl+shift', ''],
    ['ctrl+k+j', ''],
    ['', ''],
  ])('normalizeCombo(%j) is %j', (text, combo) => expect(normalizeCombo(text)).toBe(combo));

  it.each([
    ['KeyK', 'k', { ctrlKey: true }, 'ctrl+k'],
    ['Space', ' ', { altKey: true }, 'alt+space'],
    // The physical key, not the character the layout or Alt makes.
    ['KeyD', 'Î', { altKey: true, shiftKey: true }, 'alt+shift+d'],
    ['Digit1', '!', { ctrlKey: true, shiftKey: true }, 'ctrl+shift+1'],
    ['Numpad3', '3', { ctrlKey: true }, 'ctrl+3'],
    ['Backslash', '\\', { metaKey: true }, 'meta+\\'],
    ['Equal', '+', { ctrlKey: true, shiftKey: true }, 'ctrl+shift+='],
    ['F13', 'F13', {}, 'f13'],
    ['NumpadEnter', 'Enter', {}, 'enter'],
    ['ShiftLeft', 'Shift', { shiftKey: true }, 'shift'],
    ['AltRight', 'Alt', { altKey: true }, 'rightoption'],
    ['IntlRo', 'ろ', { ctrlKey: true }, 'ctrl+ろ'],
  ])('comboOf(%s %j) is %j', (code, k, mods, combo) => expect(comboOf(key(code, k, mods))).toBe(combo));

  it('draws keys for this platform', () => {
    expect(comboLabel('openPalette')).toBe('Ctrl+K');
    expect(comboText('meta+alt+shift+delete')).toBe('Win+Alt+Shift+Del');
    expect(comboText('rightoption')).toBe('Right Alt');
    expect(comboText('mod+b')).toBe('Ctrl+B');
    setShortcutPlatform(MAC);
    expect(comboLabel('openPalette')).toBe('⌘K');
    expect(comboText('ctrl+shift+enter')).toBe('⌃⇧↵');
    expect(comboText('rightoption')).toBe('Right ⌥');
  });

  it('the shell spells the system-wide rows, and drops what it cannot spell', () => {
    expect(acceleratorOf('alt+shift+d')).toBe('Alt+Shift+D');
    expect(acceleratorOf('ctrl+shift+space')).toBe('Control+Shift+Space');
    expect(acceleratorOf('meta+\\')).toBe('Super+Backslash');
    expect(acceleratorOf('rightoption')).toBe('RightOption');
    expect(acceleratorOf('ctrl+f24')).toBe('Control+F24');
    expect(acceleratorOf('ctrl+ろ')).toBeNull();
  });
});

describe('validation', () => {
  it.each([
    ['newNote', 'ctrl+k', 'Already assigned to Command palette.'],
    ['newNote', 'shift+n', 'Add Ctrl, Alt or Win — a bare key would fire while you type.'],
    ['newNote', 'n', 'Add Ctrl, Alt or Win — a bare key would fire while you type.'],
    ['startVoice', 'alt+shift+space', "Alt+Shift+Space is kept for dictation. It starts dictation whenever the single key can't."],
    ['newNote', 'ctrl+shift', 'Add a key, not just modifiers.'],
    ['newNote', 'ctrl+escape', 'Esc is reserved — it closes whatever is open.'],
    ['newNote', 'ctrl+c', 'Reserved — copy, paste, cut, undo, select all, quit and close stay with the system.'],
    ['newNote', 'ctrl+shift+z', 'Reserved — copy, paste, cut, undo, select all, quit and close stay with the system.'],
    ['newNote', 'ctrl+y', 'Reserved — copy, paste, cut, undo, select all, quit and close stay with the system.'],
    ['newNote', 'rightoption', 'Only Dictation can use a single key.'],
    ['dictate', 'ctrl+fn', 'Right Alt and Fn work on their own, with no other key.'],
  ] as const)('%s ← %s is refused with %j', (action, combo, message) => {
    expect(validateCombo(action, combo)).toMatchObject({ blocking: true, message });
  });

  it('a changed row that overlaps another warns; the shipped rows are quiet', () => {
    expect(shortcutIssues()).toEqual([]);
    expect(validateCombo('newNote', 'ctrl+shift+k')).toEqual({
      kind: 'overlap', blocking: false, message: 'Overlaps Command palette — it fires on the way to this one.',
    });
    expect(validateCombo('startVoice', 'alt+k')?.message).toBeUndefined();
    setShortcutPlatform(MAC);
    expect(shortcutIssues()).toEqual([]);
    expect(validateCombo('newNote', 'meta+alt+shift+space')?.message).toBe('Overlaps Start voice capture — it fires on the way to this one.');
  });

  it('an assignment that is refused changes nothing; the default removes the override', () => {
    expect(assignShortcut('newNote', 'Ctrl+K')).toMatchObject({ ok: false });
    expect(prefs.shortcuts).toEqual({});
    expect(assignShortcut('newNote', 'Ctrl+Alt+N')).toEqual({ ok: true, warning: null });
    expect(prefs.shortcuts).toEqual({ newNote: 'ctrl+alt+n' });
    expect(changedCount()).toBe(1);
    expect(assignShortcut('newNote', 'ctrl+n')).toMatchObject({ ok: true });
    expect(prefs.shortcuts).toEqual({});
    assignShortcut('goAsk', 'ctrl+alt+3');
    assignShortcut('goBrowse', 'ctrl+alt+2');
    resetShortcut('goAsk');
    expect(prefs.shortcuts).toEqual({ goBrowse: 'ctrl+alt+2' });
    resetAllShortcuts();
    expect(changedCount()).toBe(0);
  });
});

function shortcutIssues() {
  return (['openPalette', 'newNote', 'startVoice', 'quickCapture', 'dictate', 'toggleSidebar', 'goTimeline', 'goBrowse', 'goAsk', 'goSettings'] as const)
    .map((a) => issueFor(a)).filter(Boolean);
}

describe('restoring overrides', () => {
  it('drops what does not normalise, defaults, unknown actions and reserved keys; keeps a clash and shows it', () => {
    applyShortcutOverrides({
      newNote: 'escape', goAsk: 'ctrl+3', toggleSidebar: 42, nothing: 'ctrl+j', goBrowse: 'ctrl+', openPalette: 'ctrl+v',
      startVoice: 'alt+shift+space', goSettings: 'Ctrl+K', quickCapture: 'Alt+Shift+Q',
    });
    expect(prefs.shortcuts).toEqual({ goSettings: 'ctrl+k', quickCapture: 'alt+shift+q' });
    expect(issueFor('goSettings')?.message).toBe('Already assigned to Command palette.');
    expect(issueFor('openPalette')?.message).toBe('Already assigned to Go to Settings.');
  });
});

describe('dispatch', () => {
  it('a command chord works inside a field; a bare key is left to it; the dictation key never runs here', () => {
    const field = document.createElement('textarea');
    const e1 = key('KeyK', 'k', { ctrlKey: true }, field);
    expect(handleKeydown(e1)).toBe(true);
    expect(e1.defaultPrevented).toBe(true);
    expect(ui.paletteOpen).toBe(true);
    expect(handleKeydown(key('KeyK', 'k', {}, field))).toBe(false);
    assignShortcut('goAsk', 'alt+shift+a');
    expect(handleKeydown(key('KeyA', 'A', { altKey: true, shiftKey: true }, field))).toBe(false);
    expect(handleKeydown(key('AltRight', 'Alt', { altKey: true }))).toBe(false);
    expect(handleKeydown(key('Digit4', '4', { ctrlKey: true }))).toBe(true);
    expect(ui.view).toBe('settings');
  });

  it('the palette does not open over a card with words', () => {
    ui.captureOpen = true;
    ui.captureHasWords = true;
    handleKeydown(key('KeyK', 'k', { ctrlKey: true }));
    expect(ui.paletteOpen).toBe(false);
    expect(handleKeydown(key('KeyN', 'n', { ctrlKey: true }))).toBe(true);
  });
});

describe('the system-wide rows', () => {
  it('sends the three rows and shows the refusal under its row', async () => {
    const fake = createFakeTransport();
    fake.on('set_global_shortcuts', () => [{ action: 'quickCapture', accelerator: 'Control+Shift+Space', reason: 'taken' },
      { action: 'dictate', accelerator: 'RightOption', reason: 'taken' }]);
    setTransport(fake);
    await syncGlobalShortcuts();
    expect(fake.calls.at(-1)?.args).toEqual({ bindings: [
      { action: 'startVoice', accelerator: 'Alt+Shift+D' },
      { action: 'quickCapture', accelerator: 'Control+Shift+Space' },
      { action: 'dictate', accelerator: 'RightOption' },
    ] });
    expect(globalShortcutProblem('quickCapture')).toBe(
      'Another app is already using this shortcut, so it only works inside Quorvane. Choose a different one.');
    expect(globalShortcutProblem('dictate')).toBeNull();
    expect(globalShortcutProblem('startVoice')).toBeNull();
  });

  it('a failed call marks every system-wide row invalid', async () => {
    const fake = createFakeTransport();
    fake.on('set_global_shortcuts', () => Promise.reject({ kind: 'transport', message: 'gone' }));
    setTransport(fake);
    await syncGlobalShortcuts();
    expect(globalShortcutProblem('startVoice')).toBe(
      "The system couldn't register this shortcut, so it only works inside Quorvane. Choose a different one.");
    expect(globalShortcutProblem('quickCapture')).not.toBeNull();
  });

  it("dictation's refusal comes from its trigger, worded for the single key or the combination", () => {
    setDictateRefusal('taken', false);
    expect(globalShortcutProblem('dictate')).toBe(
      "Another app is already using Alt+Shift+Space, so dictation can't start until Right Alt works. Turn on Input Monitoring, or choose a key combination.");
    setDictateRefusal('unsupported', true);
    expect(globalShortcutProblem('dictate')).toBe(
      "The system couldn't register Alt+Shift+Space, so dictation can't start until Right Alt works. Choose a key combination.");
    assignShortcut('dictate', 'ctrl+alt+d');
    expect(globalShortcutProblem('dictate')).toBe(
      "This desktop session doesn't let apps set system-wide shortcuts, so dictation can't start with it.");
  });
});
