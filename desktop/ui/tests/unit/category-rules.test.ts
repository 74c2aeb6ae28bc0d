import { describe, expect, it } from 'vitest';
import type { ImportSummary } from '../../src/lib/bridge/records';
import { displayShortcut, normalisedShortcut, shortcutToSave, showsHeldNote } from '../../src/lib/categoryShortcut';
import { importLine } from '../../src/lib/views/settings/importLine';

const summary = (over: Partial<ImportSummary>): ImportSummary => ({
  entries: 0, categories: 0, removed: 0, skippedEntries: 0, skippedCategories: 0, failedEntries: 0, failedCategories: 0, ...over,
});

describe('importLine', () => {
  it.each([
    [{ entries: 2, skippedEntries: 1 }, 'Imported 2 notes and 0 categories. 1 note was already here.'],
    [{ entries: 6, skippedEntries: 3 }, 'Imported 6 notes and 0 categories. 3 notes were already here.'],
    [{ entries: 6, skippedEntries: 3, skippedCategories: 1 }, 'Imported 6 notes and 0 categories. 3 notes and 1 category were already here.'],
    [{ categories: 1, skippedCategories: 2 }, 'Imported 0 notes and 1 category. 2 categories were already here.'],
    [{ entries: 1, categories: 1 }, 'Imported 1 note and 1 category.'],
    [{ entries: 3, categories: 2, failedEntries: 1, removed: 4, skippedCategories: 2 },
      "Imported 3 notes and 2 categories. 4 removed. 2 categories were already here. 1 couldn't be added. Import the file again to try them."],
    [{ failedCategories: 2 }, "2 couldn't be added. Import the file again to try them."],
    [{ entries: 5, removed: 7 }, 'Imported 5 notes and 0 categories — 7 replaced.'],
    [{ skippedEntries: 4 }, 'Nothing new — everything in that file is already here.'],
    [{}, 'Nothing new — everything in that file is already here.'],
  ])('%o reads %j', (over, line) => expect(importLine(summary(over))).toBe(line));
});

describe('category shortcuts', () => {
  const plain = { shortcut: 'work' };
  const parked = { shortcut: '\uFFFDA\uFFFDWork', parkedShortcut: 'Work', heldByAnother: true };

  it('normalises and shows the real shortcut of a parked category', () => {
    expect(normalisedShortcut('  ErRand ')).toBe('errand');
    expect(displayShortcut(plain)).toBe('work');
    expect(displayShortcut(parked)).toBe('Work');
  });

  it.each([
    ['a free shortcut is saved as typed', null, 'errand', true, 'errand'],
    ['a taken one is refused for a new category', null, 'todo', false, null],
    ['its own shortcut, taken by itself, stays', plain, 'work', false, 'work'],
    ['a parked category saved unchanged stays parked', parked, 'work', false, parked.shortcut],
    ['a parked category gets its real shortcut back once free', parked, 'work', true, 'work'],
    ["another category's shortcut is refused", plain, 'home', false, null],
  ] as const)('%s', (_, existing, typed, free, saved) => expect(shortcutToSave(existing, typed, free)).toBe(saved));

  it('the held note shows only for a parked, held category still typed with its parked shortcut', () => {
    expect(showsHeldNote(parked, ' WORK ')).toBe(true);
    expect(showsHeldNote(parked, 'other')).toBe(false);
    expect(showsHeldNote({ ...parked, heldByAnother: false }, 'work')).toBe(false);
    expect(showsHeldNote(plain, 'work')).toBe(false);
    expect(showsHeldNote(null, 'work')).toBe(false);
  });
});
