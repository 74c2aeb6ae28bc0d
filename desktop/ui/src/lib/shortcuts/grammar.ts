// The grammar of key combinations, pure over the platform it is given: the
// table's spelling ("meta+shift+k", modifiers in a fixed order, one base
// key), what a key press spells, how a combination is drawn, and the shell's
// accelerator spelling. "mod" is the platform's command key.
import type { Platform } from '../bridge/transport';

export const MODIFIERS = ['meta', 'ctrl', 'alt', 'shift'] as const;
export type Modifier = (typeof MODIFIERS)[number];
/** Keys that work on their own, with no other key (dictation only). */
export const SINGLE_KEYS = ['rightoption', 'fn'] as const;

export const isSingleKey = (base: string): boolean => (SINGLE_KEYS as readonly string[]).includes(base);

const isMac = (p: Platform) => p.os === 'macos';
const commandKey = (p: Platform): Modifier => (p.modifier === 'meta' ? 'meta' : 'ctrl');

const MODIFIER_ALIASES: Record<string, Modifier> = {
  meta: 'meta', cmd: 'meta', command: 'meta', super: 'meta', win: 'meta', '⌘': 'meta',
  ctrl: 'ctrl', control: 'ctrl', '⌃': 'ctrl',
  alt: 'alt', opt: 'alt', option: 'alt', '⌥': 'alt',
  shift: 'shift', '⇧': 'shift',
};
const KEY_ALIASES: Record<string, string> = {
  spacebar: 'space', esc: 'escape', return: 'enter', del: 'delete',
  arrowup: 'up', arrowdown: 'down', arrowleft: 'left', arrowright: 'right',
};

/** Splits on "+", where a "+" standing as a token is the plus key ("meta++"). */
function rawTokens(text: string): string[] {
  const out: string[] = [];
  let i = 0;
  while (i < text.length) {
    let end: number;
    if (text[i] === '+') {
      out.push('+');
      end = i + 1;
    } else {
      end = text.indexOf('+', i);
      if (end < 0) end = text.length;
      out.push(text.slice(i, end));
    }
    i = text[end] === '+' ? end + 1 : end;
  }
  return out;
}

function baseAlias(token: string): string {
  return KEY_ALIASES[token] ?? token;
}

export interface ParsedCombo {
  /** In the table's order, each once. */
  modifiers: Modifier[];
  /** The one base key; empty when there is none, or more than one. */
  base: string;
}

export function parseCombo(combo: string, p: Platform): ParsedCombo {
  const held = new Set<Modifier>();
  const bases: string[] = [];
  for (const raw of rawTokens(combo)) {
    const token = /^\s+$/.test(raw) ? 'space' : raw.trim().toLowerCase();
    if (token === '') continue;
    if (token === 'mod') held.add(commandKey(p));
    else if (MODIFIER_ALIASES[token]) held.add(MODIFIER_ALIASES[token]);
    else bases.push(baseAlias(token));
  }
  return { modifiers: MODIFIERS.filter((m) => held.has(m)), base: bases.length === 1 ? bases[0] : '' };
}

export const joinCombo = (c: ParsedCombo): string => [...c.modifiers, c.base].join('+');

/** The table's spelling of a combination; one with no base key (or two) is the empty text. */
export function normalizeCombo(text: string, p: Platform): string {
  const c = parseCombo(text, p);
  return c.base ? joinCombo(c) : '';
}

// ---- key presses

const CODE_KEYS: Record<string, string> = {
  Space: 'space', Enter: 'enter', NumpadEnter: 'enter', Escape: 'escape', Tab: 'tab', Backspace: 'backspace',
  Delete: 'delete', ArrowUp: 'up', ArrowDown: 'down', ArrowLeft: 'left', ArrowRight: 'right', Home: 'home',
  End: 'end', PageUp: 'pageup', PageDown: 'pagedown', Backslash: '\\', Slash: '/', Comma: ',', Period: '.',
  Semicolon: ';', Quote: "'", BracketLeft: '[', BracketRight: ']', Minus: '-', Equal: '=', Backquote: '`',
};
const MODIFIER_CODES = new Set([
  'ShiftLeft', 'ShiftRight', 'ControlLeft', 'ControlRight', 'AltLeft', 'MetaLeft', 'MetaRight', 'OSLeft', 'OSRight', 'CapsLock',
]);

export type KeyFacts = Pick<KeyboardEvent, 'key' | 'code' | 'metaKey' | 'ctrlKey' | 'altKey' | 'shiftKey'>;

