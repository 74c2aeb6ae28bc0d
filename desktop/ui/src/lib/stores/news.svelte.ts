// The news this install keeps: the last good list as it came and the ids
// closed on this device, stored apart so a list too big to keep cannot cost
// the closed ids. A read happens at most every half hour, while the window
// is visible, on start and on every focus or visibility change.
import { invoke } from '../bridge/client';
import { deviceLanguageTags, t } from '../copy';
import { decodeNews, pickNewsCard, type NewsCard, type NewsMessage } from '../news';
import { readStored, writeStored } from '../pageStorage/page-storage';
import { clock } from './clock.svelte';
import { showError } from './toast.svelte';
import { openSettings } from './ui.svelte';

export const NEWS_LIST_KEY = 'quorvane.news.list.v1';
export const NEWS_CLOSED_KEY = 'quorvane.news.closed.v1';
export const NEWS_READ_EVERY_MS = 1_800_000;

export const news = $state<{ messages: NewsMessage[]; closed: string[]; appVersion: string | null }>({
  messages: [], closed: [], appVersion: null,
});

let lastGoodRead: number | null = null;
let reading = false;
let opening = false;

function storedClosed(): string[] {
  try {
    const parsed: unknown = JSON.parse(readStored(NEWS_CLOSED_KEY) ?? '[]');
    return Array.isArray(parsed) ? parsed.filter((id): id is string => typeof id === 'string') : [];
  } catch {
    return [];
  }
}

/** What this install has kept; nothing is read. */
export function reloadNews(): void {
  news.messages = decodeNews(readStored(NEWS_LIST_KEY)) ?? [];
  news.closed = storedClosed();
}

/** The card the Timeline may show now, or none. */
export function newsCard(now: number = clock.now.getTime()): NewsCard | null {
  return pickNewsCard(news.messages, news.appVersion, news.closed, deviceLanguageTags(), now);
}

/** Reads the list when due; a body that is not the list, or a failed call, changes nothing. */
export async function readNewsIfDue(now: number = Date.now()): Promise<void> {
  if (typeof document !== 'undefined' && document.visibilityState !== 'visible') return;
  if (reading) return;
  if (lastGoodRead !== null && now - lastGoodRead < NEWS_READ_EVERY_MS) return;
  reading = true;
  try {
    const read = await invoke('news_read');
    if (typeof read?.appVersion === 'string' && read.appVersion) news.appVersion = read.appVersion;
    if (typeof read?.body !== 'string') return;
    const list = decodeNews(read.body);
    if (!list) return;
    lastGoodRead = now;
    news.messages = list;
    // The closed ids are pruned only once the list they are pruned against is kept.
    if (!writeStored(NEWS_LIST_KEY, read.body)) return;
    const ids = new Set(list.map((m) => m.id));
    news.closed = news.closed.filter((id) => ids.has(id));
    writeStored(NEWS_CLOSED_KEY, JSON.stringify(news.closed));
  } catch (e) {
    console.warn('[news] the list was not read', e);
  } finally {
    reading = false;
  }
}

/** Reads now if due and on every focus or visibility change; answers the stop. */
export function followNews(): () => void {
  const read = () => void readNewsIfDue();
  read();
  window.addEventListener('focus', read);
  document.addEventListener('visibilitychange', read);
  return () => {
    window.removeEventListener('focus', read);
    document.removeEventListener('visibilitychange', read);
  };
}

/** The card's X: closed for good on this device. */
export function closeNewsCard(id: string): void {
  if (!news.closed.includes(id)) news.closed = [...news.closed, id];
  writeStored(NEWS_CLOSED_KEY, JSON.stringify(news.closed));
}

/** A settings target closes the card and opens its page; a web address closes it only once the browser opened. */
export async function followNewsLink(card: NewsCard): Promise<void> {
  const link = card.link;
  if (!link) return;
  if (link.target.kind === 'settings') {
    closeNewsCard(card.id);
    openSettings(link.target.page);
    return;
  }
  if (opening) return;
  opening = true;
  try {
    await invoke('open_external', { url: link.target.url });
    closeNewsCard(card.id);
  } catch {
    showError(t("Couldn't open your browser. The page is at {url}.", { url: link.target.url }));
  } finally {
    opening = false;
  }
}

/** For tests. */
export function resetNewsForTests(): void {
  news.messages = [];
  news.closed = [];
  news.appVersion = null;
  lastGoodRead = null;
  reading = false;
  opening = false;
}

reloadNews();
