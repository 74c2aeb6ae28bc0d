// Who receives a request that leaves this device, named once; every line
// that tells the person is built from these names, so a new recipient can
// never be left out of one of them.
export const ROUTER = 'OpenRouter';
export const DIRECT = 'Groq';
export const SERVING = ['Google Cloud', 'Groq', 'Together AI', 'DeepInfra'] as const;
export const WITHOUT_ROUTER = 'Anthropic';

/** "a, b, or c" */
export function namesList(names: readonly string[], last = 'or'): string {
  if (names.length <= 1) return names.join('');
  if (names.length === 2) return `${names[0]} ${last} ${names[1]}`;
  return `${names.slice(0, -1).join(', ')}, ${last} ${names[names.length - 1]}`;
}

export interface Recipients {
  router: string;
  direct: string;
  serving: readonly string[];
  withoutRouter: string;
}

/** The card version a list of recipients makes: the paths, a "|", then who serves. */
export function cardVersionOf(r: Recipients): string {
  return `${[r.router, r.direct, r.withoutRouter].join(',')}|${[...r.serving, r.withoutRouter].join(',')}`;
}

/** The recipients the consent card names; a change of them asks again. */
export const CARD_RECIPIENTS = cardVersionOf({ router: ROUTER, direct: DIRECT, serving: SERVING, withoutRouter: WITHOUT_ROUTER });

export const DISCLOSURE_TITLE = 'What Ask & cloud voice share';

const ALL = [...SERVING, WITHOUT_ROUTER];
const RETRY = '(a retry may go to another of them) —';
const ASK_PATH = `through ${namesList([ROUTER, DIRECT, WITHOUT_ROUTER], 'and')}`;
const RETENTION_TERMS =
  'the AI companies keep at most a copy, only to fix errors, stop abuse, review safety, or when the law requires it';

export const DISCLOSURE_SUMMARY =
  `Only the notes or audio a request needs leave your device. They go to one of ${namesList(ALL)} ${RETRY} ` +
  `${ASK_PATH}. ${ROUTER} picks which of them serves each request it carries. No one else is involved.`;

export const RETENTION =
  'Quorvane keeps your account: your email address and your devices — never your notes or audio. ' +
  `Every request runs in zero-data-retention mode or safety retention mode: ${RETENTION_TERMS} — and never to train AI.`;

export const CLOUD_VOICE_OPTION =
  `Much more accurate with names, jargon, accents, and noisy rooms. Your audio goes to one of ${namesList(SERVING)} ${RETRY} ` +
  `through ${namesList([ROUTER, DIRECT], 'and')} — always in zero-data-retention mode or safety retention mode: ${RETENTION_TERMS}. ` +
  'Requires sign-in.';

export const PRIVACY_LINE =
  `Your notes, search, and reminders stay on device. Ask sends the notes it needs to one of ${namesList(ALL)}, ${RETRY} ` +
  `${ASK_PATH}. Cloud voice transcription, when on, sends audio the same way. ` +
  'Anonymous usage counts (never note contents or identity) can be turned off below.';

export const VOICE_SETTINGS_FOOTER =
  'Ask always uses a cloud AI to answer; search stays on device. This setting only changes where voice is transcribed. Details in Privacy.';

export const ACCOUNT_FOOTER = 'Ask and cloud voice transcription go through your Quorvane account. Details in Privacy.';
