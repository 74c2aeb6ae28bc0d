// The shortcut table: ten assignable actions, each with its default
// combination and the person's override, their validation, the dispatch of a
// key press, and the push of the system-wide rows to the shell. The grammar
// of combinations is its own module; this store binds it to the window's
// platform. Overrides live in the settings document; the shell's refusals
// only here.
import { invoke } from '../bridge/client';
import type { ShortcutFailure } from '../bridge/records';
import { DEFAULT_PLATFORM, type Platform } from '../bridge/transport';
import { t } from '../copy';
import * as grammar from '../shortcuts/grammar';
import { type ParsedCombo, isSingleKey, joinCombo } from '../shortcuts/grammar';
import { prefs } from './settings.svelte';
import { closeOverlays, discardCapture, openCapture, showView, toggleSidebar, ui } from './ui.svelte';

export type Action =
  | 'openPalette' | 'newNote' | 'startVoice' | 'quickCapture' | 'dictate'
  | 'toggleSidebar' | 'goTimeline' | 'goBrowse' | 'goAsk' | 'goSettings';

export type Refusal = ShortcutFailure['reason'];

export interface ShortcutRow {
  action: Action;
  label: string;
  systemWide: boolean;
}

const ROWS: readonly ShortcutRow[] = [
  { action: 'openPalette', label: 'Command palette', systemWide: false },
  { action: 'newNote', label: 'New note', systemWide: false },
  { action: 'startVoice', label: 'Start voice capture', systemWide: true },
  { action: 'quickCapture', label: 'Quick capture', systemWide: true },
  { action: 'dictate', label: 'Dictation', systemWide: true },
  { action: 'toggleSidebar', label: 'Toggle sidebar', systemWide: false },
  { action: 'goTimeline', label: 'Go to Timeline', systemWide: false },
  { action: 'goBrowse', label: 'Go to Browse', systemWide: false },
  { action: 'goAsk', label: 'Go to Ask', systemWide: false },
  { action: 'goSettings', label: 'Go to Settings', systemWide: false },
];

/** What starts dictation while its single key cannot; no other row may take it. */
export const DICTATION_STAND_IN = 'alt+shift+space';

interface TableState {
  platform: Platform;
  problems: Partial<Record<Action, Refusal>>;
  dictateRefusal: Refusal | null;
  inputMonitoringGranted: boolean;
}

const state = $state<TableState>({
  platform: DEFAULT_PLATFORM, problems: {}, dictateRefusal: null, inputMonitoringGranted: false,
});

/** The shell's platform decides the command key and which rows exist; set once the window knows it. */
export function setShortcutPlatform(p: Platform): void {
  state.platform = p;
}

const mac = () => state.platform.os === 'macos';
const mod = () => (state.platform.modifier === 'meta' ? 'meta' : 'ctrl');

/** The `dictate` row exists unless the build hides what other systems lack. */
export function hasDictateRow(p: Platform = state.platform): boolean {
  return p.os === 'macos' || !p.systemHides;
}

export function shortcutRows(): ShortcutRow[] {
  return ROWS.filter((r) => r.action !== 'dictate' || hasDictateRow()).map((r) =>
    r.action === 'startVoice' ? { ...r, label: t('Start voice capture') } : r);
}

const rowOf = (action: Action) => ROWS.find((r) => r.action === action)!;
export const labelOf = (action: Action): string => shortcutRows().find((r) => r.action === action)?.label ?? rowOf(action).label;

export function defaultCombo(action: Action): string {
  const m = mod();
  switch (action) {
    case 'openPalette': return `${m}+k`;
    case 'newNote': return `${m}+n`;
    case 'startVoice': return mac() ? 'alt+space' : 'alt+shift+d';
    // Elsewhere the usual Alt+Shift+Space would collide with dictation's stand-in.
    case 'quickCapture': return 'ctrl+shift+space';
    case 'dictate': return 'rightoption';
    case 'toggleSidebar': return `${m}+\\`;
    case 'goTimeline': return `${m}+1`;
    case 'goBrowse': return `${m}+2`;
    case 'goAsk': return `${m}+3`;
    case 'goSettings': return `${m}+4`;
  }
}

// ---- the grammar, on this window's platform

