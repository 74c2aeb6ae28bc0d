import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  TOAST_MS, clearToastsForTests, dismiss, dropActionToasts, runToastAction, setReadableProbe, showError, showInfo,
  showToast, toastFailure, toasts, windowReadable,
} from '../../src/lib/stores/toast.svelte';

let readable = true;
beforeEach(() => {
  vi.useFakeTimers();
  readable = true;
  setReadableProbe(() => readable);
  clearToastsForTests();
});
afterEach(() => vi.useRealTimers());

describe('the toast stack', () => {
  it('keeps the newest three', () => {
    for (const n of [1, 2, 3, 4]) showError(`error ${n}`);
    expect(toasts.map((t) => t.message)).toEqual(['error 2', 'error 3', 'error 4']);
  });

  it('counts a toast\'s time only once the window can be read', () => {
    readable = false;
    showError('raised while away');
    vi.advanceTimersByTime(TOAST_MS * 3);
    expect(toasts).toHaveLength(1);
    readable = true;
    windowReadable();
    vi.advanceTimersByTime(TOAST_MS - 1);
    expect(toasts).toHaveLength(1);
    windowReadable(); // a second focus does not restart the time
    vi.advanceTimersByTime(1);
    expect(toasts).toHaveLength(0);
  });

  it('runs an action once and the toast goes; dropping takes only the toasts with actions', async () => {
    const run = vi.fn();
    const id = showToast('Moved to trash', { label: 'Undo', run });
    runToastAction(id);
    runToastAction(id);
    await vi.runAllTimersAsync();
    expect(run).toHaveBeenCalledTimes(1);
    showInfo('saved');
    showToast('with action', { label: 'Undo', run });
    dropActionToasts();
    expect(toasts.map((t) => [t.message, t.info])).toEqual([['saved', true]]);
    dismiss(toasts[0].id);
    expect(toasts).toHaveLength(0);
  });

  it('says the page\'s own line for a busy failure and the message otherwise', () => {
    toastFailure({ kind: 'busy', message: 'the notebook is being emptied' }, 'Could not sync.');
    toastFailure({ kind: 'storage', message: 'disk I/O error' });
    expect(toasts.map((t) => [t.message, t.error])).toEqual([['Could not sync.', true], ['disk I/O error', true]]);
  });
});
