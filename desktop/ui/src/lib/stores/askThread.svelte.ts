// The Ask thread: one for the page, kept while the view is rebuilt. Turns
// are found by ticket, never by position, because a reopened chat rebuilds
// them; an answer whose turn is no longer on screen is filed under its
// conversation instead of drawn. One question waits at a time per thread.
import { invoke } from '../bridge/client';
import { failureLogName, toFailure } from '../bridge/failure';
import type { AnswerDto, AskMessage, BridgeEntry, SeeAllDto } from '../bridge/records';
import {
  announcement, isRealExchange, keptAsOutcome, keptOutcome, noAnswerLine, noAnswerTurn, pastSignInCard, restoredAnswer, turnKept,
  type CardFacts, type NoAnswerOutcome,
} from '../views/ask/answer';
import { lastAskedLanguage, recordStarterUse, rememberAskLanguage } from '../views/ask/starterChips';
import { installAccountHooks } from './accountHooks';
import { outFor, sendOut, settleOut, type QuestionOut } from './askOut';
import {
  askHistory, clearHistory, conversation, deleteConversation, fileTurn, recordTurn, restoreConversation,
} from './askHistory.svelte';
import { askSaveOffers } from './askSaveOffer.svelte';
import { auth } from './auth.svelte';
import { answerDrawn, askAnswer, forgetAnswerDrawn } from './data.svelte';
import { agreeToCard, consentView } from './settings.svelte';
import { showInfo } from './toast.svelte';

export interface AskTurn {
  question: string;
  answer: AnswerDto | null;
  error: NoAnswerOutcome | null;
  outcome: NoAnswerOutcome | null;
  cardPassed: boolean;
  partial: string;
  ticket: number;
  language: string | null;
  /** The answer arrived while the view showed this turn (it fades in). */
  arrived: boolean;
}

interface Standing { userId: string | null; tickets: number[] }

interface ThreadState {
  turns: AskTurn[];
  conversationId: string | null;
  announced: string;
  draft: string;
  topicList: SeeAllDto | null;
  number: number;
  scrollTop: number;
  generation: number;
  holder: string | null;
  settling: number | null;
  standing: Standing | null;
  multilingualAsked: string | null;
  askedIn: string | null;
  drawerOpen: boolean;
  /** Moves when the thread should scroll to its end. */
  toBottom: number;
  /** Moves when an answer lands on the turn `landedTicket`, which then scrolls into view. */
  landings: number;
  landedTicket: number | null;
}

function fresh(): ThreadState {
  return {
    turns: [], conversationId: null, announced: '', draft: '', topicList: null, number: 0, scrollTop: 0, generation: 0,
    holder: null, settling: null, standing: null, multilingualAsked: null, askedIn: null, drawerOpen: false, toBottom: 0,
    landings: 0, landedTicket: null,
  };
}

export const askThread = $state<ThreadState>(fresh());

let restoredTickets = 0;

export const isWaiting = (turn: AskTurn) => !turn.answer && !turn.error && !turn.outcome;
export const threadWaits = () => askThread.turns.some(isWaiting);

function currentUser(): string | null {
  return auth.signedIn ? auth.status?.userId ?? null : null;
}

const find = (ticket: number) => askThread.turns.find((t) => t.ticket === ticket);

function removeTurn(ticket: number): void {
  askThread.turns = askThread.turns.filter((t) => t.ticket !== ticket);
}

export function cardFacts(turn: AskTurn): CardFacts {
  return {
    signedIn: auth.signedIn, settling: askThread.settling === turn.ticket, askOff: consentView().askOff, noSignIn: auth.signInUnavailable,
  };
}

/** True when the asker was someone and the thread is now someone else's or nobody's. */
export function askerLeft(asker: string | null): boolean {
  return asker !== null && askThread.holder !== asker;
}

