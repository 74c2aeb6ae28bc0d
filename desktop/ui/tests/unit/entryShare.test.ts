// Runs with TZ=America/New_York (see vite.config.ts).
import { afterEach, describe, expect, it } from 'vitest';
import { detailsLine, plainShare, richShare, writeShare } from '../../src/lib/entryShare';
import { resetClockLocaleForTests, setClockLocale } from '../../src/lib/format';

const work = { id: 'W', name: 'Work', shortcut: 'work', colorHex: '#00f' };
const at5 = { hour: 17, minute: 0 };
const now = new Date(2026, 7, 11, 9, 0);
const noonOf = (d: number) => new Date(2026, 7, d, 12).toISOString();

afterEach(() => resetClockLocaleForTests());

describe('the details line', () => {
  it.each([
    ['a plain note', { kind: 'note' as const, dueDate: null, hasTime: false }, undefined, '— Note'],
    ['a dated reminder in Work', { kind: 'reminder' as const, dueDate: noonOf(12), hasTime: false }, work, '— Reminder · #Work · Reminds Tomorrow, 5:00 PM'],
    ['a to-do with a day', { kind: 'todo' as const, dueDate: noonOf(14), hasTime: false }, undefined, '— To-do · Due Fri 14 Aug'],
    ['a note with a timed day', { kind: 'note' as const, dueDate: new Date(2026, 7, 11, 15, 30).toISOString(), hasTime: true }, work, '— Note · #Work · On Today, 3:30 PM'],
  ])('%s', (_name, entry, category, line) => {
    setClockLocale('en-US');
    expect(detailsLine({ ...entry, text: '' }, category, at5, now).replace(/\u202f/g, ' ')).toBe(line);
  });
});

describe('the two forms', () => {
  it('the body, an empty line and the details; the details alone for an empty body', () => {
    expect(plainShare('Call Sam\n- ', '— Note')).toBe('Call Sam\n\n— Note');
    expect(plainShare('  \n\n', '— Note')).toBe('— Note');
    expect(plainShare('Body only\n', null)).toBe('Body only');
  });

  it('the rich form draws task boxes, quotes and levels, and escapes the details line', () => {
    const html = richShare('- [ ] open\n    - [x] done\n> said\n<b>x</b>', '— Note · #<i>');
    expect(html).toBe(
      '<ul><li>☐ open</li><li style="margin-left:1em">☑ done</li></ul><blockquote>said</blockquote><p>&lt;b&gt;x&lt;/b&gt;</p>' +
        '<p style="color:#888;font-size:0.85em">— Note · #&lt;i&gt;</p>',
    );
  });
});

describe('writing to the clipboard', () => {
  it('falls back to plain text where rich content is refused, and answers false when neither lands', async () => {
    const taken: string[] = [];
    const refusesRich = { write: () => Promise.reject(new Error('no')), writeText: async (s: string) => void taken.push(s) };
    expect(await writeShare('plain', '<p>rich</p>', refusesRich)).toBe(true);
    expect(taken).toEqual(['plain']);
    const refusesAll = { write: () => Promise.reject(new Error('no')), writeText: () => Promise.reject(new Error('no')) };
    expect(await writeShare('plain', '<p>rich</p>', refusesAll)).toBe(false);
  });
});
