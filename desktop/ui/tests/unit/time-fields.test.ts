// The due date and time fields in happy-dom.
import { flushSync, mount, unmount } from 'svelte';
import { afterEach, describe, expect, it } from 'vitest';
import TimeFields from '../../src/lib/overlays/TimeFields.svelte';

let mounted: Record<string, unknown> | null = null;
afterEach(() => {
  if (mounted) unmount(mounted);
  mounted = null;
  document.body.innerHTML = '';
});

function fields(chosen: Date, now: Date) {
  const picked: Date[] = [];
  let entered = 0;
  const target = document.createElement('div');
  const outside = document.createElement('button');
  document.body.append(target, outside);
  mounted = mount(TimeFields, { target, props: { chosen, now, onchoose: (d: Date) => picked.push(d), onenter: () => entered++ } });
  flushSync();
  const date = target.querySelector<HTMLInputElement>('[data-testid="due-date"]')!;
  const time = target.querySelector<HTMLInputElement>('[data-testid="due-time"]')!;
  const type = (input: HTMLInputElement, value: string) => {
    input.focus();
    input.value = value;
    input.dispatchEvent(new Event('input', { bubbles: true }));
    flushSync();
  };
  return { date, time, type, outside, picked, entered: () => entered };
}

describe('the due date and time fields', () => {
  const now = new Date(2026, 7, 11, 9, 41, 30);
  const chosen = new Date(2026, 7, 11, 17, 0);

  it('show the chosen instant with the soonest allowed bounds', () => {
    const f = fields(chosen, now);
    expect([f.date.value, f.time.value]).toEqual(['2026-08-11', '17:00']);
    expect([f.date.min, f.date.max, f.time.min]).toEqual(['2026-08-11', '9998-12-31', '09:42']);
  });

  it('an instant before now is marked and not chosen; a later one is chosen', () => {
    const f = fields(chosen, now);
    f.type(f.date, '2026-08-10');
    expect(f.date.getAttribute('aria-invalid')).toBe('true');
    expect(f.picked).toEqual([]);
    f.type(f.date, '2026-08-11');
    f.type(f.time, '18:15');
    expect(f.time.getAttribute('aria-invalid')).toBe('false');
    expect(f.picked).toEqual([new Date(2026, 7, 11, 17, 0), new Date(2026, 7, 11, 18, 15)]);
  });

  it('half-typed values stay while focus is inside; leaving the pair shows the chosen instant again', () => {
    const f = fields(chosen, now);
    f.type(f.date, '2001-01-01');
    expect(f.date.value).toBe('2001-01-01');
    f.outside.focus();
    f.date.dispatchEvent(new FocusEvent('focusout', { bubbles: true, relatedTarget: f.outside }));
    flushSync();
    expect([f.date.value, f.date.getAttribute('aria-invalid')]).toEqual(['2026-08-11', 'false']);
  });

  it('Enter in either field saves, but not the Enter of an input method', () => {
    const f = fields(chosen, now);
    f.time.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));
    f.date.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', isComposing: true, bubbles: true }));
    expect(f.entered()).toBe(1);
  });
});
