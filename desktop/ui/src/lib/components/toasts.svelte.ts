// The toast stack's lines. Text only: a toast never renders HTML.
import { failureLine } from '../bridge/failure';

export interface Toast {
  id: number;
  text: string;
}

export const toasts: Toast[] = $state([]);
let nextId = 1;

export function pushToast(text: string, ms = 5000): void {
  const id = nextId++;
  toasts.push({ id, text });
  setTimeout(() => dismissToast(id), ms);
}

export function dismissToast(id: number): void {
  const i = toasts.findIndex((t) => t.id === id);
  if (i >= 0) toasts.splice(i, 1);
}

/** A failed action's one line: the page's own line for kinds it knows; "busy" is never shown raw. */
export function toastFailure(failure: unknown, fallback = "That didn't work. Try again."): void {
  pushToast(failureLine(failure, fallback));
}
