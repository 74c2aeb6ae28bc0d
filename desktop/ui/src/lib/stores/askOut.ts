// The questions still out, kept beyond the view and the thread: a question
// runs until its answer lands, whatever chat is on screen by then, so what it
// needs to be filed or drawn again lives here, by ticket.

export interface QuestionOut {
  ticket: number;
  conversationId: string | null;
  question: string;
  /** The signed-in user id who asked, or null for nobody. */
  asker: string | null;
  partial: string;
  language: string | null;
  /** The history generation it was asked under. */
  generation: number;
}

const out = new Map<number, QuestionOut>();
let tickets = 0;

export function sendOut(q: Omit<QuestionOut, 'ticket' | 'partial' | 'language'>): QuestionOut {
  const entry: QuestionOut = { ...q, ticket: ++tickets, partial: '', language: null };
  out.set(entry.ticket, entry);
  return entry;
}

export function questionOut(ticket: number): QuestionOut | undefined {
  return out.get(ticket);
}

export function settleOut(ticket: number): void {
  out.delete(ticket);
}

/** The questions a conversation still has out, oldest first. */
export function outFor(conversationId: string): QuestionOut[] {
  return [...out.values()].filter((q) => q.conversationId === conversationId).sort((a, b) => a.ticket - b.ticket);
}

export function resetAskOutForTests(): void {
  out.clear();
  tickets = 0;
}
