// The service's news: decoding the untrusted list, choosing the one card,
// where its button may lead, the kept list and closed ids, and the card drawn
// as text only. The in-memory transport stands in for "news_read" so a case
// can hand over any body; the browser case reads the real one.
import { flushSync, mount, unmount } from 'svelte';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setTransport } from '../../src/lib/bridge/client';
import { createFakeTransport, type FakeTransport } from '../../src/lib/bridge/fake';
import { decodeNews, newsTarget, pickNewsCard, tagsToTry } from '../../src/lib/news';
import {
  NEWS_CLOSED_KEY, NEWS_LIST_KEY, closeNewsCard, followNewsLink, news, newsCard, readNewsIfDue, reloadNews,
  resetNewsForTests,
} from '../../src/lib/stores/news.svelte';
import { clearToastsForTests, toasts } from '../../src/lib/stores/toast.svelte';
import NewsCardView from '../../src/lib/views/timeline/NewsCard.svelte';

const NOW = Date.parse('2026-06-01T12:00:00Z');
const message = (over: Record<string, unknown> = {}) => ({
  id: 'm1', texts: { en: 'Hello' }, platforms: ['desktop'], starts_at: '2026-05-01T00:00:00Z', ends_at: '2026-07-01T00:00:00+02:00', ...over,
});
const body = (...messages: unknown[]) => JSON.stringify({ messages });
const pick = (messages: unknown[], version: string | null = '1.0.2', closed: string[] = [], tags = ['en-GB']) =>
  pickNewsCard(decodeNews(body(...messages))!, version, closed, tags, NOW);

let fake: FakeTransport;
beforeEach(() => {
  localStorage.clear();
  fake = createFakeTransport();
  setTransport(fake);
  resetNewsForTests();
  clearToastsForTests();
  vi.spyOn(console, 'warn').mockImplementation(() => {});
});
afterEach(() => {
  vi.restoreAllMocks();
  document.body.innerHTML = '';
});

describe('decoding', () => {
  it('a body that is not the list is none; a message breaking a rule is skipped, the rest stay', () => {
    expect(decodeNews('not json')).toBeNull();
    expect(decodeNews('[]')).toBeNull();
    expect(decodeNews('{"messages": {}}')).toBeNull();
    const list = decodeNews(body(
      message({ id: 'date-only', starts_at: '2026-05-01' }),
      message({ id: 'no-zone', ends_at: '2026-07-01T00:00:00' }),
      message({ id: 'number-text', texts: { en: 3 } }),
      message({ id: 'no-platforms', platforms: undefined }),
      message({ id: 'fraction', starts_at: '2026-05-01T00:00:00.250Z' }),
    ))!;
    expect(list.map((m) => m.id)).toEqual(['fraction']);
  });
});

describe('choosing the card', () => {
  it('a date without a time is skipped; equal starts show the smaller id first and closing it shows the other', () => {
    const list = [message({ id: 'b' }), message({ id: 'a' }), message({ id: 'c', starts_at: '2026-05-02' })];
    expect(pick(list)?.id).toBe('a');
    expect(pick(list, '1.0.2', ['a'])?.id).toBe('b');
    expect(pick(list, '1.0.2', ['a', 'b'])).toBeNull();
  });

  it.each([
    ['1.0.2', true],
    ['1.0.3', false],
    ['1.0.3.0', false],
    ['1.0', true],
    ['1.0.2-beta', false],
    [null, false],
  ] as const)('"older_than" 1.0.3 on version %s shows: %s', (version, shows) => {
    expect(pick([message({ older_than: '1.0.3' })], version) !== null).toBe(shows);
  });

  it('only for desktop, only before its end; the start does not gate', () => {
    expect(pick([message({ platforms: ['ios'] })])).toBeNull();
    expect(pick([message({ ends_at: '2026-06-01T12:00:00Z' })])).toBeNull();
    expect(pick([message({ starts_at: '2026-12-01T00:00:00Z', ends_at: '2027-01-01T00:00:00Z' })])?.id).toBe('m1');
  });

  it('["zh-HK"] with {"zh-Hant", "en"} shows the Chinese text; with no match, English; blank text moves on', () => {
    expect(tagsToTry('zh-HK')).toEqual(['zh-hk', 'zh-hant-hk', 'zh-hant', 'zh']);
    const zh = pick([message({ texts: { 'zh-Hant': '你好', en: 'Hello' }, titles: { 'ZH-HANT': '標題' } })], '1.0.2', [], ['zh-HK']);
    expect(zh).toMatchObject({ text: '你好', title: '標題', language: 'zh-Hant' });
    expect(pick([message({ texts: { fr: 'Salut', en: 'Hello' } })], '1.0.2', [], ['de-DE'])).toMatchObject({ text: 'Hello', title: null });
    expect(pick([message({ id: 'a', texts: { de: ' ' } }), message({ id: 'b', texts: { en: 'B' } })])?.id).toBe('b');
  });

  it('a link needs a valid target and a label', () => {
    const linked = (url: string, labels: Record<string, string> = { en: 'Open' }) => pick([message({ link: { url, labels } })])?.link ?? null;
    expect(linked('https://quorvane.app/blog')).toEqual({ target: { kind: 'web', url: 'https://quorvane.app/blog' }, label: 'Open' });
    expect(linked('https://quorvane.app/blog', {})).toBeNull();
    expect(linked('http://quorvane.app/blog')).toBeNull();
  });
});