const parse = (combo: string): ParsedCombo => grammar.parseCombo(combo, state.platform);
const keyName = (base: string): string => grammar.keyName(base, state.platform);

/** The table's spelling of a combination; one with no base key (or two) is the empty text. */
export const normalizeCombo = (text: string): string => grammar.normalizeCombo(text, state.platform);
export const modifierChips = (modifiers: readonly string[]): string[] => grammar.modifierChips(modifiers, state.platform);
/** The chips of a combination, modifiers first; "mod" is the platform's command key. */
export const comboChips = (combo: string): string[] => grammar.comboChips(combo, state.platform);
export const comboText = (combo: string): string => grammar.comboText(combo, state.platform);
/** The shell's spelling of a combination, or null when a token has none. */
export const acceleratorOf = (combo: string): string | null => grammar.acceleratorOf(combo, state.platform);
export { baseKeyOf, comboOf, heldModifiers } from '../shortcuts/grammar';

// ---- the table

export function comboFor(action: Action): string {
  return prefs.shortcuts[action] ?? defaultCombo(action);
}

export const comboLabel = (action: Action): string => comboText(comboFor(action));

export function isChanged(action: Action): boolean {
  return prefs.shortcuts[action] !== undefined;
}

export function changedCount(): number {
  return shortcutRows().filter((r) => isChanged(r.action)).length;
}

// ---- validation

export type IssueKind = 'singleKey' | 'standIn' | 'noKey' | 'escape' | 'bare' | 'reserved' | 'conflict' | 'overlap';

export interface Issue {
  kind: IssueKind;
  blocking: boolean;
  message: string;
}

const blocking = (kind: IssueKind, message: string): Issue => ({ kind, blocking: true, message });

const RESERVED_LETTERS = ['c', 'v', 'x', 'z', 'a', 'q', 'w'];
const RESERVED_CHORDS = ['meta+shift+z', 'ctrl+shift+z', 'ctrl+y'];

/** The shipped combination counts as shipped; for dictation its stand-in does too. */
function isShipped(action: Action, combo: string): boolean {
  return combo === defaultCombo(action) || (action === 'dictate' && combo === DICTATION_STAND_IN);
}

/** What a row occupies for clashes: a dictation single key also holds its stand-in. */
function occupied(action: Action, combo: string): string[] {
  if (action === 'dictate' && isSingleKey(combo)) return [combo, DICTATION_STAND_IN];
  return [combo];
}

/** The first rule the combination breaks for this action, or null. */
export function validateCombo(action: Action, combo: string): Issue | null {
  const p = parse(combo);
  const normal = p.base ? joinCombo(p) : '';
  if (isSingleKey(p.base)) {
    if (action === 'dictate' && p.modifiers.length === 0) return null;
    return blocking('singleKey', action === 'dictate'
      ? `${keyName('rightoption')} and Fn work on their own, with no other key.`
      : 'Only Dictation can use a single key.');
  }
  if (action !== 'dictate' && hasDictateRow() && normal === DICTATION_STAND_IN)
    return blocking('standIn', `${comboText(DICTATION_STAND_IN)} is kept for dictation. It starts dictation whenever the single key can't.`);
  if (!p.base) return blocking('noKey', 'Add a key, not just modifiers.');
  if (p.base === 'escape') return blocking('escape', 'Esc is reserved — it closes whatever is open.');
  if (!p.modifiers.some((m) => m !== 'shift'))
    return blocking('bare', mac()
      ? 'Add ⌘, ⌥ or ⌃ — a bare key would fire while you type.'
      : 'Add Ctrl, Alt or Win — a bare key would fire while you type.');
  const command = p.modifiers.includes('meta') || p.modifiers.includes('ctrl');
  const onlyCommand = p.modifiers.length === 1 && command;
  if ((onlyCommand && RESERVED_LETTERS.includes(p.base)) || RESERVED_CHORDS.includes(normal))
    return blocking('reserved', 'Reserved — copy, paste, cut, undo, select all, quit and close stay with the system.');
  const others = shortcutRows().filter((r) => r.action !== action);
  for (const other of others) {
    if (occupied(other.action, comboFor(other.action)).includes(normal))
      return blocking('conflict', `Already assigned to ${other.label}.`);
  }
  for (const other of others) {
    const theirs = comboFor(other.action);
    if (isShipped(action, normal) && isShipped(other.action, theirs)) continue;
    for (const held of occupied(other.action, theirs)) {
      const q = parse(held);
      if (q.base !== p.base) continue;
      const mineInside = p.modifiers.every((m) => q.modifiers.includes(m));
      const theirsInside = q.modifiers.every((m) => p.modifiers.includes(m));
      if (!mineInside && !theirsInside) continue;
      const how = mineInside ? ' — this one fires on the way to it.' : ' — it fires on the way to this one.';
      return { kind: 'overlap', blocking: false, message: `Overlaps ${other.label}${how}` };
    }
  }
  return null;
}

