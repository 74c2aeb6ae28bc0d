import { afterEach, describe, expect, it } from 'vitest';
import {
  answered, emptyConsent, handsChanged, holdersFromBlob, legacyPlaced, viewOf, type ConsentRecord,
} from '../../src/lib/aiConsent';
import { CARD_RECIPIENTS, DIRECT, ROUTER, SERVING, WITHOUT_ROUTER, cardVersionOf } from '../../src/lib/aiDisclosure';
import {
  agreeToCard, aiConsentHands, askCloudAllowed, consentAccount, onCardOffersAfresh, prefs, resetSettingsForTests, setAskOff,
} from '../../src/lib/stores/settings.svelte';

const V = CARD_RECIPIENTS;
const known = (r: ConsentRecord, current: string | null): ConsentRecord => ({ ...r, current });

describe('the consent rules', () => {
  it('a consent given signed out passes to the next account that signs in', () => {
    let r = known(emptyConsent(), null);
    r = answered(r, { card: V, voice: 'cloud' });
    expect(viewOf(r, V).cardAgreed).toBe(true);
    r = handsChanged(r, 'acct');
    expect(r.accounts.acct).toEqual({ card: V, voice: 'cloud' });
    expect(r.unattached).toEqual({});
    expect([r.last, r.current]).toEqual(['acct', 'acct']);
    expect(viewOf(r, V)).toEqual({ cardAgreed: true, voice: 'cloud', engine: 'device', askOff: false });
  });

  it('signing out keeps the last account’s answers for the same person coming back', () => {
    let r = handsChanged(known(emptyConsent(), null), 'acct');
    r = answered(r, { card: V, askOff: true });
    r = handsChanged(r, null);
    expect(r.current).toBeNull();
    expect(viewOf(r, V)).toMatchObject({ cardAgreed: true, askOff: true });
    r = handsChanged(r, 'acct');
    expect(viewOf(r, V)).toMatchObject({ cardAgreed: true, askOff: true });
    // Someone else signing in here starts from their own answers.
    expect(viewOf(handsChanged(r, 'other'), V).cardAgreed).toBe(false);
  });

  it.each([
    ['a list', []],
    ['a string', 'yes'],
    ['accounts as a list', { accounts: [], unattached: {}, migrated: true }],
    ['no unattached', { accounts: { a: { card: V } }, migrated: true }],
    ['migrated as text', { accounts: { a: { card: V } }, unattached: { card: V }, migrated: 'true' }],
    ['null', null],
  ])('a stored value with %s means nothing is agreed', (_, stored) => {
    const r = holdersFromBlob(stored, { askCloudConsent: 'granted', askConsentRecipients: V, voiceCloudConsent: 'cloud' });
    expect(r).toEqual(emptyConsent());
    expect(viewOf({ ...r, current: 'a', last: 'a' }, V).cardAgreed).toBe(false);
  });

  it('the old device-wide answers are placed once, the target’s own answers winning', () => {
    const stored = holdersFromBlob(undefined, {
      voiceCloudConsent: 'cloud', voiceEngine: 'cloud', askCloudConsent: 'granted', askConsentRecipients: V,
    });
    expect(stored.legacy).toEqual({ voice: 'cloud', engine: 'cloud', card: V });
    const own = { ...stored, accounts: { acct: { voice: 'declined' as const } } };
    const placed = legacyPlaced(own, 'acct');
    expect(placed.accounts.acct).toEqual({ voice: 'declined', engine: 'cloud', card: V });
    expect([placed.migrated, placed.legacy, placed.last]).toEqual([true, undefined, 'acct']);
    expect(legacyPlaced(placed, 'other')).toBe(placed);
    // With nobody to take them, they wait signed out.
    expect(legacyPlaced(stored, null).unattached).toEqual({ voice: 'cloud', engine: 'cloud', card: V });
    // A numbered card from before, or one not granted, is not carried.
    expect(holdersFromBlob(undefined, { askCloudConsent: 'granted', askConsentRecipients: 3 }).legacy).toEqual({});
    expect(holdersFromBlob(undefined, { askCloudConsent: 'denied', askConsentRecipients: V }).legacy).toEqual({});
  });

  it('with who is here unknown, nothing is agreed whatever is stored', () => {
    const r: ConsentRecord = { accounts: { a: { card: V } }, unattached: { card: V, voice: 'cloud', engine: 'cloud' }, last: 'a', migrated: true };
    expect(viewOf(r, V)).toEqual({ cardAgreed: false, voice: 'undecided', engine: 'device', askOff: false });
    // An answer given before anyone is known waits signed out.
    expect(answered(r, { askOff: true }).unattached.askOff).toBe(true);
  });

  it('adding a company to the recipients changes the card version, so the card is asked again', () => {
    const more = cardVersionOf({ router: ROUTER, direct: DIRECT, serving: [...SERVING, 'Fireworks'], withoutRouter: WITHOUT_ROUTER });
    expect(more).not.toBe(V);
    const r = answered(known(emptyConsent(), null), { card: V });
    expect(viewOf(r, V).cardAgreed).toBe(true);
    expect(viewOf(r, more).cardAgreed).toBe(false);
  });
});

describe('the settings store over the consent rules', () => {
  afterEach(() => resetSettingsForTests());

  it('derives the ask permission and its account, and writes nothing when a read changes nothing', () => {
    agreeToCard(); // before anyone is known: kept signed out, not yet counted
    expect([askCloudAllowed(), consentAccount()]).toEqual([false, null]);
    aiConsentHands('signedIn', 'acct');
    expect([askCloudAllowed(), consentAccount()]).toEqual([true, 'acct']);
    const held = prefs.aiConsent;
    aiConsentHands('signedIn', 'acct');
    aiConsentHands('linking', 'someone');
    expect(prefs.aiConsent).toBe(held);
    setAskOff(true);
    expect(askCloudAllowed()).toBe(false);
    aiConsentHands('signedOut', null);
    expect([askCloudAllowed(), consentAccount()]).toEqual([false, null]);
    expect(prefs.aiConsent.accounts.acct).toEqual({ card: V, askOff: true });
  });

  it('a card agreed signed out counts for the account that signs in, and the card is offered afresh', () => {
    const told: number[] = [];
    onCardOffersAfresh(() => told.push(1));
    aiConsentHands('signedIn', 'acct');
    aiConsentHands('signedOut', null);
    expect(told).toEqual([]);
    agreeToCard();
    aiConsentHands('signedIn', 'other');
    expect([askCloudAllowed(), told.length]).toEqual([true, 1]);
    onCardOffersAfresh(null);
  });
});