/** The conversation sent with a question: real exchanges only, never a failure's text. */
export function historyOf(turns: readonly AskTurn[]): AskMessage[] {
  const messages: AskMessage[] = [];
  for (const turn of turns) {
    const a = turn.answer;
    if (!a || !isRealExchange(a)) continue;
    messages.push({ role: 'user', content: turn.question });
    if (a.text.trim() !== '') messages.push({ role: 'assistant', content: a.text });
  }
  return messages;
}

/** The sources of the last real exchange, in citation order; a list's rows are not citations. */
export function previousCitedOf(turns: readonly AskTurn[]): string[] {
  for (let i = turns.length - 1; i >= 0; i--) {
    const a = turns[i].answer;
    if (a && isRealExchange(a)) return a.sources.map((e) => e.id);
  }
  return [];
}

function newTurn(question: string, ticket: number): AskTurn {
  return { question, answer: null, error: null, outcome: null, cardPassed: false, partial: '', ticket, language: null, arrived: false };
}

/** Lands an answer on the turn with `ticket`, when the thread still shows it. */
function land(ticket: number, answer: AnswerDto, asker: string | null): boolean {
  const turn = find(ticket);
  if (!turn) return false;
  rememberAskLanguage(answer.language);
  askThread.askedIn = answer.language;
  if (answer.language !== 'en') askThread.multilingualAsked = answer.language;
  turn.answer = answer;
  turn.partial = '';
  turn.arrived = true;
  askThread.landedTicket = ticket;
  askThread.landings++;
  askThread.announced = announcement(answer, cardFacts(turn));
  if (answer.counts) answerDrawn(asker);
  const kept = turnKept(turn.question, answer);
  if (kept) askThread.conversationId = recordTurn(askThread.conversationId, kept);
  return true;
}

function failed(q: QuestionOut, failure: unknown): void {
  console.warn('[ask] the question failed', failureLogName(failure));
  const kind = toFailure(failure).kind;
  if (kind === 'askEnded' || askerLeft(q.asker)) {
    removeTurn(q.ticket);
    return;
  }
  const outcome: NoAnswerOutcome = kind === 'offline' ? 'offline' : 'unfinished';
  const cleared = q.generation !== askHistory.generation;
  const turn = find(q.ticket);
  const kept = noAnswerTurn(q.question, outcome, q.language ?? undefined);
  if (turn) {
    turn.error = outcome;
    turn.partial = '';
    if (!cleared) askThread.conversationId = recordTurn(askThread.conversationId, kept);
  } else if (!cleared) fileTurn(q.conversationId, kept);
}

async function settleAccount(ticket: number): Promise<void> {
  await auth.refresh();
  if (askThread.settling !== ticket) return;
  askThread.settling = null;
  const turn = find(ticket);
  if (turn?.answer && pastSignInCard(turn.answer, cardFacts(turn))) askThread.announced = noAnswerLine('unanswered', turn.answer.language);
}

async function answerOut(q: QuestionOut, history: AskMessage[], previousCited: string[]): Promise<void> {
  void invoke('ask_question_language', { question: q.question })
    .then((code) => (typeof code === 'string' ? code : 'en'), () => 'en')
    .then((code) => {
      q.language = code;
      const turn = find(q.ticket);
      if (turn) turn.language = code;
    });
  let answer: AnswerDto;
  try {
    answer = await askAnswer(q.question, {
      history, previousCited, asker: q.asker,
      onPartial: (text) => {
        if (askerLeft(q.asker)) return;
        q.partial = text;
        const turn = find(q.ticket);
        if (turn && isWaiting(turn)) turn.partial = text;
      },
    });
  } catch (e) {
    settleOut(q.ticket);
    failed(q, e);
    return;
  }
  settleOut(q.ticket);
  if (askerLeft(q.asker) && !(answer.needsAuth && askThread.holder === null)) {
    removeTurn(q.ticket);
    return;
  }
  if (q.generation !== askHistory.generation) return;
  if (answer.starterChip) recordStarterUse(answer.starterChip);
  if (answer.needsAuth && q.asker !== null) askThread.settling = q.ticket;
  if (!land(q.ticket, answer, q.asker)) {
    const kept = turnKept(q.question, answer);
    if (kept) fileTurn(q.conversationId, kept);
  }
  if (auth.signedIn && !answer.upstreamBusy) await settleAccount(q.ticket);
}