/** The issue of a row's current combination, so a restored or clashing state stays visible. */
export function issueFor(action: Action): Issue | null {
  return validateCombo(action, comboFor(action));
}

export type Assigned = { ok: true; warning: Issue | null } | { ok: false; issue: Issue };

export function assignShortcut(action: Action, text: string): Assigned {
  const combo = normalizeCombo(text);
  const issue = validateCombo(action, combo || text);
  if (issue?.blocking) return { ok: false, issue };
  const next = { ...prefs.shortcuts };
  if (combo === defaultCombo(action)) delete next[action];
  else next[action] = combo;
  prefs.shortcuts = next;
  if (rowOf(action).systemWide) void syncGlobalShortcuts();
  return { ok: true, warning: issue };
}

export function resetShortcut(action: Action): void {
  if (!isChanged(action)) return;
  const next = { ...prefs.shortcuts };
  delete next[action];
  prefs.shortcuts = next;
  if (rowOf(action).systemWide) void syncGlobalShortcuts();
}

export function resetAllShortcuts(): void {
  const systemChanged = shortcutRows().some((r) => r.systemWide && isChanged(r.action));
  prefs.shortcuts = {};
  if (systemChanged) void syncGlobalShortcuts();
}

/**
 * Restores stored overrides: known actions only, strings that normalise, not
 * the default, and not refused for a reason of their own (a clash with
 * another row is kept, and shown on the row).
 */
export function applyShortcutOverrides(stored: Record<string, unknown>): void {
  prefs.shortcuts = {};
  const kept: Record<string, string> = {};
  const known = shortcutRows().map((r) => r.action as string);
  for (const [action, value] of Object.entries(stored)) {
    if (!known.includes(action) || typeof value !== 'string') continue;
    const combo = normalizeCombo(value);
    if (!combo || combo === defaultCombo(action as Action)) continue;
    const issue = validateCombo(action as Action, combo);
    if (issue?.blocking && issue.kind !== 'conflict') continue;
    kept[action] = combo;
  }
  prefs.shortcuts = kept;
}

// ---- dispatch

function inTextField(target: EventTarget | null): boolean {
  const el = target as HTMLElement | null;
  if (!el || typeof el.closest !== 'function') return false;
  if (el.isContentEditable) return true;
  if (el.tagName === 'TEXTAREA') return true;
  if (el.tagName === 'INPUT') {
    const type = (el as HTMLInputElement).type;
    return !['button', 'checkbox', 'radio', 'range', 'submit', 'reset', 'color', 'file'].includes(type);
  }
  return false;
}

/** A window key press: answers whether the table consumed it. */
export function handleKeydown(e: KeyboardEvent): boolean {
  if (e.key === 'Escape') {
    if (ui.captureOpen) discardCapture();
    else if (ui.paletteOpen) closeOverlays();
    else return true;
    e.preventDefault();
    return true;
  }
  const combo = grammar.comboOf(e);
  const p = parse(combo);
  if (inTextField(e.target) && !p.modifiers.includes('meta') && !p.modifiers.includes('ctrl')) return false;
  if (!p.base) return false;
  // The dictation key is never an in-window shortcut: its words would go to this window.
  const row = shortcutRows().find((r) => r.action !== 'dictate' && comboFor(r.action) === combo);
  if (!row) return false;
  e.preventDefault();
  runAction(row.action);
  return true;
}

