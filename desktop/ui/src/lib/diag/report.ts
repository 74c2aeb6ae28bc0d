// The page's error reporting: uncaught errors and rejections go to the
// native diagnostic log by name and place. Installed first, so a failure
// during start-up is logged too.
import { invoke } from '../bridge/client';
import { failureLogName, isFailure } from '../bridge/failure';

let windowLabel = 'main';
let installed = false;

export function setDiagWindow(label: string): void {
  windowLabel = label;
}

function send(name: string, at: string, message: string): void {
  invoke('diag_webview_error', { window: windowLabel, name, at, message }).catch(() => {});
}

export function installErrorHandlers(): void {
  if (installed || typeof window === 'undefined') return;
  installed = true;
  window.addEventListener('error', (e) => {
    const err = e.error as Error | undefined;
    send(err?.name ?? 'Error', `${e.filename}:${e.lineno}:${e.colno}`, err?.message ?? String(e.message));
  });
  window.addEventListener('unhandledrejection', (e) => {
    const reason = e.reason as unknown;
    // A command's failure is logged by its kind only, never its message.
    if (isFailure(reason)) send(failureLogName(reason), 'promise', '');
    else send(reason instanceof Error ? reason.name : 'Rejection', 'promise', reason instanceof Error ? reason.message : '');
  });
}
