// The service's news: decoding its list (the body is untrusted text from the
// network), which message this device shows, and where its button may lead.

export type SettingsTargetPage = 'sync' | 'reminders' | 'voice' | 'privacy';
export type NewsTarget = { kind: 'web'; url: string } | { kind: 'settings'; page: SettingsTargetPage };

export interface NewsMessage {
  id: string;
  texts: Record<string, string>;
  titles: Record<string, string> | null;
  link: { url: string; labels: Record<string, string> } | null;
  platforms: string[];
  olderThan: string | null;
  startsAt: number;
  endsAt: number;
}

export interface NewsCard {
  id: string;
  title: string | null;
  text: string;
  link: { target: NewsTarget; label: string } | null;
  language: string;
}

const isObject = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);

function textMap(v: unknown): Record<string, string> | null {
  if (!isObject(v)) return null;
  const out: Record<string, string> = {};
  for (const [tag, text] of Object.entries(v)) {
    if (typeof text !== 'string') return null;
    out[tag] = text;
  }
  return out;
}

const INSTANT = /^\d{4}-\d{2}-\d{2}[Tt]\d{2}:\d{2}:\d{2}(\.\d+)?([Zz]|[+-]\d{2}:\d{2})$/;

/** An RFC 3339 instant with a time and a zone; a date alone is not one. */
export function parseInstant(v: unknown): number | null {
  if (typeof v !== 'string' || !INSTANT.test(v)) return null;
  const ms = Date.parse(v);
  return Number.isFinite(ms) ? ms : null;
}

function decodeMessage(v: unknown): NewsMessage | null {
  if (!isObject(v)) return null;
  if (typeof v.id !== 'string' || !v.id) return null;
  const texts = textMap(v.texts);
  if (!texts) return null;
  let titles: Record<string, string> | null = null;
  if (v.titles !== undefined && v.titles !== null) {
    titles = textMap(v.titles);
    if (!titles) return null;
  }
  let link: NewsMessage['link'] = null;
  if (v.link !== undefined && v.link !== null) {
    if (!isObject(v.link) || typeof v.link.url !== 'string') return null;
    const labels = textMap(v.link.labels);
    if (!labels) return null;
    link = { url: v.link.url, labels };
  }
  if (!Array.isArray(v.platforms) || !v.platforms.every((p) => typeof p === 'string')) return null;
  let olderThan: string | null = null;
  if (v.older_than !== undefined && v.older_than !== null) {
    if (typeof v.older_than !== 'string') return null;
    olderThan = v.older_than || null;
  }
  const startsAt = parseInstant(v.starts_at);
  const endsAt = parseInstant(v.ends_at);
  if (startsAt === null || endsAt === null) return null;
  return { id: v.id, texts, titles, link, platforms: v.platforms as string[], olderThan, startsAt, endsAt };
}

/** The list in a body, or null when the body is not the list; a message breaking any rule is skipped. */
export function decodeNews(body: string | null): NewsMessage[] | null {
  if (body === null) return null;
  let parsed: unknown;
  try {
    parsed = JSON.parse(body);
  } catch {
    return null;
  }
  if (!isObject(parsed) || !Array.isArray(parsed.messages)) return null;
  return parsed.messages.map(decodeMessage).filter((m): m is NewsMessage => m !== null);
}

function versionParts(v: string): number[] | null {
  if (!/^\d+(\.\d+)*$/.test(v)) return null;
  return v.split('.').map(Number);
}

/** Dotted numbers compared part by part (a missing part is 0); a version not all numbers is never below. */
export function versionBelow(version: string, than: string): boolean {
  const a = versionParts(version);
  const b = versionParts(than);
  if (!a || !b) return false;
  for (let i = 0; i < Math.max(a.length, b.length); i++) {
    const x = a[i] ?? 0;
    const y = b[i] ?? 0;
    if (x !== y) return x < y;
  }
  return false;
}

/** A tag and its shorter forms: "zh-Hant-HK", "zh-Hant", "zh". */
function narrowed(tag: string): string[] {
  const parts = tag.split('-').filter(Boolean);
  const out: string[] = [];
  for (let n = parts.length; n > 0; n--) out.push(parts.slice(0, n).join('-'));
  return out;
}

function likelyScript(tag: string): string | null {
  try {
    return new Intl.Locale(tag).maximize().toString();
  } catch {
    return null;
  }
}

/** The tags one device tag tries, in order: itself, its likely-script form narrowed, then itself narrowed. */
export function tagsToTry(tag: string): string[] {
  const likely = likelyScript(tag);
  const all = [tag, ...(likely ? narrowed(likely) : []), ...narrowed(tag)];
  return [...new Set(all.map((t) => t.toLowerCase()))];
}

function lookUp(map: Record<string, string> | null, tags: readonly string[]): { tag: string; text: string } | null {
  if (!map) return null;
  const keys = Object.keys(map);
  for (const tag of tags) {
    const key = keys.find((k) => k.toLowerCase() === tag);
    if (key !== undefined && map[key].trim()) return { tag: key, text: map[key] };
  }
  return null;
}

const SETTINGS_PAGES: readonly SettingsTargetPage[] = ['sync', 'reminders', 'voice', 'privacy'];

/** Where a link may lead: an https address with a host, or one of the four settings pages; anything else is none. */
export function newsTarget(url: string): NewsTarget | null {
  if (typeof url !== 'string' || !url || /[\s"'`<>\\\u0000-\u001f\u007f]/u.test(url)) return null;
  if (/^https:\/\/[^/?#@]+/i.test(url)) {
    try {
      const parsed = new URL(url);
      if (parsed.protocol !== 'https:' || !parsed.hostname) return null;
      return { kind: 'web', url: parsed.href };
    } catch {
      return null;
    }
  }
  const m = /^quorvane:\/\/settings\/([^/?#]+)$/i.exec(url);
  if (m && (SETTINGS_PAGES as readonly string[]).includes(m[1])) return { kind: 'settings', page: m[1] as SettingsTargetPage };
  return null;
}

/** The card to show, or none: eligible messages by start (a tie by the smaller id), the first with text in a language of this device or English. */
export function pickNewsCard(
  messages: readonly NewsMessage[], version: string | null, closed: readonly string[], deviceTags: readonly string[], now: number,
): NewsCard | null {
  const eligible = messages
    .filter((m) => m.platforms.includes('desktop') && !closed.includes(m.id) && now < m.endsAt)
    .filter((m) => m.olderThan === null || (version !== null && versionBelow(version, m.olderThan)))
    .sort((a, b) => a.startsAt - b.startsAt || (a.id < b.id ? -1 : a.id > b.id ? 1 : 0));
  const tried = [...new Set(deviceTags.flatMap(tagsToTry))];
  for (const m of eligible) {
    const found = lookUp(m.texts, tried) ?? lookUp(m.texts, ['en']);
    if (!found) continue;
    const own = [...narrowed(found.tag).map((t) => t.toLowerCase()), 'en'];
    const title = lookUp(m.titles, own)?.text ?? null;
    let link: NewsCard['link'] = null;
    if (m.link) {
      const target = newsTarget(m.link.url);
      const label = lookUp(m.link.labels, own)?.text;
      if (target && label) link = { target, label };
    }
    return { id: m.id, title, text: found.text, link, language: found.tag };
  }
  return null;
}