export function runAction(action: Action): void {
  switch (action) {
    case 'openPalette':
      // The palette's scrim would close a card that holds words.
      if (ui.paletteOpen) ui.paletteOpen = false;
      else if (!(ui.captureOpen && ui.captureHasWords)) ui.paletteOpen = true;
      return;
    case 'newNote':
    case 'quickCapture':
      openCapture('compose');
      return;
    case 'startVoice':
      openCapture('recording');
      return;
    case 'toggleSidebar':
      toggleSidebar();
      return;
    case 'goTimeline':
      showView('timeline');
      return;
    case 'goBrowse':
      showView('browse');
      return;
    case 'goAsk':
      showView('ask');
      return;
    case 'goSettings':
      showView('settings');
      return;
    case 'dictate':
      return;
  }
}

// ---- system-wide rows

let syncTurn = 0;

/** Replaces the shell's registrations with the system-wide rows; never fatal. */
export async function syncGlobalShortcuts(): Promise<void> {
  const rows = shortcutRows().filter((r) => r.systemWide);
  const bindings = rows.flatMap((r) => {
    const accelerator = acceleratorOf(comboFor(r.action));
    return accelerator ? [{ action: r.action, accelerator }] : [];
  });
  const mine = ++syncTurn;
  try {
    const refused = await invoke('set_global_shortcuts', { bindings });
    if (mine !== syncTurn) return;
    setGlobalShortcutProblems(refused ?? []);
  } catch {
    if (mine !== syncTurn) return;
    setGlobalShortcutProblems(rows.filter((r) => r.action !== 'dictate').map((r) => ({ action: r.action, accelerator: '', reason: 'invalid' })));
  }
}

/** The refusals of the last registration; dictation's come only from its trigger. */
export function setGlobalShortcutProblems(refused: readonly ShortcutFailure[]): void {
  const problems: Partial<Record<Action, Refusal>> = {};
  for (const f of refused) {
    if (f.action === 'dictate' || !ROWS.some((r) => r.action === f.action)) continue;
    problems[f.action as Action] = f.reason;
  }
  state.problems = problems;
}

/** The dictation trigger's refusal, and whether Input Monitoring was granted then. */
export function setDictateRefusal(reason: Refusal | null, inputMonitoringGranted = false): void {
  state.dictateRefusal = reason;
  state.inputMonitoringGranted = inputMonitoringGranted;
}

export const WATCHDOG_MS = 90_000;

export function pingGlobalShortcutWatchdog(): void {
  invoke('global_shortcuts_watchdog').catch(() => console.warn('[shortcuts] the watchdog call failed'));
}

/** The sentence a system-wide row shows when the OS refused it, or null. */
export function globalShortcutProblem(action: Action): string | null {
  if (action === 'dictate') {
    const reason = state.dictateRefusal;
    if (!reason) return null;
    const combo = comboFor('dictate');
    if (isSingleKey(combo)) {
      const standIn = comboText(DICTATION_STAND_IN);
      const advice = state.inputMonitoringGranted ? 'Choose a key combination.' : 'Turn on Input Monitoring, or choose a key combination.';
      const start = reason === 'taken' ? `Another app is already using ${standIn}` : `The system couldn't register ${standIn}`;
      return `${start}, so dictation can't start until ${comboText(combo)} works. ${advice}`;
    }
    return {
      taken: 'Another app is already using this shortcut, so dictation can\'t start with it. Choose a different one.',
      unsupported: 'This desktop session doesn\'t let apps set system-wide shortcuts, so dictation can\'t start with it.',
      invalid: 'The system couldn\'t register this shortcut, so dictation can\'t start with it. Choose a different one.',
    }[reason];
  }
  const reason = state.problems[action];
  if (!reason) return null;
  return {
    taken: 'Another app is already using this shortcut, so it only works inside Quorvane. Choose a different one.',
    unsupported: 'This desktop session doesn\'t let apps set system-wide shortcuts, so it only works inside Quorvane.',
    invalid: 'The system couldn\'t register this shortcut, so it only works inside Quorvane. Choose a different one.',
  }[reason];
}

/** For tests: no refusals and the default platform. */
export function resetShortcutsForTests(): void {
  state.platform = DEFAULT_PLATFORM;
  state.problems = {};
  state.dictateRefusal = null;
  state.inputMonitoringGranted = false;
  syncTurn = 0;
}
