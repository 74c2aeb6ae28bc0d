// The pill's lines, and the window follower that puts this application's own dictated words in.
import { describe, expect, it } from 'vitest';
import {
  keyWayLine, outcomeOf, ownAppMissed, startRefusalOf, workingLine, type StateEvent,
} from '../../src/lib/dictation/dictationWords';
import { createOwnAppFollower, takesWords } from '../../src/lib/dictation/ownApp';

describe('outcomes', () => {
  const rows: [StateEvent['delivery'], string | null, string, number, boolean][] = [
    [{ kind: 'inserted' }, 'Done', 'done', 1500, false],
    [{ kind: 'pasted' }, 'Done', 'done', 1500, false],
    [{ kind: 'own_app' }, null, '', 0, false],
    [{ kind: 'copied' }, 'Copied, paste with Ctrl+V', 'notice', 6000, true],
    [{ kind: 'refused_secure' }, "Can't type here: this is a password field. Nothing was kept.", 'problem', 3000, true],
    [{ kind: 'failed', reason: 'nothing_to_deliver' }, "Didn't catch any words.", 'notice', 1500, false],
    [{ kind: 'failed', reason: 'mic_disconnected' }, 'Microphone disconnected — what you said is in Dictation history.', 'problem', 6000, true],
    [{ kind: 'failed', reason: 'mic_lost' }, 'Microphone disconnected before anything was heard. Nothing was kept.', 'problem', 6000, true],
    [{ kind: 'failed', reason: 'whatever' }, "Couldn't type it, so it's in Dictation history", 'problem', 3000, true],
    [{ kind: 'teleported' }, 'Finished. Check Dictation history for the words.', 'notice', 3000, true],
  ];
  it.each(rows)('done delivered %o', (delivery, line, tone, ms, read) => {
    const o = outcomeOf({ take: 1, state: 'done', delivery }, false);
    if (line === null) return expect(o).toBeNull();
    expect(o).toMatchObject({ line, tone, ms, read });
    expect(o?.offer).toBe(delivery?.kind === 'copied' ? 'accessibility' : undefined);
  });

  const failures: [string, string, 'start' | 'end', boolean, string][] = [
    ['micInUse', 'A voice note is recording.', 'start', false, 'A voice note is recording.'],
    ['micInUse', 'A voice note is recording.', 'end', false, "Couldn't finish that dictation. Try again."],
    ['noLocalModel', 'still downloading', 'start', false, "The speech model is still downloading. Try again when it's done."],
    ['noLocalModel', 'none', 'start', false, 'Dictation needs a speech model on this computer. Download one in Settings ▸ Voice & AI.'],
    ['stt', 'speech: whisper-large needs more free memory', 'end', false, 'whisper-large needs more free memory'],
    ['stt', 'model x is not installed', 'end', false, "The speech model isn't on this computer. Download it in Settings ▸ Voice & AI."],
    ['stt', 'decoder broke', 'end', false, "Couldn't transcribe that. Try again."],
    ['voiceDropped', 'short', 'end', true, 'That was too short to catch. Hold the key while you talk.'],
    ['voiceDropped', 'short', 'end', false, 'That was too short to catch — try again.'],
    ['voiceNoStorage', 'disk full', 'start', false, 'Not enough storage to record. Free up some space and try again.'],
    ['audio', 'no device', 'start', false, "Couldn't open the microphone. Check it's connected and try again."],
    ['audio', 'the microphone stopped', 'end', false, "The microphone stopped. Check it's connected and try again."],
    ['audio', 'other', 'end', false, "Couldn't finish that dictation. Try again."],
    ['cpuUnsupported', '', 'start', false, "Dictation can't run on this computer's processor."],
    ['weird', '', 'start', false, "Couldn't start dictation. Try again."],
  ];
  it.each(failures)('%s (%s) at the %s, held %s', (kind, message, at, held, line) => {
    const o = at === 'start' ? startRefusalOf({ kind, message }, held) : outcomeOf({ take: 1, state: 'error', kind, message }, held);
    expect(o).toMatchObject({ line, tone: 'problem', read: true });
  });

  it('working lines, the missed lines and the key ways', () => {
    expect(['stopping', 'transcribing', 'cleaning', 'delivering', 'warming'].map(workingLine)).toEqual([
      'Transcribing…', 'Transcribing…', 'Cleaning up…', 'Almost done…', 'Working…',
    ]);
    expect(ownAppMissed(true).line).toBe("Couldn't type it, so it's in Dictation history");
    expect(ownAppMissed(false).line).toBe("Couldn't save what you said to Dictation history, so it wasn't kept.");
    expect(keyWayLine('hold')).toBe('Hold it to talk, and let go to stop.');
    expect(keyWayLine('press')).toBe('Press it to start, and press it again to stop.');
  });
});

describe('own-application words', () => {
  function field(html: string): HTMLElement {
    document.body.innerHTML = html;
    return document.body.firstElementChild as HTMLElement;
  }

  it.each([
    ['<input type="text">', true],
    ['<input>', true],
    ['<input type="search">', true],
    ['<input type="password">', false],
    ['<input type="number">', false],
    ['<input type="text" readonly>', false],
    ['<textarea></textarea>', true],
    ['<textarea readonly></textarea>', false],
    ['<div contenteditable="true"></div>', true],
    ['<div></div>', false],
  ])('%s takes words: %s', (html, yes) => {
    expect(takesWords(field(html))).toBe(yes);
  });

  it('types only into the field that had the keyboard when the take listened, and says so', () => {
    const taken: number[] = [];
    let focus = true;
    let active: Element | null = null;
    const follow = createOwnAppFollower({ hasFocus: () => focus, active: () => active }, (t) => taken.push(t));
    document.body.innerHTML = '<input id="a" type="text"><input id="b" type="text"><input id="p" type="password">';
    const [a, b, p] = ['a', 'b', 'p'].map((id) => document.getElementById(id) as HTMLInputElement);
    const delivered = (take: number) => ({ take, state: 'done', delivery: { kind: 'own_app' }, text: 'hello', kept: true });

    active = a;
    follow({ take: 1, state: 'listening' });
    a.focus();
    follow(delivered(1));
    expect(a.value).toBe('hello');

    follow({ take: 2, state: 'listening' });
    active = b;
    follow(delivered(2));

    active = p;
    follow({ take: 3, state: 'listening' });
    follow(delivered(3));

    active = a;
    focus = false;
    follow({ take: 4, state: 'listening' });
    focus = true;
    follow(delivered(4));

    expect([a.value, b.value, p.value]).toEqual(['hello', '', '']);
    expect(taken).toEqual([1]);
  });
});
