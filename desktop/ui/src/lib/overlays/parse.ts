// The page's reading of a typed line: one parse through the native entry
// parser, the vetoes applied again on this side, and the pure steps every
// surface that shows or saves a reading shares (tinted segments, pills, the
// due an entry saves with, the captured note).
import { bridge } from '../bridge/client';
import type { EntryKind, Iso, ParsedToken, ParseResult } from '../bridge/records';
import { categoryColor } from '../categoryColor';
import { dueWords } from '../format';
import { trimmingTrailingEmptyBlocks } from '../markdown/trim';
import { captureOptions, type Suppression } from './captureOptions';

export type { Suppression } from './captureOptions';

/** A time picked by hand in the "needs a time" prompt. */
export interface ChosenTime {
  instant: Iso;
  hasTime: true;
}

export interface Due {
  dueDate: Iso;
  hasTime: boolean;
}

export interface ClockTime {
  hour: number;
  minute: number;
}

export type TokenRole = ParsedToken['role'];

export interface Segment {
  text: string;
  /** Null for plain words. */
  role: TokenRole | null;
  categoryId: string | null;
}

export interface Pill {
  role: TokenRole;
  label: string;
  kind: EntryKind;
  /** The category's colour, on the category pill only. */
  color: string | null;
  /** The due pill is drawn dashed: it was inferred from the words. */
  dashed: boolean;
}

export interface PillContext {
  categories: readonly { id: string; name: string; colorHex: string }[];
  reminderTime: ClockTime;
  now: Date;
}

export interface CapturedNote {
  kind: EntryKind;
  categoryId: string | null;
  dueDate: Iso | null;
  hasTime: boolean;
  text: string;
}

/**
 * Takes the struck roles off an answer. The parser was told too; this side
 * does it again so a ✕ holds whatever answered (and the substitute parser of
 * a plain browser knows no vetoes).
 */
export function applySuppression(answer: ParseResult, suppression: Readonly<Suppression>): ParseResult {
  const tokens = answer.tokens.filter(
    (t) =>
      !(t.role === 'type' && suppression.type) &&
      !(t.role === 'category' && suppression.category) &&
      !(t.role === 'datetime' && suppression.date),
  );
  const kind: EntryKind = suppression.type ? 'note' : answer.kind;
  const dueDate = suppression.date ? null : answer.dueDate;
  const out: ParseResult = {
    ...answer,
    kind,
    categoryId: suppression.category ? null : answer.categoryId,
    dueDate,
    hasTime: dueDate === null ? false : answer.hasTime,
    tokens,
    needsTimePrompt: kind === 'reminder' && dueDate === null && !tokens.some((t) => t.role === 'datetime'),
  };
  if (suppression.date) delete out.firingDueDate;
  return out;
}

/** Reads typed (or, `dictated`, spoken) words; rejects with the native failure. */
export async function readCapture(text: string, suppression: Readonly<Suppression>, dictated = false): Promise<ParseResult> {
  const answer = await bridge.parse_capture({ raw: text, configOverrides: captureOptions(suppression, dictated) });
  return applySuppression(answer, suppression);
}

/**
 * Cuts the text into plain and tinted runs. A token counts only while its
 * slice of the current text still reads as the words it was found in: a
 * range from an older text would light the wrong words.
 */
export function segmentsFor(text: string, tokens: readonly ParsedToken[]): Segment[] {
  const valid = tokens
    .filter((t) => t.range.start < t.range.end && t.range.end <= text.length && text.slice(t.range.start, t.range.end) === t.displayText)
    .sort((a, b) => a.range.start - b.range.start);
  const taken: ParsedToken[] = [];
  for (const t of valid) if (taken.length === 0 || t.range.start >= taken[taken.length - 1].range.end) taken.push(t);
  const out: Segment[] = [];
  let at = 0;
  for (const t of taken) {
    if (t.range.start > at) out.push({ text: text.slice(at, t.range.start), role: null, categoryId: null });
    out.push({ text: text.slice(t.range.start, t.range.end), role: t.role, categoryId: t.categoryId });
    at = t.range.end;
  }
  if (at < text.length || out.length === 0) out.push({ text: text.slice(at), role: null, categoryId: null });
  return out;
}

const KIND_LABEL: Record<EntryKind, string> = { note: 'Note', reminder: 'Reminder', todo: 'To-do' };

