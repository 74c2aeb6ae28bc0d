import { describe, expect, it } from 'vitest';
import { captureOptions } from '../../src/lib/overlays/captureOptions';
import { substituteParse } from '../../src/lib/overlays/substituteParser';

const CATEGORIES = [{ id: 'W', name: 'Work', shortcut: 'work', colorHex: '#112233' }, { id: 'I', name: 'Ideas', shortcut: 'idea', colorHex: '#445566' }];
const read = (raw: string, suppression = { type: false, category: false, date: false }) =>
  substituteParse(raw, captureOptions(suppression), CATEGORIES);
const words = (raw: string) => read(raw).tokens.map((t) => [t.role, raw.slice(t.range.start, t.range.end)]);

describe('the substitute parser of a plain browser', () => {
  it.each([
    ['remind me to call mom tomorrow 5pm', 'reminder', [['type', 'remind me'], ['datetime', 'tomorrow 5pm']]],
    ["don't forget the bins on friday", 'reminder', [['type', "don't forget"], ['datetime', 'on friday']]],
    ['todo work send the invoice fri 9am', 'todo', [['type', 'todo'], ['category', 'work'], ['datetime', 'fri 9am']]],
    ['idea an app that tracks flights', 'note', [['category', 'idea']]],
    ['task: water plants in 3 days', 'todo', [['type', 'task'], ['datetime', 'in 3 days']]],
    ['note to self buy milk tonight', 'note', [['type', 'note to self'], ['datetime', 'tonight']]],
    ['homework is done', 'note', []],
  ] as const)('%s', (raw, kind, tokens) => {
    expect(read(raw).kind).toBe(kind);
    expect(words(raw)).toEqual(tokens);
    expect(read(raw).dueDate).toBeNull();
  });

  it('a leading type shortcut is taken off the text; vetoes hold; a reminder without a date asks for a time', () => {
    expect(read('r call bob').strippedText).toBe('call bob');
    expect(read('r call bob').needsTimePrompt).toBe(true);
    const vetoed = read('todo work fri', { type: true, category: true, date: true });
    expect(vetoed).toMatchObject({ kind: 'note', categoryId: null, tokens: [], strippedText: null });
  });
});
