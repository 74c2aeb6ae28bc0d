// The See-all list of an answer's topic: the whole id list as it opened,
// pages of 30 asked by id, and redraws of the drawn rows. The position moves
// by ids asked, not rows returned, so a deleted note is never asked again;
// nothing joins the list while it is open and nothing is re-ranked.
import { invoke } from '../../bridge/client';
import { loadWording } from '../../copy';
import type { AskTopicScope, BrowseTopicOutcome, BrowseTopicPage } from '../../bridge/records';

export const TOPIC_PAGE = 30;

export type TopicHit = Extract<BrowseTopicPage, { outcome: 'rows' }>['hits'][number];

export interface TopicDeps {
  topic: (scope: AskTopicScope) => Promise<BrowseTopicOutcome>;
  page: (scope: AskTopicScope, ids: string[]) => Promise<BrowseTopicPage>;
}

const realDeps: TopicDeps = {
  topic: (scope) => invoke('browse_topic', { scope }),
  page: (scope, ids) => invoke('browse_topic_page', { scope, ids }),
};

export class BrowseTopicModel {
  rows = $state<TopicHit[]>([]);
  total = $state(0);
  failed = $state(false);
  landing = $state(false);
  pageOut = $state(false);
  /** How many more "Show {n} more" offers; 0 hides it. */
  more = $state(0);

  readonly scope: AskTopicScope;
  /** Where the list was scrolled when a note opened as a full page replaced it. */
  scrollTop = 0;
  #deps: TopicDeps;
  #ids: string[] = [];
  #asked = 0;
  #opened = false;
  #owed = false;
  #redraws = 0;

  constructor(scope: AskTopicScope, deps: Partial<TopicDeps> = {}) {
    this.scope = scope;
    this.#deps = { ...realDeps, ...deps };
  }

  /** The first opening lists the topic; every later one redraws. */
  async open(): Promise<void> {
    if (this.#opened) return this.redraw();
    this.#opened = true;
    this.landing = true;
    let answer: BrowseTopicOutcome | null = null;
    // The list speaks the question's language, which need not be the device's.
    const wording = loadWording(this.scope.language).catch(() => {});
    try {
      answer = await this.#deps.topic(this.scope);
    } catch (error) {
      console.warn('[browse] the topic did not load', error);
    }
    await wording;
    this.landing = false;
    if (answer?.outcome !== 'found') return this.#fail();
    this.#ids = answer.ids;
    this.#asked = Math.min(TOPIC_PAGE, answer.ids.length);
    this.total = answer.total;
    this.rows = answer.firstPage;
    this.#offer();
    this.#payOwed();
  }

  async showMore(): Promise<void> {
    if (this.pageOut || this.landing || this.failed || this.more === 0) return;
    const from = this.#asked;
    const ids = this.#ids.slice(from, from + TOPIC_PAGE);
    this.#asked = from + ids.length;
    this.pageOut = true;
    try {
      const answer = await this.#deps.page(this.scope, ids);
      if (answer.outcome === 'cancelled') {
        this.pageOut = false;
        return this.#fail();
      }
      this.rows = [...this.rows, ...answer.hits];
    } catch (error) {
      console.warn('[browse] the next topic page did not load', error);
      this.#asked = from;
    }
    this.pageOut = false;
    this.#offer();
    this.#payOwed();
  }

  /** Asks the drawn rows again: those gone are dropped and the total lowered by as many. */
  async redraw(): Promise<void> {
    if (this.failed || !this.#opened) return;
    if (this.landing || this.pageOut) {
      this.#owed = true;
      return;
    }
    const redraw = ++this.#redraws;
    const drawn = this.rows;
    try {
      const answer = await this.#deps.page(this.scope, drawn.map((r) => r.entry.id));
      if (redraw !== this.#redraws || this.rows !== drawn || answer.outcome !== 'rows') return;
      const back = new Map(answer.hits.map((h) => [h.entry.id, h]));
      const kept = drawn.flatMap((r) => back.get(r.entry.id) ?? []);
      this.total = Math.max(0, this.total - (drawn.length - kept.length));
      this.rows = kept;
    } catch (error) {
      console.warn('[browse] the topic redraw failed', error);
    }
  }

  #offer(): void {
    this.more = Math.min(TOPIC_PAGE, Math.max(0, this.#ids.length - this.#asked));
  }

  #fail(): void {
    this.failed = true;
    this.rows = [];
    this.total = 0;
    this.more = 0;
    this.#ids = [];
  }

  #payOwed(): void {
    if (!this.#owed) return;
    this.#owed = false;
    void this.redraw();
  }
}
