// Real counts per category, re-read whenever the data store's version moves
// or the list changes; only the newest read's answers are applied.
import { invoke } from '../bridge/client';
import { data } from '../stores/data.svelte';

export function followCategoryCounts(): { readonly counts: Record<string, number>; stop(): void } {
  const counts = $state<Record<string, number>>({});
  let turn = 0;
  const stop = $effect.root(() => {
    // A changed note may have left any category: every count is read again.
    $effect(() => {
      void data.version;
      const ids = data.categories.map((c) => c.id);
      const mine = ++turn;
      void Promise.all(
        ids.map((id) =>
          invoke('entries_count', { filter: { type: 'category', id }, sortBy: 'created' }).then(
            (n) => [id, typeof n === 'number' ? n : null] as const,
            () => [id, null] as const,
          ),
        ),
      ).then((answers) => {
        if (mine !== turn) return;
        let failed = false;
        for (const [id, n] of answers) {
          if (n === null) failed = true;
          else counts[id] = n;
        }
        if (failed) console.warn('[sidebar] a category count was not read');
      });
    });
  });
  return { counts, stop };
}
