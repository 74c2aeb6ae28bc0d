// The quick-capture window's own calls: the categories its card reads (it
// keeps no notebook store), its height, and hiding it.
import { invoke } from '../bridge/client';
import type { BridgeCategory } from '../bridge/records';

export function panelCategories(): Promise<BridgeCategory[]> {
  return invoke('categories_list');
}

export function fitPanel(height: number): void {
  invoke('quick_capture_fit', { height }).catch((e) => console.warn('[quick capture] fit failed', e));
}

export function hidePanel(): void {
  invoke('quick_capture_hide').catch(() => {});
}
