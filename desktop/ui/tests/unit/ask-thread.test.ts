// The Ask thread, its questions out and its kept history over the in-memory
// transport: "ask_answer" is answered by hand with scripted records and
// "ask:delta" is emitted on cue, because the interleavings under test (a
// delta of another request, a sign-out while a question is out) cannot be
// had on cue from the real executable without a model.
import { beforeEach, describe, expect, it } from 'vitest';
import { setTransport } from '../../src/lib/bridge/client';
import { createFakeTransport, type FakeTransport } from '../../src/lib/bridge/fake';
import type { AnswerDto, AuthStatus } from '../../src/lib/bridge/records';
import {
  askHistory, clearHistory, conversation, deleteConversation, fileTurn, historyGroups, readHistoryText, recordTurn,
  resetAskHistoryForTests, restoreConversation, HISTORY_KEY,
} from '../../src/lib/stores/askHistory.svelte';
import { resetAskOutForTests } from '../../src/lib/stores/askOut';
import { resetAskSaveOffersForTests } from '../../src/lib/stores/askSaveOffer.svelte';
import {
  agreeAndAskAgain, askThread, cardFacts, newChat, openConversation, openThreadFor, passCard, resetAskThreadForTests, submit,
} from '../../src/lib/stores/askThread.svelte';
import { auth, resetAuthForTests } from '../../src/lib/stores/auth.svelte';
import { resetDataForTests } from '../../src/lib/stores/data.svelte';
import { resetSettingsForTests } from '../../src/lib/stores/settings.svelte';
import { cardBranch, emptyAnswer } from '../../src/lib/views/ask/answer';
import { statusOf } from './account-fixture';
import { entry } from './notebook-fake';

interface Pending { args: Record<string, unknown>; resolve: (a: AnswerDto) => void; reject: (e: unknown) => void }

let fake: FakeTransport;
let pending: Pending[];
let status: AuthStatus;

const settle = async () => {
  for (let i = 0; i < 5; i++) await new Promise((r) => setTimeout(r, 0));
};

async function ask(question: string): Promise<Pending> {
  const before = pending.length;
  expect(submit(question)).toBe(true);
  await settle();
  expect(pending.length).toBe(before + 1);
  return pending[pending.length - 1];
}

async function signIn(who: AuthStatus): Promise<void> {
  status = who;
  await auth.refresh();
}

beforeEach(() => {
  localStorage.clear();
  resetAskHistoryForTests();
  resetAskThreadForTests();
  resetAskOutForTests();
  resetAskSaveOffersForTests();
  resetDataForTests();
  resetAuthForTests();
  resetSettingsForTests();
  fake = createFakeTransport();
  setTransport(fake);
  pending = [];
  status = statusOf('signedOut');
  for (const name of ['ask_set_vocabulary', 'telemetry_record', 'telemetry_first_use', 'data_changed']) fake.on(name, () => null);
  fake.on('entries_page', () => []);
  fake.on('ask_question_language', () => 'en');
  fake.on('auth_status', () => status);
  fake.on('ask_answer', (args) => new Promise((resolve, reject) => pending.push({ args, resolve, reject })));
  openThreadFor(null);
});

describe('asking', () => {
  it('refuses a second question while one waits, while another chat can ask at once', async () => {
    await ask('first');
    expect(submit('second')).toBe(false);
    newChat();
    await ask('third');
    expect(pending.map((p) => p.args.question)).toEqual(['first', 'third']);
  });

  it('shows only this request\'s deltas, each replacing the text, until the answer supersedes them', async () => {
    const p = await ask('boiler?');
    const id = p.args.requestId as string;
    expect(id).toMatch(/^ask-\d+-\d+$/);
    fake.emit('ask:delta', { requestId: `${id}0`, text: 'not mine' });
    expect(askThread.turns[0].partial).toBe('');
    fake.emit('ask:delta', { requestId: id, text: 'The boi' });
    fake.emit('ask:delta', { requestId: id, text: 'The boiler was' });
    expect(askThread.turns[0].partial).toBe('The boiler was');
    p.resolve(emptyAnswer({ text: 'The boiler was serviced.' }));
    await settle();
    expect([askThread.turns[0].partial, askThread.turns[0].answer?.text]).toEqual(['', 'The boiler was serviced.']);
    expect(fake.listenerCount('ask:delta')).toBe(0);
  });

  it('sends the real exchanges before it, and the sources of the last one', async () => {
    const first = await ask('one');
    first.resolve(emptyAnswer({ text: 'Answer one', sources: [entry({ id: 'S1' }), entry({ id: 'S2' })] }));
    await settle();
    const busy = await ask('two');
    busy.resolve(emptyAnswer({ text: 'x', notice: 'modelUnavailable', upstreamBusy: { retryAfterSeconds: null } }));
    await settle();
    const third = await ask('three');
    expect(third.args.history).toEqual([{ role: 'user', content: 'one' }, { role: 'assistant', content: 'Answer one' }]);
    expect(third.args.previousCited).toEqual(['S1', 'S2']);
  });

  it('files the answer of a question left out by a new chat under its old conversation', async () => {
    const first = await ask('one');
    first.resolve(emptyAnswer({ text: 'Answer one' }));
    await settle();
    const id = askThread.conversationId!;
    const second = await ask('two');
    newChat();
    second.resolve(emptyAnswer({ text: 'Answer two' }));
    await settle();
    expect(askThread.turns).toEqual([]);
    expect(conversation(id)?.turns.map((t) => t.answer)).toEqual(['Answer one', 'Answer two']);
  });

  it('removes a turn the native side ended, and shows any other failure as unfinished or offline', async () => {
    const ended = await ask('gone');
    ended.reject({ kind: 'askEnded', message: 'wiped' });
    await settle();
    expect(askThread.turns).toEqual([]);
    const broken = await ask('broken');
    broken.reject({ kind: 'storage', message: 'disk' });
    await settle();
    const offline = await ask('offline');
    offline.reject({ kind: 'offline', message: 'no network' });
    await settle();
    expect(askThread.turns.map((t) => t.error)).toEqual(['unfinished', 'offline']);
    expect(conversation(askThread.conversationId)?.turns.map((t) => t.outcome)).toEqual(['unfinished', 'offline']);
  });
});