function sendTurn(turn: AskTurn, before: readonly AskTurn[]): void {
  const q = sendOut({
    conversationId: askThread.conversationId, question: turn.question, asker: currentUser(), generation: askHistory.generation,
  });
  turn.ticket = q.ticket;
  void answerOut(q, historyOf(before), previousCitedOf(before));
}

/** Asks a question at the bottom of the thread; false when one is still waiting. */
export function submit(raw: string): boolean {
  const question = raw.trim();
  if (question === '' || threadWaits()) return false;
  askThread.drawerOpen = false;
  askSaveOffers.endUndo();
  const before = askThread.turns.slice();
  if (askThread.holder === null) askThread.holder = currentUser();
  askThread.turns.push(newTurn(question, 0));
  const turn = askThread.turns[askThread.turns.length - 1];
  sendTurn(turn, before);
  askThread.toBottom++;
  return true;
}

/** "Agree & continue": the agreement is recorded and the same turn is answered again in place. */
export function agreeAndAskAgain(ticket: number): void {
  const i = askThread.turns.findIndex((t) => t.ticket === ticket);
  if (i < 0) return;
  agreeToCard();
  askSaveOffers.endUndo();
  const turn = askThread.turns[i];
  turn.answer = null;
  turn.partial = '';
  turn.cardPassed = false;
  turn.arrived = false;
  sendTurn(turn, askThread.turns.slice(0, i));
}

export function passCard(ticket: number): void {
  const turn = find(ticket);
  if (turn) turn.cardPassed = true;
}

/** A failure card's "Ask again": the failed turn becomes its no-answer line and the question goes again below. */
export function askFailedAgain(ticket: number): void {
  if (threadWaits()) return;
  const turn = find(ticket);
  if (!turn || !turn.error) return;
  turn.outcome = turn.error;
  turn.error = null;
  submit(turn.question);
}

function clearShown(): void {
  askThread.number++;
  askThread.announced = '';
  askThread.draft = '';
  askThread.drawerOpen = false;
}

/** A new chat: a question still out is not cancelled; its answer is filed under its conversation. */
export function newChat(): void {
  clearShown();
  askThread.turns = [];
  askThread.conversationId = null;
  askThread.settling = null;
  askThread.standing = null;
}

/** A second click on the Ask entry of the sidebar. */
export function askEntryClickedAgain(): void {
  askThread.topicList = null;
  if (askThread.turns.length === 0) {
    askThread.drawerOpen = false;
    return;
  }
  newChat();
  askThread.scrollTop = 0;
}

/** Everything reset: the save offers and the quick re-ask count are forgotten too. */
export function leaveThread(): void {
  const { holder, number } = askThread;
  Object.assign(askThread, fresh(), { holder, number: number + 1, generation: askHistory.generation });
  askSaveOffers.forget();
  forgetAnswerDrawn();
}

