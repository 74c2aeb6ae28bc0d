// Who agreed to what before anything leaves this device. Answers belong to an
// account (named by its digest), or to nobody while signed out; until this
// launch has been told who is here, nothing counts as agreed. Every rule here
// is a pure function of the record, so the settings store can write only
// what actually changed.

/** One holder's answers; `card` is the card version (its recipients list) agreed to. */
export interface ConsentAnswers {
  card?: string;
  voice?: 'undecided' | 'cloud' | 'declined';
  engine?: 'device' | 'cloud';
  askOff?: boolean;
}

export interface ConsentRecord {
  accounts: Record<string, ConsentAnswers>;
  unattached: ConsentAnswers;
  last: string | null;
  migrated: boolean;
  legacy?: ConsentAnswers;
  /** Absent until this launch is told; null for nobody. */
  current?: string | null;
}

export interface ConsentView {
  cardAgreed: boolean;
  voice: 'undecided' | 'cloud' | 'declined';
  engine: 'device' | 'cloud';
  askOff: boolean;
}

/** The device-wide answers kept before answers had holders. */
export interface OldConsentKeys {
  voiceCloudConsent?: unknown;
  voiceEngine?: unknown;
  askCloudConsent?: unknown;
  askConsentRecipients?: unknown;
}

const FIELDS = ['card', 'voice', 'engine', 'askOff'] as const;
const NOTHING_AGREED: ConsentView = { cardAgreed: false, voice: 'undecided', engine: 'device', askOff: false };

export function emptyConsent(): ConsentRecord {
  return { accounts: {}, unattached: {}, last: null, migrated: true };
}

function copy(record: ConsentRecord): ConsentRecord {
  return JSON.parse(JSON.stringify(record)) as ConsentRecord;
}

/** `into` with every answer `over` holds laid over it. */
function overlay(into: ConsentAnswers, over: ConsentAnswers): ConsentAnswers {
  const out: ConsentAnswers = { ...into };
  for (const key of FIELDS) if (over[key] !== undefined) (out as Record<string, unknown>)[key] = over[key];
  return out;
}

/** The answers that count for whoever is here, at card version `version`. */
export function viewOf(record: ConsentRecord, version: string): ConsentView {
  if (record.current === undefined) return { ...NOTHING_AGREED };
  const who = record.current ?? record.last;
  const account = (who !== null && Object.hasOwn(record.accounts, who) ? record.accounts[who] : undefined) ?? {};
  const first = record.unattached;
  return {
    cardAgreed: first.card === version || account.card === version,
    voice: first.voice ?? account.voice ?? 'undecided',
    engine: first.engine ?? account.engine ?? 'device',
    askOff: first.askOff ?? account.askOff ?? false,
  };
}

/** An answer goes to whoever is here, or to `unattached` with nobody (or nobody known yet). */
export function answered(record: ConsentRecord, change: ConsentAnswers): ConsentRecord {
  const next = copy(record);
  const who = next.current;
  if (typeof who === 'string') next.accounts[who] = overlay(next.accounts[who] ?? {}, change);
  else next.unattached = overlay(next.unattached, change);
  return next;
}

/**
 * A change of hands: an account takes every answer given signed out (those
 * win) and becomes `last`; signing out only says nobody is here, so the same
 * person coming back finds their answers where they left them.
 */
export function handsChanged(record: ConsentRecord, digest: string | null): ConsentRecord {
  const next = copy(record);
  if (digest === null) {
    next.current = null;
    return next;
  }
  next.accounts[digest] = overlay(next.accounts[digest] ?? {}, next.unattached);
  next.unattached = {};
  next.last = digest;
  next.current = digest;
  return next;
}

/** The old device-wide answers find their holder once; the target's own answers win. */
export function legacyPlaced(record: ConsentRecord, target: string | null): ConsentRecord {
  if (record.migrated) return record;
  const next = copy(record);
  const legacy = next.legacy ?? {};
  if (target !== null) {
    next.accounts[target] = overlay(legacy, next.accounts[target] ?? {});
    if (next.last === null) next.last = target;
  } else {
    next.unattached = overlay(legacy, next.unattached);
  }
  delete next.legacy;
  next.migrated = true;
  return next;
}

const isObject = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);
const oneOf = <T extends string>(v: unknown, options: readonly T[]): v is T => options.includes(v as T);

/** Only well-typed answers survive; a card version that is not a recipients list asks again. */
function answersOf(v: unknown): ConsentAnswers {
  const out: ConsentAnswers = {};
  if (!isObject(v)) return out;
  if (typeof v.card === 'string' && v.card.length > 0) out.card = v.card;
  if (oneOf(v.voice, ['undecided', 'cloud', 'declined'] as const)) out.voice = v.voice;
  if (oneOf(v.engine, ['device', 'cloud'] as const)) out.engine = v.engine;
  if (typeof v.askOff === 'boolean') out.askOff = v.askOff;
  return out;
}

/**
 * The record from its stored value. Absent: the old keys are read once into
 * `legacy`. Anything but an object with `accounts`, `unattached` and a
 * boolean `migrated`: an empty record already migrated, so an unreadable
 * value fails towards asking and the old keys never come back over it.
 */
export function holdersFromBlob(stored: unknown, old: OldConsentKeys): ConsentRecord {
  if (stored === undefined) {
    const legacy = answersOf({ voice: old.voiceCloudConsent, engine: old.voiceEngine });
    if (old.askCloudConsent === 'granted') {
      const card = answersOf({ card: old.askConsentRecipients }).card;
      if (card !== undefined) legacy.card = card;
    }
    return { accounts: {}, unattached: {}, last: null, migrated: false, legacy };
  }
  if (!isObject(stored) || !isObject(stored.accounts) || !isObject(stored.unattached) || typeof stored.migrated !== 'boolean')
    return emptyConsent();
  const accounts: Record<string, ConsentAnswers> = {};
  for (const [digest, answers] of Object.entries(stored.accounts)) accounts[digest] = answersOf(answers);
  const out: ConsentRecord = {
    accounts,
    unattached: answersOf(stored.unattached),
    last: typeof stored.last === 'string' ? stored.last : null,
    migrated: stored.migrated,
  };
  if (stored.legacy !== undefined) out.legacy = answersOf(stored.legacy);
  if (stored.current === null || typeof stored.current === 'string') out.current = stored.current;
  return out;
}