describe('consent on a turn', () => {
  it('"Agree & continue" answers the same turn again with the agreement and the account', async () => {
    await signIn(statusOf('signedIn'));
    const before = await ask('earlier');
    before.resolve(emptyAnswer({ text: 'Earlier answer' }));
    await settle();
    const stub = await ask('boiler?');
    expect(stub.args.cloudAllowed).toBe(false);
    stub.resolve(emptyAnswer({ needsConsent: true, possiblyRelated: [entry()] }));
    await settle();
    const ticket = askThread.turns[1].ticket;
    passCard(ticket);
    expect(askThread.turns[1].cardPassed).toBe(true);
    agreeAndAskAgain(ticket);
    await settle();
    const again = pending[pending.length - 1];
    expect(again.args).toMatchObject({
      question: 'boiler?', cloudAllowed: true, consentAccount: 'digest-1',
      history: [{ role: 'user', content: 'earlier' }, { role: 'assistant', content: 'Earlier answer' }],
    });
    expect([askThread.turns.length, askThread.turns[1].answer, askThread.turns[1].cardPassed]).toEqual([2, null, false]);
    again.resolve(emptyAnswer({ text: 'Serviced in May.' }));
    await settle();
    expect(askThread.turns[1].answer?.text).toBe('Serviced in May.');
  });
});

describe('a change of hands', () => {
  const other = statusOf('signedIn', { userId: 'user-2', accountDigest: 'digest-2' });
  for (const [who, stays] of [[statusOf('signedIn'), true], [other, false]] as const)
    it(`a question out over a sign-out ${stays ? 'stays for the same person' : 'goes for another'}`, async () => {
      await signIn(statusOf('signedIn'));
      const p = await ask('boiler?');
      fake.emit('ask:delta', { requestId: p.args.requestId, text: 'partly' });
      await signIn(statusOf('signedOut'));
      expect(askThread.turns.map((t) => [t.question, t.partial])).toEqual([['boiler?', '']]);
      await signIn(who);
      openThreadFor(who.userId);
      expect(askThread.turns.map((t) => t.question)).toEqual(stays ? ['boiler?'] : []);
    });
});

describe('a sign-in request from a signed-in asker', () => {
  for (const [after, card, live] of [
    ['signedIn', 'pastSignIn', 'No answer'], ['signedOut', 'signIn', null],
  ] as const)
    it(`settles on the account read after it: ${after} reads as ${card}`, async () => {
      await signIn(statusOf('signedIn'));
      const p = await ask('boiler?');
      status = statusOf(after);
      p.resolve(emptyAnswer({ needsAuth: true, text: 'You are signed out.', counts: null }));
      await settle();
      const turn = askThread.turns[0];
      expect(askThread.settling).toBeNull();
      expect(turn.answer && cardBranch(turn.answer, cardFacts(turn))).toBe(card);
      // A sign-out leaves the thread, so only a past sign-in card speaks again.
      if (live !== null) expect(askThread.announced).toBe(live);
    });
});

