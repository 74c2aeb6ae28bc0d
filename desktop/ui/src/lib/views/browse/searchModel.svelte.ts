// The Browse search: one landed answer drawn at a time, a generation that
// every newer run, supersede, clear or leave bumps (an answer landing under
// an older generation changes nothing), the pause after the last keystroke,
// redraws owed while a search is in flight or the pause runs (a redraw never
// takes the typed query's place), and the usage session from the first
// found answer to a tap, a clear or leaving Browse.
import { invoke } from '../../bridge/client';
import type { BrowseOutcome, SearchHit } from '../../bridge/records';
import {
  browseLatency, browseRefinements, browseTap, browseTapArm, browseZeroResults, record, type Cell,
} from '../../telemetry';
import { sectionsOf, type Landed, type Section } from './sections';

export const SEARCH_PAUSE_MS = 220;

export interface SearchDeps {
  search: (query: string) => Promise<BrowseOutcome>;
  count: (cell: Cell) => void;
  now: () => number;
}

const realDeps: SearchDeps = {
  search: (query) => invoke('entries_search', { query }),
  count: record,
  now: () => performance.now(),
};

export class BrowseSearchModel {
  landed = $state<Landed | null>(null);
  hasResults = $state(false);
  typing = $state(false);
  inFlight = $state(0);

  readonly sections: Section[] = $derived(sectionsOf(this.landed));
  readonly isSearching: boolean = $derived(this.landed?.state === 'found' || this.landed?.state === 'failed');

  #deps: SearchDeps;
  #generation = 0;
  #owed = false;
  #pause: ReturnType<typeof setTimeout> | null = null;
  #session: { refinements: number } | null = null;
  #showedNothing = false;
  #typed = '';

  constructor(deps: Partial<SearchDeps> = {}) {
    this.#deps = { ...realDeps, ...deps };
  }

  /** The field changed: a blank query clears at once, any other runs after the pause. */
  typed(raw: string): void {
    const query = raw.trim();
    if (query === this.#typed) return;
    this.#typed = query;
    this.#stopPause();
    this.supersede();
    if (query === '') {
      this.clear();
      return;
    }
    this.#pause = setTimeout(() => {
      this.#pause = null;
      void this.run(query);
    }, SEARCH_PAUSE_MS);
  }

  async run(query: string): Promise<void> {
    const generation = ++this.#generation;
    const started = this.#deps.now();
    this.#typed = query;
    this.typing = false;
    this.inFlight += 1;
    let answer: BrowseOutcome | null;
    try {
      answer = await this.#deps.search(query);
    } catch (error) {
      console.warn('browse: entries_search failed', error);
      answer = null;
    } finally {
      this.inFlight -= 1;
    }
    if (generation !== this.#generation || answer?.outcome === 'cancelled') return;
    if (answer === null) {
      this.landed = { state: 'failed', query };
    } else if (answer.outcome === 'notSearchable') {
      this.#endSession(null);
      this.landed = { state: 'notSearchable', query };
      this.hasResults = false;
    } else {
      this.#deps.count(browseLatency(Math.round(this.#deps.now() - started)));
      if (this.#session) this.#session.refinements += 1;
      else this.#session = { refinements: 0 };
      this.landed = { state: 'found', query, ...answer };
      this.hasResults = answer.matches.length > 0 || answer.related.length > 0;
      this.#showedNothing = !this.hasResults;
    }
    this.#payOwed();
  }

  /** Typing goes on: what is shown stays until the next search lands. */
  supersede(): void {
    this.#generation += 1;
    this.typing = true;
  }

  /** The notebook changed: ask the drawn query again, or owe it. */
  async refresh(): Promise<void> {
    const landed = this.landed;
    if (landed?.state !== 'found') return;
    if (this.inFlight > 0 || this.#pause !== null) {
      this.#owed = true;
      return;
    }
    const generation = this.#generation;
    try {
      const answer = await this.#deps.search(landed.query);
      const now = this.landed;
      if (generation !== this.#generation || now?.query !== landed.query || answer.outcome !== 'found') return;
      this.landed = { state: 'found', query: landed.query, ...answer };
      this.hasResults = answer.matches.length > 0 || answer.related.length > 0;
    } catch (error) {
      console.warn('browse: the redraw of the search failed', error);
    }
  }

  /** A drawn hit was clicked; answers whether it was one of the drawn. */
  open(hit: SearchHit): boolean {
    const landed = this.landed;
    if (landed?.state !== 'found') return false;
    const drawn = [...landed.matches, ...landed.related];
    const place = drawn.findIndex((h) => h.entry.id === hit.entry.id);
    if (place < 0) return false;
    this.#deps.count(browseTapArm(drawn[place].arm));
    this.#endSession(place);
    return true;
  }

  clear(): void {
    this.#generation += 1;
    this.#typed = '';
    this.typing = false;
    this.#owed = false;
    this.#stopPause();
    this.#endSession(null);
    this.landed = null;
  }

  leave(): void {
    this.#generation += 1;
    this.#stopPause();
    this.#endSession(null);
  }

  #stopPause(): void {
    if (this.#pause !== null) clearTimeout(this.#pause);
    this.#pause = null;
  }

  #payOwed(): void {
    if (!this.#owed || this.inFlight > 0) return;
    this.#owed = false;
    void this.refresh();
  }

  #endSession(place: number | null): void {
    if (!this.#session) return;
    this.#deps.count(browseTap(place));
    this.#deps.count(browseRefinements(this.#session.refinements));
    this.#deps.count(browseZeroResults(this.#showedNothing));
    this.#session = null;
  }
}