describe('link targets', () => {
  it.each([
    ['https://example.com/a?b=1', { kind: 'web', url: 'https://example.com/a?b=1' }],
    ['HTTPS://Example.com', { kind: 'web', url: 'https://example.com/' }],
    ['quorvane://settings/privacy', { kind: 'settings', page: 'privacy' }],
    ['quorvane://settings/sync', { kind: 'settings', page: 'sync' }],
    ['http://example.com', null],
    ['https:///x', null],
    ['https://', null],
    ['https://exa mple.com', null],
    ['https://example.com/"x', null],
    ['https://example.com/\u0007', null],
    ['javascript:alert(1)', null],
    ['quorvane://settings/account', null],
    ['quorvane://settings/privacy/more', null],
    ['quorvane://other/privacy', null],
    ['file:///etc/passwd', null],
  ] as const)('%s', (url, target) => {
    expect(newsTarget(url)).toEqual(target);
  });
});

describe('the kept list', () => {
  it('a read stores the body and only then prunes the closed ids; a null body or a broken one changes nothing', async () => {
    localStorage.setItem(NEWS_CLOSED_KEY, JSON.stringify(['gone', 'm1']));
    reloadNews();
    let answer: { body: string | null; appVersion: string } = { body: body(message(), message({ id: 'm2' })), appVersion: '1.0.2' };
    fake.on('news_read', () => answer);
    await readNewsIfDue(NOW);
    expect(localStorage.getItem(NEWS_LIST_KEY)).toBe(answer.body);
    expect(JSON.parse(localStorage.getItem(NEWS_CLOSED_KEY)!)).toEqual(['m1']);
    expect(newsCard(NOW)?.id).toBe('m2');
    // Not due again within half an hour.
    await readNewsIfDue(NOW + 60_000);
    expect(fake.calls).toHaveLength(1);
    for (const next of [null, '{"nope": 1}']) {
      answer = { body: next, appVersion: '1.0.2' };
      resetNewsForTests();
      reloadNews();
      await readNewsIfDue(NOW);
      expect(news.messages.map((m) => m.id)).toEqual(['m1', 'm2']);
    }
  });

  it('closed ids are kept when the list is too big to store', async () => {
    closeNewsCard('m1');
    const store = globalThis.localStorage;
    const setItem = store.setItem.bind(store);
    vi.spyOn(store, 'setItem').mockImplementation((key: string, value: string) => {
      if (key === NEWS_LIST_KEY) throw new Error('quota');
      setItem(key, value);
    });
    fake.on('news_read', () => ({ body: body(message({ id: 'm9' })), appVersion: '1.0.2' }));
    await readNewsIfDue(NOW);
    expect(JSON.parse(localStorage.getItem(NEWS_CLOSED_KEY)!)).toEqual(['m1']);
  });

  it('a web link closes the card only once the browser opened; otherwise it says where the page is', async () => {
    news.messages = decodeNews(body(message({ link: { url: 'https://quorvane.app/x', labels: { en: 'Read' } } })))!;
    news.appVersion = '1.0.2';
    fake.fail('open_external', { kind: 'io', message: 'no browser' });
    await followNewsLink(newsCard(NOW)!);
    expect(news.closed).toEqual([]);
    expect(toasts.at(-1)?.message).toBe("Couldn't open your browser. The page is at https://quorvane.app/x.");
    fake.on('open_external', () => null);
    await followNewsLink(newsCard(NOW)!);
    expect(news.closed).toEqual(['m1']);
  });
});

describe('the card', () => {
  it('shows markup from the service literally and runs nothing', () => {
    const evil = '<img src=x onerror="window.__ran = 1">';
    const card = pick([message({ texts: { en: evil }, titles: { en: `<b>${evil}</b>` }, link: { url: 'https://quorvane.app', labels: { en: evil } } })])!;
    const app = mount(NewsCardView, { target: document.body, props: { card } });
    flushSync();
    expect(document.querySelector('[data-testid="news-text"]')?.textContent).toBe(evil);
    expect(document.querySelector('[data-testid="news-title"]')?.textContent).toBe(`<b>${evil}</b>`);
    expect(document.querySelector('[data-testid="news-link"]')?.textContent).toBe(evil);
    expect(document.querySelector('img, b')).toBeNull();
    expect((window as unknown as { __ran?: number }).__ran).toBeUndefined();
    unmount(app);
  });

  it('without a title it is headed "From Quorvane"', () => {
    const app = mount(NewsCardView, { target: document.body, props: { card: pick([message()])! } });
    flushSync();
    expect(document.querySelector('[data-testid="news-title"]')?.textContent).toBe('From Quorvane');
    expect(document.querySelector('[data-testid="news-link"]')).toBeNull();
    unmount(app);
  });
});