/** The base key of a press, by physical key where it has one; none for a modifier alone. */
export function baseKeyOf(e: Pick<KeyboardEvent, 'key' | 'code'>): string {
  const code = e.code ?? '';
  if (code === 'AltRight') return 'rightoption';
  if (code === 'Fn' || e.key === 'Fn') return 'fn';
  if (MODIFIER_CODES.has(code) || ['Shift', 'Control', 'Alt', 'Meta', 'CapsLock', 'AltGraph', 'OS'].includes(e.key)) return '';
  if (CODE_KEYS[code]) return CODE_KEYS[code];
  let m = /^Key([A-Z])$/.exec(code);
  if (m) return m[1].toLowerCase();
  m = /^(?:Digit|Numpad)([0-9])$/.exec(code);
  if (m) return m[1];
  m = /^F([1-9]|1[0-9]|2[0-4])$/.exec(code);
  if (m) return `f${m[1]}`;
  const key = e.key === ' ' ? 'space' : (e.key ?? '').toLowerCase();
  return baseAlias(key);
}

/** The held modifiers, in the table's order. */
export function heldModifiers(e: Pick<KeyboardEvent, 'metaKey' | 'ctrlKey' | 'altKey' | 'shiftKey'>): Modifier[] {
  const on: Record<Modifier, boolean> = { meta: e.metaKey, ctrl: e.ctrlKey, alt: e.altKey, shift: e.shiftKey };
  return MODIFIERS.filter((m) => on[m]);
}

/** The combination a key press spells; a single key (right Alt, Fn) stands alone. */
export function comboOf(e: KeyFacts): string {
  const base = baseKeyOf(e);
  if (isSingleKey(base)) return base;
  return [...heldModifiers(e), base].filter(Boolean).join('+');
}

// ---- drawing

const MAC_MODIFIERS: Record<Modifier, string> = { meta: '⌘', ctrl: '⌃', alt: '⌥', shift: '⇧' };
const MODIFIER_NAMES: Record<Modifier, string> = { meta: 'Win', ctrl: 'Ctrl', alt: 'Alt', shift: 'Shift' };

export function keyName(base: string, p: Platform): string {
  const m = isMac(p);
  switch (base) {
    case 'rightoption': return m ? 'Right ⌥' : 'Right Alt';
    case 'fn': return 'Fn';
    case 'space': return 'Space';
    case 'enter': return m ? '↵' : 'Enter';
    case 'tab': return m ? '⇥' : 'Tab';
    case 'backspace': return m ? '⌫' : 'Backspace';
    case 'delete': return m ? '⌦' : 'Del';
    case 'escape': return 'Esc';
    case 'up': return '↑';
    case 'down': return '↓';
    case 'left': return '←';
    case 'right': return '→';
    case 'home': return 'Home';
    case 'end': return 'End';
    case 'pageup': return 'PgUp';
    case 'pagedown': return 'PgDn';
  }
  return [...base].length === 1 ? base.toUpperCase() : base;
}

export function modifierChips(modifiers: readonly string[], p: Platform): string[] {
  return MODIFIERS.filter((m) => modifiers.includes(m)).map((m) => (isMac(p) ? MAC_MODIFIERS : MODIFIER_NAMES)[m]);
}

/** The chips of a combination, modifiers first. */
export function comboChips(combo: string, p: Platform): string[] {
  const c = parseCombo(combo, p);
  return [...modifierChips(c.modifiers, p), ...(c.base ? [keyName(c.base, p)] : [])];
}

/** A combination as one word: chips run together on macOS, joined by "+" elsewhere. */
export function comboText(combo: string, p: Platform): string {
  return comboChips(combo, p).join(isMac(p) ? '' : '+');
}

// ---- the shell's spelling

const ACCELERATOR_KEYS: Record<string, string> = {
  rightoption: 'RightOption', fn: 'Fn', space: 'Space', enter: 'Enter', tab: 'Tab', backspace: 'Backspace',
  delete: 'Delete', up: 'ArrowUp', down: 'ArrowDown', left: 'ArrowLeft', right: 'ArrowRight', home: 'Home',
  end: 'End', pageup: 'PageUp', pagedown: 'PageDown', '\\': 'Backslash', '/': 'Slash', ',': 'Comma',
  '.': 'Period', ';': 'Semicolon', "'": 'Quote', '[': 'BracketLeft', ']': 'BracketRight', '-': 'Minus',
  '=': 'Equal', '`': 'Backquote',
};
const ACCELERATOR_MODIFIERS: Record<Modifier, string> = { meta: 'Super', ctrl: 'Control', alt: 'Alt', shift: 'Shift' };

/** The shell's spelling of a combination, or null when a token has none. */
export function acceleratorOf(combo: string, p: Platform): string | null {
  const c = parseCombo(combo, p);
  if (!c.base) return null;
  let key = ACCELERATOR_KEYS[c.base];
  if (!key && (/^[a-z0-9]$/.test(c.base) || /^f([1-9]|1[0-9]|2[0-4])$/.test(c.base))) key = c.base.toUpperCase();
  if (!key) return null;
  return [...c.modifiers.map((m) => ACCELERATOR_MODIFIERS[m]), key].join('+');
}
