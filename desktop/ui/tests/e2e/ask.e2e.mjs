// The Ask view in the page against the Node fake host: "ask_answer" is
// answered with scripted records and "ask:delta" is emitted on cue, because
// streamed and model-written answers need a model the test host does not
// have, and the order of deltas against the answer must be set by the test;
// a spoken question's take is scripted too, so its words are known.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { launch } from './browser.mjs';
import { startFakeHost } from './fake-host.mjs';
import { eventually, POLL_TIMEOUT_MS } from './poll.mjs';
import EMPTY_ANSWER from '../../src/lib/views/ask/emptyAnswer.json' with { type: 'json' };

const ENTRY = {
  id: 'E1', kind: 'note', text: '**Boiler** serviced by <i>Sam</i>', categoryId: null, dueDate: null, hasTime: false, done: false,
  completedAt: null, alarmEnabled: false, alarmDate: null, isPinned: false, isLocked: false,
  createdAt: '2026-05-02T10:00:00.000Z', updatedAt: '2026-05-02T10:00:00.000Z', embedding: [], embeddingModelVersion: '',
  sourceRecordingId: null,
};

const answer = (over = {}) => ({ ...structuredClone(EMPTY_ANSWER), ...over });

let browser;
let fake;
let asked;
before(async () => {
  browser = await launch();
  fake = await startFakeHost();
});
after(async () => {
  await browser?.close();
  await fake?.close();
});

function script(status = { state: 'signedOut', userId: null, supported: true, accountDigest: null }) {
  asked = [];
  fake.answers.set('auth_status', { ok: status });
  fake.answers.set('ask_question_language', { ok: 'en' });
  fake.answers.set('ask_is_typed_command', { ok: false });
  fake.answers.set('entry_show', { ok: ENTRY });
  fake.answers.set('categories_list', { ok: [] });
  fake.answers.set('ask_answer', (args) => new Promise((resolve) => asked.push({ args, resolve })));
}

async function openAsk(settings = null) {
  const page = await browser.newPage({ viewport: { width: 1100, height: 900 } });
  if (settings) await page.context().addInitScript((doc) => localStorage.setItem('quorvane.settings.v1', doc), JSON.stringify(settings));
  await page.goto(fake.pageUrl('main'));
  await page.waitForSelector('html[data-started="true"]', { timeout: POLL_TIMEOUT_MS });
  await page.click('[data-testid="nav-ask"]');
  await page.waitForSelector('[data-testid="ask-hero"]');
  return page;
}

async function nextQuestion() {
  await eventually(() => asked.length > 0, { what: 'a question asked' });
  return asked.shift();
}

async function askTyped(page, question) {
  await page.fill('[data-testid="ask-input"]', question);
  await page.press('[data-testid="ask-input"]', 'Enter');
  return nextQuestion();
}

