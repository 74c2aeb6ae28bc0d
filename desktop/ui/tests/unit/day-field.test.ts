import { describe, expect, it } from 'vitest';
import { atDay, readDay, showDay, stepDay, type DateOrder } from '../../src/lib/overlays/dayField';

const ORDERS: DateOrder[] = ['dmy', 'mdy', 'ymd'];

describe('the typed day field', () => {
  it('shows the day in the order of the setting', () => {
    const day = new Date(2026, 2, 2, 15, 30);
    expect(ORDERS.map((o) => showDay(day, o))).toEqual(['02/03/2026', '03/02/2026', '2026/03/02']);
  });

  it('reads a four-digit first part as year, month, day in every order, full-width digits too', () => {
    for (const order of ORDERS)
      for (const text of ['２０２６/０３/０２', '2026-3-2', ' 2026.03.02 ']) expect(readDay(text, order), `${order} ${text}`).toEqual({ year: 2026, month: 3, day: 2 });
  });

  it('reads the setting\'s order and refuses what is no day', () => {
    const cases: [string, DateOrder, [number, number, number] | null][] = [
      ['02/03/2026', 'dmy', [2026, 3, 2]],
      ['03/02/2026', 'mdy', [2026, 3, 2]],
      ['31/02/2026', 'dmy', null],
      ['29/02/2024', 'dmy', [2024, 2, 29]],
      ['29/02/2025', 'dmy', null],
      ['02/03/26', 'dmy', null],
      ['002/03/2026', 'dmy', null],
      ['02/03/2026/1', 'dmy', null],
      ['02/03/9999', 'dmy', null],
      ['02/03/0999', 'dmy', null],
      ['13/13/2026', 'mdy', null],
      ['', 'dmy', null],
    ];
    for (const [text, order, want] of cases)
      expect(readDay(text, order), `${order} ${text}`).toEqual(want && { year: want[0], month: want[1], day: want[2] });
  });

  it('keeps the note\'s time on the new day, local noon without one, and steps within the years', () => {
    const at = atDay({ year: 2026, month: 3, day: 2 }, new Date(2020, 0, 1, 9, 45));
    expect([at.getDate(), at.getHours(), at.getMinutes()]).toEqual([2, 9, 45]);
    expect(atDay({ year: 2026, month: 3, day: 2 }, null).getHours()).toBe(12);
    expect(stepDay(new Date(2026, 1, 28), 1).getDate()).toBe(1);
    const last = new Date(9998, 11, 31, 12);
    expect(stepDay(last, 1)).toBe(last);
  });
});
