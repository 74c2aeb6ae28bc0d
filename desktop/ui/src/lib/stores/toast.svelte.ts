// The toast stack's state. Text only: a toast never renders HTML. At most
// three are kept (the newest); each goes 6000 ms after it could be read, and
// time counts only while the window is visible and focused.
import { failureLine } from '../bridge/failure';

export const MAX_TOASTS = 3;
export const TOAST_MS = 6000;

export interface ToastAction {
  label: string;
  run: () => unknown;
}

export interface Toast {
  id: number;
  message: string;
  action?: ToastAction;
  /** Information, announced as a status; an error without an action is an alert. */
  info: boolean;
  error: boolean;
}

export const toasts = $state<Toast[]>([]);

let nextId = 1;
const timers = new Map<number, ReturnType<typeof setTimeout>>();

/** Whether a toast can be read now; the page tells the store when that changes. */
let readable = (): boolean =>
  typeof document === 'undefined' || (document.visibilityState === 'visible' && document.hasFocus());

export function setReadableProbe(probe: () => boolean): void {
  readable = probe;
}

function arm(id: number): void {
  if (timers.has(id) || !readable()) return;
  timers.set(
    id,
    setTimeout(() => dismiss(id), TOAST_MS),
  );
}

/** The window was shown or focused: toasts that waited start their time now. */
export function windowReadable(): void {
  for (const t of toasts) arm(t.id);
}

function push(message: string, action: ToastAction | undefined, info: boolean, error: boolean): number {
  const id = nextId++;
  toasts.push({ id, message, action, info, error });
  while (toasts.length > MAX_TOASTS) dismiss(toasts[0].id);
  arm(id);
  return id;
}

export function showToast(message: string, action?: ToastAction, info = false): number {
  return push(message, action, info, false);
}

export function showError(message: string, action?: ToastAction): number {
  return push(message, action, false, true);
}

export function showInfo(message: string, action?: ToastAction): number {
  return push(message, action, true, false);
}

export function dismiss(id: number): void {
  const timer = timers.get(id);
  if (timer !== undefined) clearTimeout(timer);
  timers.delete(id);
  const i = toasts.findIndex((t) => t.id === id);
  if (i >= 0) toasts.splice(i, 1);
}

/** Runs the toast's action once; the toast goes first, so a second press finds nothing. */
export function runToastAction(id: number): void {
  const toast = toasts.find((t) => t.id === id);
  if (!toast?.action) return;
  const { run } = toast.action;
  dismiss(id);
  void Promise.resolve()
    .then(run)
    .catch(() => console.warn('[toast] an action failed'));
}

/** Drops every toast with an action (its action would now act on something gone). */
export function dropActionToasts(): void {
  for (const t of toasts.filter((t) => t.action)) dismiss(t.id);
}

/** A failed action's one line: the page's own line for kinds it knows; "busy" is never shown raw. */
export function toastFailure(failure: unknown, fallback = "That didn't work. Try again."): number {
  return showError(failureLine(failure, fallback));
}

/** For tests: an empty stack. */
export function clearToastsForTests(): void {
  for (const t of [...toasts]) dismiss(t.id);
}