/** Reopens a kept conversation: at once from what was kept, then with its cited notes as they are now. */
export async function openConversation(id: string): Promise<void> {
  const c = conversation(id);
  if (!c) return;
  clearShown();
  askThread.conversationId = id;
  askThread.settling = null;
  const number = askThread.number;
  const turns: AskTurn[] = c.turns.map((k) => {
    const turn = newTurn(k.question, -++restoredTickets);
    turn.language = k.language ?? 'en';
    if (keptAsOutcome(k)) turn.outcome = keptOutcome(k.outcome);
    else turn.answer = restoredAnswer(k);
    return turn;
  });
  const holder = askThread.holder;
  for (const q of outFor(id)) {
    if (q.asker !== null && q.asker !== holder) continue;
    const turn = newTurn(q.question, q.ticket);
    turn.partial = q.partial;
    turn.language = q.language;
    turns.push(turn);
  }
  askThread.turns = turns;
  const ids = [...new Set(c.turns.flatMap((k) => k.citedEntryIds))];
  const notes = new Map<string, BridgeEntry>();
  await Promise.all(
    ids.map((entryId) =>
      invoke('entry_show', { id: entryId }).then(
        (e) => void (e && notes.set(entryId, e)),
        () => undefined,
      )),
  );
  if (askThread.number !== number) return;
  c.turns.forEach((k, i) => {
    const turn = turns[i];
    const live = askThread.turns.find((t) => t.ticket === turn.ticket);
    if (!live?.answer || keptAsOutcome(k)) return;
    live.answer = restoredAnswer(k, k.citedEntryIds.map((x) => notes.get(x)).filter((e): e is BridgeEntry => !!e));
  });
}

/** Deletes a conversation at once, with an Undo that puts it back exactly. */
export function deleteFromDrawer(id: string): void {
  const removed = deleteConversation(id);
  if (!removed) return;
  if (askThread.conversationId === id) {
    // The thread is cleared under the drawer, which stays open for the next row.
    newChat();
    askThread.drawerOpen = true;
  }
  showInfo('Conversation deleted.', { label: 'Undo', run: () => restoreConversation(removed) });
}

function settleStanding(person: string): void {
  const standing = askThread.standing;
  if (!standing) return;
  askThread.standing = null;
  if (standing.userId === person) return;
  askThread.turns = askThread.turns.filter((t) => !standing.tickets.includes(t.ticket));
  if (askThread.settling !== null && standing.tickets.includes(askThread.settling)) askThread.settling = null;
  if (askThread.turns.length === 0) askThread.conversationId = null;
}

/** The view opens for `holder` (the current user id, or null). */
export function openThreadFor(holder: string | null): void {
  if (askThread.generation !== askHistory.generation || (askThread.holder !== null && askThread.holder !== holder)) {
    leaveThread();
  }
  askThread.holder = holder;
  askThread.askedIn = lastAskedLanguage();
  if (holder !== null) settleStanding(holder);
  askThread.announced = '';
}

/** Told by the account store on every status read. */
export function threadHandsChanged(next: string | null): void {
  const before = askThread.holder;
  if (before === null) {
    askThread.holder = next;
    if (next !== null) settleStanding(next);
    return;
  }
  if (before === next) return;
  const settling = askThread.settling;
  const stand = next === null ? askThread.turns.filter((t) => isWaiting(t) || t.ticket === settling) : [];
  const conversationId = askThread.conversationId;
  leaveThread();
  if (stand.length > 0) {
    for (const t of stand) if (isWaiting(t)) t.partial = '';
    askThread.turns = stand;
    askThread.conversationId = conversationId;
    askThread.settling = stand.some((t) => t.ticket === settling) ? settling : null;
    askThread.standing = { userId: before, tickets: stand.map((t) => t.ticket) };
  }
  askThread.holder = next;
}

/** The history was cleared (the privacy page, the notebook emptied). */
export function historyCleared(): void {
  clearHistory();
  newChat();
}

export function openSeeAll(link: SeeAllDto): void {
  askThread.topicList = link;
}

export function closeSeeAll(): void {
  askThread.topicList = null;
}

installAccountHooks({ askThreadHolder: threadHandsChanged, clearAskHistory: historyCleared });

/** For tests: a launch's blank thread. */
export function resetAskThreadForTests(): void {
  Object.assign(askThread, fresh());
  restoredTickets = 0;
}

/** Whether a draft reads as a typed command (it is then read whole, past the length line). */
export function isTypedCommand(question: string): Promise<boolean> {
  return invoke('ask_is_typed_command', { question });
}