/** The pills under the field: kind always, then category and due when read. */
export function pillsFor(answer: ParseResult, due: Due | null, context: PillContext): Pill[] {
  const pills: Pill[] = [{ role: 'type', label: KIND_LABEL[answer.kind], kind: answer.kind, color: null, dashed: false }];
  if (answer.categoryId !== null) {
    const category = context.categories.find((c) => c.id === answer.categoryId);
    pills.push({
      role: 'category',
      label: `#${category ? category.name : 'Category'}`,
      kind: answer.kind,
      color: categoryColor(category?.colorHex),
      dashed: false,
    });
  }
  if (due !== null) {
    const words = dueWords({ kind: answer.kind, dueDate: due.dueDate, hasTime: due.hasTime }, context.reminderTime, context.now);
    pills.push({ role: 'datetime', label: words, kind: answer.kind, color: null, dashed: true });
  } else {
    const token = answer.tokens.find((t) => t.role === 'datetime');
    if (token) pills.push({ role: 'datetime', label: token.displayText, kind: answer.kind, color: null, dashed: true });
  }
  return pills;
}

/** The due the entry saves with: the reading's, else a reminder's chosen time. */
export function dueOf(answer: ParseResult | null, chosen: ChosenTime | null): Due | null {
  if (answer?.dueDate) return { dueDate: answer.dueDate, hasTime: answer.hasTime };
  if (answer?.kind === 'reminder' && chosen) return { dueDate: chosen.instant, hasTime: true };
  return null;
}

/** A reminder that needs a time and was given none is saved as a note. */
export function staysANote(answer: ParseResult | null, chosen: ChosenTime | null): boolean {
  return answer !== null && answer.kind === 'reminder' && answer.needsTimePrompt && chosen === null;
}

/**
 * The entry the reading promises. Lines stay as written (the reading's
 * `message` collapses them and is never saved); a reading that took every
 * word away, or no reading at all, keeps the raw words.
 */
export function capturedNote(text: string, answer: ParseResult | null, chosen: ChosenTime | null): CapturedNote {
  const due = dueOf(answer, chosen);
  const kind: EntryKind = answer === null || staysANote(answer, chosen) ? 'note' : answer.kind;
  let body = trimmingTrailingEmptyBlocks(answer?.strippedText ?? text).trim();
  if (body === '') body = text.trim();
  return {
    kind,
    categoryId: answer?.categoryId ?? null,
    dueDate: due?.dueDate ?? null,
    hasTime: due?.hasTime ?? false,
    text: body,
  };
}

/** Today at the reminder time. */
export function defaultReminderInstant(now: Date, time: ClockTime): Date {
  return new Date(now.getFullYear(), now.getMonth(), now.getDate(), time.hour, time.minute, 0, 0);
}

/** Today at the reminder time, or tomorrow at it once today's has passed. */
export function nextDefaultReminderInstant(now: Date, time: ClockTime): Date {
  const today = defaultReminderInstant(now, time);
  if (today.getTime() > now.getTime()) return today;
  return new Date(now.getFullYear(), now.getMonth(), now.getDate() + 1, time.hour, time.minute, 0, 0);
}

const MINUTE = 60_000;

/** The soonest time a reminder may be set for: the next whole minute. */
export function soonestTime(now: Date): Date {
  return new Date(Math.floor(now.getTime() / MINUTE) * MINUTE + MINUTE);
}

/** A chosen time kept ahead of the clock: one at or before now moves to the soonest allowed. */
export function keptAhead(chosen: ChosenTime | null, now: Date): ChosenTime | null {
  if (chosen === null || new Date(chosen.instant).getTime() > now.getTime()) return chosen;
  return { instant: soonestTime(now).toISOString(), hasTime: true };
}

/** The words under the reading's date, or null when it read none. */
export function datePhraseIn(text: string, answer: ParseResult | null): string | null {
  const token = answer?.tokens.find((t) => t.role === 'datetime');
  if (!token || token.range.end > text.length || token.range.start >= token.range.end) return null;
  return text.slice(token.range.start, token.range.end);
}

/** Typed words and a transcript joined as one line of thought. */
export function withTypedFirst(typed: string, transcript: string): string {
  if (typed.trim() === '') return transcript;
  if (/\s$/u.test(typed)) return typed + transcript;
  return `${typed} ${transcript}`;
}
