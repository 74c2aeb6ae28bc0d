// The capture tip's memory: owed after three captures kept with the main
// window's card, until the panel is used or the tip is closed.
import { isRecord, readJson, writeJson } from '../pageStorage/stored-json';

export const CAPTURE_TIPS_KEY = 'quorvane.captureTips.v1';
export const SAVES_BEFORE_TIP = 3;

interface TipMemory {
  saves: number;
  done: boolean;
}

function read(): TipMemory {
  return (
    readJson(CAPTURE_TIPS_KEY, (v) =>
      isRecord(v) && typeof v.saves === 'number' && Number.isFinite(v.saves) && typeof v.done === 'boolean'
        ? { saves: v.saves, done: v.done }
        : null,
    ) ?? { saves: 0, done: false }
  );
}

const memory = $state<TipMemory>(read());

export const captureTip = {
  get owed() {
    return !memory.done && memory.saves >= SAVES_BEFORE_TIP;
  },
};

function take(next: TipMemory): void {
  memory.saves = next.saves;
  memory.done = next.done;
  writeJson(CAPTURE_TIPS_KEY, next);
}

export function reloadCaptureTip(): void {
  const m = read();
  memory.saves = m.saves;
  memory.done = m.done;
}

export function noteSavedHere(): void {
  const m = read();
  if (m.done || m.saves >= SAVES_BEFORE_TIP) return;
  take({ saves: m.saves + 1, done: false });
}

export function panelUsed(): void {
  take({ ...read(), done: true });
}

export const closeCaptureTip = panelUsed;
