// The page's side of the diagnostic log: coded events of its own and its
// uncaught errors, by name and place. Never anything a person wrote: an
// error keeps its message only when it is one of the script engine's own,
// whose words name code; a command's refusal is named by its kind alone.
import { invoke } from '../bridge/client';
import type { DiagArea, DiagFieldValue, DiagLevel } from '../bridge/records';

const ENGINE_ERRORS = new Set(['TypeError', 'ReferenceError', 'SyntaxError', 'RangeError', 'URIError', 'EvalError']);
const MAX_PLACES = 50;

let windowLabel = '?';
let installed = false;
let reporting = false;
const reported = new Set<string>();

/** The window's label for error reports; "?" until known. */
export function setDiagWindow(label: string): void {
  windowLabel = label;
}

/** Writes a record of the page's own; never throws, never waits. */
export function diagEvent(level: DiagLevel, area: DiagArea, name: string,
  fields: Record<string, DiagFieldValue> = {}): void {
  try {
    invoke('diag_event', { level, area, name, fields }).catch(() => {});
  } catch {
    // Logging never fails the page.
  }
}

export interface ErrorReport {
  name: string;
  message: string;
}

/** The name and message a thrown or rejected value is reported under. */
export function describeFailure(value: unknown): ErrorReport {
  if (value instanceof Error) {
    const name = value.name || 'Error';
    return { name, message: ENGINE_ERRORS.has(name) ? value.message : '' };
  }
  if (typeof value === 'object' && value !== null && typeof (value as { kind?: unknown }).kind === 'string') {
    return { name: `bridge:${(value as { kind: string }).kind}`, message: '' };
  }
  if (value === null) return { name: 'null', message: '' };
  if (typeof value === 'object') return { name: value.constructor?.name || 'Object', message: '' };
  return { name: typeof value, message: '' };
}

const lastComponent = (file: string): string => {
  const cut = file.split(/[?#]/)[0];
  return cut.slice(cut.lastIndexOf('/') + 1);
};

/** "file:line:column" from an event's place, else the first page file of the stack, else "?". */
export function placeOf(file: string | undefined, line: number | undefined, column: number | undefined,
  stack: string | undefined): string {
  const name = file ? lastComponent(file) : '';
  if (name && line) return `${name}:${line}:${column ?? 0}`;
  const found = /([^\s()/?#]+\.(?:js|mjs|ts|svelte))(?:\?[^\s():]*)?(?:#[^\s():]*)?:(\d+):(\d+)/.exec(stack ?? '');
  if (found) return `${found[1]}:${found[2]}:${found[3]}`;
  return '?';
}

/** Sends one report unless one is in flight, its pair was sent, or 50 pairs were. */
export function report(value: unknown, at: string): void {
  if (reporting) return;
  const { name, message } = describeFailure(value);
  const key = `${name}\u0000${at}`;
  if (reported.has(key) || reported.size >= MAX_PLACES) return;
  reported.add(key);
  reporting = true;
  try {
    invoke('diag_webview_error', { window: windowLabel, name, at, message })
      .catch(() => {})
      .finally(() => { reporting = false; });
  } catch {
    reporting = false;
  }
}

/** Called first thing in every window. */
export function installErrorHandlers(): void {
  if (installed || typeof window === 'undefined') return;
  installed = true;
  window.addEventListener('error', (e: ErrorEvent) => {
    const stack = e.error instanceof Error ? e.error.stack : undefined;
    report(e.error ?? new Error(e.message), placeOf(e.filename, e.lineno, e.colno, stack));
  });
  window.addEventListener('unhandledrejection', (e: PromiseRejectionEvent) => {
    const stack = e.reason instanceof Error ? e.reason.stack : undefined;
    report(e.reason, placeOf(undefined, undefined, undefined, stack));
  });
}

/** For tests: forgets what was reported. */
export function resetReportsForTests(): void {
  reported.clear();
  reporting = false;
}

/** Writes the diagnostics archive where the person chooses; null when nothing was saved. */
export function saveDiagnosticsArchive(): Promise<string | null> {
  return invoke('diag_save');
}