describe('reopening a conversation', () => {
  it('shows the kept turns at once, then the cited notes that still exist', async () => {
    const id = recordTurn(null, { question: 'boiler?', answer: 'Serviced.', citedEntryIds: ['A', 'GONE'] });
    recordTurn(id, { question: 'again?', answer: '', citedEntryIds: [], outcome: 'mystery' });
    fake.on('entry_show', ({ id: e }) => (e === 'A' ? entry({ id: 'A' }) : null));
    const opened = openConversation(id);
    expect(askThread.turns.map((t) => [t.answer?.text ?? null, t.outcome])).toEqual([['Serviced.', null], [null, 'unanswered']]);
    await opened;
    expect(askThread.turns[0].answer?.sources.map((e) => e.id)).toEqual(['A']);
  });

  it('brings back a question the conversation still has out, and draws its answer there', async () => {
    const first = await ask('one');
    first.resolve(emptyAnswer({ text: 'Answer one' }));
    await settle();
    const id = askThread.conversationId!;
    const second = await ask('two');
    fake.emit('ask:delta', { requestId: second.args.requestId, text: 'so far' });
    newChat();
    fake.on('entry_show', () => null);
    await openConversation(id);
    expect(askThread.turns.map((t) => [t.question, t.partial])).toEqual([['one', ''], ['two', 'so far']]);
    second.resolve(emptyAnswer({ text: 'Answer two' }));
    await settle();
    expect(askThread.turns[1].answer?.text).toBe('Answer two');
    expect(conversation(id)?.turns.length).toBe(2);
  });
});

describe('the kept history', () => {
  const turn = (question: string) => ({ question, answer: 'a', citedEntryIds: [] });

  it('keeps the newest 50 conversations and titles them from the first question', () => {
    for (let i = 0; i < 51; i++) recordTurn(null, turn(`q${i}`), new Date(Date.UTC(2026, 0, 1, 0, i)));
    expect(askHistory.list.length).toBe(50);
    expect(askHistory.list[0].title).toBe('q50');
    expect(askHistory.list.some((c) => c.title === 'q0')).toBe(false);
    const long = `${'a'.repeat(60)}  \n ${'b'.repeat(39)}`;
    const id = recordTurn(null, turn(long));
    const title = conversation(id)!.title;
    expect([title.length, title.endsWith('…'), title.includes('  ')]).toEqual([80, true, false]);
    expect(title.slice(0, -1).length).toBe(79);
  });

  it('drops malformed records and sorts by last activity', () => {
    const good = (id: string, at: string) => ({ id, title: id, createdAt: at, updatedAt: at, turns: [turn('q')] });
    const text = JSON.stringify([
      good('old', '2026-01-01T00:00:00.000Z'), { ...good('badTurn', 'x'), turns: [{ question: 'q', answer: 1, citedEntryIds: [] }] },
      { ...good('noTurns', 'x'), turns: null }, good('new', '2026-02-01T00:00:00.000Z'), { ...good('ids', 'x'), turns: [{ ...turn('q'), citedEntryIds: [3] }] },
    ]);
    expect(readHistoryText(text).map((c) => c.id)).toEqual(['new', 'old']);
    expect(readHistoryText('{nope')).toEqual([]);
    expect(readHistoryText('{"a":1}')).toEqual([]);
  });

  it('files off-screen answers unless their conversation was deleted, and Undo restores exactly', () => {
    const id = recordTurn(null, turn('one'));
    const removed = deleteConversation(id)!;
    expect(fileTurn(id, turn('late'))).toBeNull();
    expect(askHistory.list).toEqual([]);
    restoreConversation(removed);
    expect(fileTurn(id, turn('late'))).toBe(id);
    expect(conversation(id)!.turns.map((t) => t.question)).toEqual(['one', 'late']);
    expect(JSON.parse(localStorage.getItem(HISTORY_KEY)!)[0].id).toBe(id);
  });

  it('a clear bumps the generation, so an answer asked before it writes nothing after', async () => {
    const p = await ask('before');
    const generation = askHistory.generation;
    clearHistory();
    expect(askHistory.generation).toBe(generation + 1);
    p.resolve(emptyAnswer({ text: 'late' }));
    await settle();
    expect(askHistory.list).toEqual([]);
  });

  it('groups by the local day of last activity', () => {
    const now = new Date(2026, 5, 20, 9, 0);
    const at = (days: number) => new Date(2026, 5, 20 - days, 23, 0);
    for (const d of [31, 30, 8, 7, 2, 1, 0]) recordTurn(null, turn(`d${d}`), at(d));
    expect(historyGroups(now).map((g) => [g.label, g.conversations.map((c) => c.title)])).toEqual([
      ['Today', ['d0']], ['Yesterday', ['d1']], ['Previous 7 days', ['d2', 'd7']], ['Previous 30 days', ['d8', 'd30']], ['Older', ['d31']],
    ]);
  });
});
