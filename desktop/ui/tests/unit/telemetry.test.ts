import { afterEach, describe, expect, it } from 'vitest';
import { setTransport } from '../../src/lib/bridge/client';
import { createFakeTransport } from '../../src/lib/bridge/fake';
import {
  askCoverageCorpus, askCoveragePool, askFollowupDepth, askLatencyFirstWord, askLatencyTotal, askQuestionLen,
  browseLatency, browseRefinements, browseTap, captureSource, readallCredits, readallLatency, readallNotes, record,
} from '../../src/lib/telemetry';

afterEach(() => setTransport(createFakeTransport()));

describe('cell builders land on the band below each edge', () => {
  it.each([
    ['a question of 3 words', askQuestionLen('what is  due'), 'w1_3'],
    ['a question of 4 words', askQuestionLen(' what is due today '), 'w4_8'],
    ['a question of 9 words', askQuestionLen('one two three four five six seven eight nine'), 'w9_plus'],
    ['a read-all of 7.9 s', readallLatency(7.9), 'lt8s'],
    ['a read-all of 8 s', readallLatency(8), '8_15s'],
    ['a read-all of 15 s', readallLatency(15), 'gt15s'],
    ['coverage 0', askCoverageCorpus('searched', 0), 'searched_0'],
    ['coverage 40', askCoveragePool('matches', 40), 'matches_11_40'],
    ['coverage 41', askCoveragePool('matches', 41), 'matches_41_100'],
    ['coverage 2001', askCoverageCorpus('topic_recap', 2001), 'topic_recap_gt2000'],
    ['browse latency 50 ms', browseLatency(50), '50_150'],
    ['the first result tapped', browseTap(0), '1'],
    ['the fifth result tapped', browseTap(4), '2_5'],
    ['the sixth result tapped', browseTap(5), '6_plus'],
    ['no result tapped', browseTap(null), 'none'],
    ['no refinement', browseRefinements(0), 'r0'],
    ['a follow-up of 2 messages', askFollowupDepth(2), 't2_3'],
    ['first word at 4 s', askLatencyFirstWord(4000), 'gt4000'],
    ['an answer in 0.99 s', askLatencyTotal(0.99), 'lt1s'],
    ['one model call', readallCredits(1), 'c1'],
    ['100 notes', readallNotes(100), 'n1_100'],
    ['101 notes', readallNotes(101), 'n101_300'],
  ])('%s', (_what, cell, bucket) => expect(cell.bucket).toBe(bucket));

  it('names the capture source by where it came from', () => {
    expect(captureSource(true, true).bucket).toBe('shortcut');
    expect(captureSource(false, true).bucket).toBe('voice');
    expect(captureSource(false, false).bucket).toBe('typed');
  });
});

describe('recording', () => {
  it('sends the pair and swallows a refusal', async () => {
    const fake = createFakeTransport();
    setTransport(fake);
    fake.fail('telemetry_record', { kind: 'storage', message: 'x' });
    expect(() => record(askQuestionLen('a b'))).not.toThrow();
    await new Promise((r) => setTimeout(r, 0));
    expect(fake.calls).toEqual([{ name: 'telemetry_record', args: { metric: 'ask_question_len', bucket: 'w1_3' } }]);
  });
});