describe('the Ask view over scripted answers', () => {
  test('streams a question\'s own deltas, keeps them over a trip away, then lands the answer as text', async () => {
    script();
    const page = await openAsk();
    const chips = await page.$$eval('[data-testid="starter-chip"]', (b) => b.map((x) => x.textContent));
    assert.deepEqual(chips, ["What's on my plate today?", "What's still open?", 'Summarize my week', "What's overdue?"]);
    const q = await askTyped(page, 'When was the boiler serviced?');
    assert.equal(await page.inputValue('[data-testid="ask-input"]'), '');
    await page.waitForSelector('[data-testid="ask-searching"]');
    fake.emit(null, 'ask:delta', { requestId: 'another', text: 'not this one' });
    fake.emit(null, 'ask:delta', { requestId: q.args.requestId, text: 'The boiler' });
    await page.waitForSelector('[data-testid="ask-streaming"]');
    await page.click('[data-testid="nav-timeline"]');
    await page.click('[data-testid="nav-ask"]');
    assert.equal(await page.textContent('[data-testid="ask-streaming"]'), 'The boiler');
    // Asking while it streams does nothing, and the typed text stays.
    await page.fill('[data-testid="ask-input"]', 'a second question');
    await page.press('[data-testid="ask-input"]', 'Enter');
    assert.equal(await page.inputValue('[data-testid="ask-input"]'), 'a second question');
    q.resolve({
      ok: answer({
        text: 'The <b>boiler</b> was serviced in May 😀 by Sam.', sources: [ENTRY],
        unverifiedSpans: [{ start: 40, end: 46 }],
        evidence: [{ index: 1, quote: 'Boiler serviced', fact: 'serviced', entryId: 'E1' }, { index: 2, quote: 'no note', fact: 'x', entryId: null }],
        coverage: { kind: 'searched', searched: 12, relevant: 1, shown: 1, cut: false, line: 'Searched 12 notes', seeAll: null },
      }),
    });
    await page.waitForSelector('[data-testid="answer-card"][data-branch="prose"]');
    assert.equal(await page.textContent('[data-testid="answer-prose"]'), 'The <b>boiler</b> was serviced in May 😀 by Sam.');
    assert.equal(await page.$$eval('[data-testid="answer-prose"] b', (b) => b.length), 0);
    assert.equal(await page.textContent('[data-testid="answer-prose"] .unverified'), 'by Sam');
    assert.deepEqual(await page.$$eval('[data-testid="excerpts"] .excerpt', (x) => x.map((e) => e.tagName)), ['BUTTON', 'P']);
    assert.equal(await page.textContent('[data-testid="ask-live"]'), 'The <b>boiler</b> was serviced in May 😀 by Sam.\n“Boiler serviced”\n“no note”\nSearched 12 notes');
    assert.equal((await page.textContent('[data-testid="source-cards"] h4')).trim(), 'From 1 note');
    assert.equal(await page.textContent('[data-testid="source-cards"] [data-testid="card-body"]'), '**Boiler** serviced by <i>Sam</i>'.replace(/\*\*/g, ''));
    assert.equal(await page.$$eval('[data-testid="source-cards"] [data-testid="card-body"] i', (x) => x.length), 0);
    await page.close();
  });

  test('a consent stub shows the card; Agree asks the same turn again; with written answers off it gives way', async () => {
    script();
    const page = await openAsk();
    const stub = await askTyped(page, 'What did Sam say?');
    assert.equal(stub.args.cloudAllowed, false);
    stub.resolve({ ok: answer({ needsConsent: true, possiblyRelated: [ENTRY] }) });
    await page.waitForSelector('[data-testid="ai-consent-card"]');
    assert.equal((await page.textContent('[data-testid="source-cards"] h4')).trim(), 'From your notes');
    await page.click('[data-testid="consent-agree"]');
    const again = await nextQuestion();
    assert.deepEqual([again.args.question, again.args.cloudAllowed], ['What did Sam say?', true]);
    assert.equal(await page.$$eval('[data-testid="ask-turn"]', (t) => t.length), 1);
    again.resolve({ ok: answer({ needsConsent: true }) });
    await page.waitForSelector('[data-testid="answer-card"][data-branch="consent"]');
    await page.click('[data-testid="consent-not-now"]');
    await page.waitForSelector('[data-testid="ai-consent-card"]', { state: 'detached' });
    await page.close();

    // Written answers switched off in Privacy: the card gives way to the line.
    const off = await openAsk({ onboardingDone: true, aiConsent: { accounts: {}, unattached: { askOff: true }, last: null, migrated: true } });
    const q = await askTyped(off, 'What did Sam say?');
    q.resolve({ ok: answer({ needsConsent: true }) });
    await off.waitForSelector('[data-testid="written-answers-off"]');
    assert.equal(await off.textContent('[data-testid="written-answers-off"]'), 'Written answers are off, so Ask shows the notes it found instead.');
    assert.equal(await off.$$eval('[data-testid="ai-consent-card"]', (c) => c.length), 0);
    assert.equal(await off.textContent('[data-testid="ask-live"]'), 'Written answers are off, so Ask shows the notes it found instead.');
    await off.close();
  });

  test('the card\'s branches from scripted records', async () => {
    script();
    const page = await openAsk();
    const cases = [
      [answer({ upstreamBusy: { retryAfterSeconds: null }, notice: 'modelUnavailable', text: 'hidden' }), 'busy', 'Busy right nowAsk is busy right now — try again shortly.'],
      [answer({ isRefusal: true, refusalKind: 'notFound', coverage: { kind: 'emptyNotebook', searched: 0, relevant: 0, shown: 0, cut: false, line: '', seeAll: null } }), 'firstRun',
        "No notes yetAsk reads only what you've captured. Write your first note and it'll have something to read."],
      [answer({ isRefusal: true, refusalKind: 'notFound', noQuickAnswer: true, text: 'No single answer.',
        coverage: { kind: 'matches', searched: 9, relevant: 9, shown: 0, cut: true, line: '9 notes match', seeAll: { total: 9, label: 'See all 9 notes', scope: { terms: 'sam', language: 'en', railQuery: null, modelVersion: 'm', categoryId: null } } } }),
        'refusal', 'No quick answerNo single answer.'],
      [answer({ text: 'You have 1204 notes.', stats: { kind: 'notebookTotal', notes: 1204 } }), 'stats', '1,204You have 1204 notes.'],
    ];
    for (const [record, branch, body] of cases) {
      const q = await askTyped(page, `case ${branch}`);
      q.resolve({ ok: record });
      await page.waitForSelector(`[data-testid="answer-card"][data-branch="${branch}"]`);
      const text = await page.$$eval('[data-testid="answer-body"]', (b) => b[b.length - 1].textContent.replace(/\s+/g, ' ').replace(/> </g, '><'));
      assert.equal(text.replace(/\s/g, ''), body.replace(/\s/g, ''));
    }
    fake.answers.set('browse_topic', (args) => ({
      ok: { outcome: 'found', total: 1, ids: ['E1'], firstPage: [{ entry: ENTRY, snippet: { text: `${args.scope.terms} serviced`, ranges: [] } }] },
    }));
    await page.click('[data-testid="see-all"]');
    await page.waitForSelector('[data-testid="ask-see-all"] [data-testid="card-snippet"]');
    assert.equal(await page.textContent('[data-testid="topic-terms"]'), 'sam');
    assert.equal(await page.evaluate(() => document.querySelector('[data-testid="view-ask"] .main').inert), true);
    await page.keyboard.press('Escape');
    await page.waitForSelector('[data-testid="ask-see-all"]', { state: 'detached' });
    assert.equal(await page.evaluate(() => document.activeElement?.dataset.testid), 'see-all');
    const calls = fake.calls.filter((c) => c.name === 'telemetry_record' && c.args.metric === 'ask_see_all_tap');
    assert.equal(calls.length, 1);
    await page.close();
  });

  test('the service\'s mark is on an answer its model wrote, never on one read from the notebook here', async () => {
    script();
    const page = await openAsk();
    const cases = [
      ['written by the service', answer({ text: 'The boiler was serviced in May.', byService: true }), 1],
      ['read here', answer({ text: 'Today is Monday, 4 May.', route: 'dateToday' }), 0],
      ['a list read here', answer({ isList: true, list: [ENTRY], listLead: 'One note:', route: 'openItems' }), 0],
    ];
    for (const [what, record, marks] of cases) {
      const q = await askTyped(page, what);
      q.resolve({ ok: record });
      await page.waitForSelector(`[data-testid="ask-turn"]:last-child [data-testid="answer-card"]`);
      assert.equal(await page.locator('[data-testid="ask-turn"]:last-child [data-testid="answer-mark"]').count(), marks, what);
    }
    await page.close();
  });

  test('a failure shows "Couldn\'t answer that" with Ask again; a new chat files the answer still out', async () => {
    script();
    const page = await openAsk();
    const q = await askTyped(page, 'first question');
    q.resolve({ ok: null, error: { kind: 'storage', message: 'disk' } });
    await page.waitForSelector('[data-testid="ask-failure"]');
    assert.match(await page.textContent('[data-testid="ask-failure"]'), /Couldn't answer that\s*Something went wrong answering that\.\s*Ask again/);
    await page.click('[data-testid="ask-failure"] button');
    const again = await nextQuestion();
    await page.waitForSelector('[data-testid="ask-no-answer"]');
    again.resolve({ ok: answer({ text: 'Answered now.' }) });
    await page.waitForSelector('[data-testid="answer-prose"]');
    const out = await askTyped(page, 'left out');
    await page.click('[data-testid="ask-history-button"]');
    await page.click('[data-testid="ask-new-chat"]');
    await page.waitForSelector('[data-testid="ask-hero"]');
    out.resolve({ ok: answer({ text: 'Filed away.' }) });
    await page.click('[data-testid="ask-history-button"]');
    await page.waitForSelector('[data-testid="ask-history-row"]');
    await page.click('[data-testid="ask-history-row"]');
    await page.waitForFunction(() => document.querySelectorAll('[data-testid="ask-turn"]').length === 3);
    assert.equal(await page.$$eval('[data-testid="answer-prose"]', (p) => p.map((x) => x.textContent).join('|')), 'Answered now.|Filed away.');
    // Deleting the chat on screen clears it; Undo puts it back in the drawer.
    await page.click('[data-testid="ask-history-button"]');
    assert.equal(await page.getAttribute('[data-testid="ask-history-row"]', 'aria-current'), 'true');
    assert.equal(await page.getAttribute('[data-testid="ask-history-delete"]', 'aria-label'), 'Delete “first question”');
    await page.click('[data-testid="ask-history-delete"]');
    await page.waitForSelector('[data-testid="ask-hero"]');
    await page.waitForSelector('text=No conversations yet. Questions you ask are kept here, on this device only.');
    assert.equal(await page.textContent('[data-testid="toast"]'), 'Conversation deleted.');
    await page.click('[data-testid="toast-item"] button:has-text("Undo")');
    await page.waitForSelector('[data-testid="ask-history-row"]');
    await page.keyboard.press('Escape');
    await page.waitForSelector('[data-testid="ask-history"]', { state: 'detached' });
    await page.close();
  });

  test('Speak by keyboard toggles a take whose words go into the middle of the question with spaces only where needed', async () => {
    script();
    fake.answers.set('voice_start', { ok: { device: 'mic', sampleRate: 16000, channels: 1, route: 'device', take: 1 } });
    fake.answers.set('voice_stop', () => ({ ok: { id: fake.calls.findLast((c) => c.name === 'voice_start').args.id, seconds: 2, samples: 32000, capped: false } }));
    fake.answers.set('voice_transcribe', { ok: { text: 'Sam', language: 'en', model: 'm', substitution: null, notebookReset: false } });
    const from = fake.calls.length;
    const page = await openAsk();
    await page.fill('[data-testid="ask-input"]', 'call about the boiler');
    await page.evaluate(() => document.querySelector('[data-testid="ask-input"]').setSelectionRange(4, 4));
    await page.focus('[data-testid="ask-speak"]');
    await page.keyboard.press('Enter');
    await page.waitForSelector('[data-testid="ask-speak"][aria-label="Stop dictation"]');
    assert.equal(await page.textContent('[data-testid="dictation-status"]'), 'Recording. Press Speak again or release to stop; Esc cancels.');
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => document.querySelector('[data-testid="dictation-status"]')?.textContent === 'Added to your question.');
    assert.equal(await page.inputValue('[data-testid="ask-input"]'), 'call Sam about the boiler');
    const calls = fake.calls.slice(from);
    assert.ok(!calls.some((c) => c.name === 'ask_answer'), 'a transcript is never sent on its own');
    assert.equal(calls.find((c) => c.name === 'voice_start').args.source, null);
    await page.close();
  });

  test('the save pill writes the offer, its Undo takes focus, and Undo deletes the saved note and hands focus back', async () => {
    script();
    const rows = new Map();
    fake.answers.set('parse_capture', (args) => ({
      ok: { kind: 'reminder', categoryId: null, dueDate: '2026-12-17T09:00:00.000Z', hasTime: true, message: args.raw.replace(/^r /, ''),
        tokens: [], needsTimePrompt: false, strippedText: null },
    }));
    fake.answers.set('entry_upsert', (args) => (rows.set(args.entry.id, args.entry), { ok: null }));
    fake.answers.set('entry_get', (args) => ({ ok: rows.get(args.id) ?? null }));
    fake.answers.set('entry_delete', (args) => ({ ok: rows.delete(args.id) }));
    fake.answers.set('assistive_tech_running', { ok: true });
    const page = await openAsk();
    const q = await askTyped(page, 'remind me to call Sam tomorrow');
    q.resolve({ ok: answer({ text: 'That looks like a reminder.', route: 'typedCommand', saveAsReminder: { text: 'call Sam tomorrow', kind: 'reminder' } }) });
    await page.waitForSelector('[data-testid="save-pill"]');
    assert.equal(await page.getAttribute('[data-testid="save-pill"]', 'aria-label'), 'Save as reminder: call Sam tomorrow');
    await page.focus('[data-testid="save-pill"]');
    await page.keyboard.press('Enter');
    await page.waitForSelector('[data-testid="save-undo"]');
    assert.equal(await page.evaluate(() => document.activeElement?.dataset.testid), 'save-undo');
    await page.waitForFunction(() => document.querySelector('[data-testid="ask-live"]')?.textContent === 'Reminder saved');
    await eventually(() => rows.size > 0, { what: 'the saved row' });
    const [saved] = rows.values();
    assert.deepEqual([saved.kind, saved.text, saved.dueDate], ['reminder', 'call Sam tomorrow', '2026-12-17T09:00:00.000Z']);
    await page.keyboard.press('Enter');
    await page.waitForSelector('[data-testid="save-pill"]');
    assert.equal(rows.size, 0);
    assert.equal(await page.evaluate(() => document.activeElement?.id), 'ask-question');
    await page.close();
  });

  test('the basic-engine line waits for the pack\'s row, then shows with its action', async () => {
    script();
    let answerPacks;
    fake.answers.set('ask_pack_status', () => new Promise((resolve) => (answerPacks = resolve)));
    const page = await openAsk();
    await eventually(() => answerPacks, { what: 'the pack status asked for' });
    assert.equal(await page.$$eval('[data-testid="ask-offer"]', (o) => o.length), 0);
    const row = { pack: 'english', bundled: true, installed: false, active: true, reranks: false, embedderVersion: 'minilm',
      downloads: ['all-MiniLM-L6-v2.onnx'], packBytes: 0, downloadBytes: 0, problem: null };
    answerPacks({ ok: { active: 'english', chosen: null, packs: [row], reembed: { running: false, done: 0, total: 0 } } });
    await page.waitForSelector('[data-testid="ask-offer"][data-kind="notStarted"]');
    assert.equal(await page.textContent('[data-testid="ask-offer"] p'), 'Ask is using the basic search engine — download the search pack for the full one');
    await page.click('[data-testid="ask-offer"] button:has-text("Open")');
    await page.waitForSelector('[data-testid="ask-offer"]', { state: 'detached' });
    fake.answers.delete('ask_pack_status');
    await page.close();
  });
});
