// The drain of waiting recordings, main window only: each row the spool
// offers is transcribed and written as a note under the row's own id, and a
// pass says at most one line about the rows that still wait. The
// quick-capture window hands its rows over by emitting "voice:drain".
import { invoke, listen, nowIso } from '../bridge/client';
import { isFailure } from '../bridge/failure';
import type { BridgeEntry, ParseResult, VoiceSpoolRow } from '../bridge/records';
import { NO_SUPPRESSION } from '../overlays/captureOptions';
import { capturedNote, readCapture } from '../overlays/parse';
import { captureKind, captureSource } from '../telemetry';
import { toldKey, type VoiceFailure, voiceFailure } from '../voiceWords';
import { auth } from './auth.svelte';
import { invalidate } from './data.svelte';
import { consentCard, consentView, onCardOffersAfresh } from './settings.svelte';
import { showInfo } from './toast.svelte';
import { openSettings } from './ui.svelte';
import { takeChoices } from './voice.svelte';
import { inTurn } from './writes';

const TOLD_ORDER = ['prompt', 'consent', 'setAside', 'blank'] as const;
type ToldWord = (typeof TOLD_ORDER)[number];
/** Kinds after which no further row can do better this pass. */
const STOPS_PASS = new Set(['offline', 'network', 'sessionNotRenewed']);

interface Noted {
  id: string;
  failure: VoiceFailure;
}

let running: Promise<void> | null = null;
let again = false;

const settle = (id: string, outcome: 'release' | 'committed') =>
  invoke('voice_spool_settle', { id, outcome }).then(
    () => undefined,
    () => undefined,
  );

/** The row's words as a note; false when the write failed and the row must wait. */
function writeNote(row: VoiceSpoolRow, words: string): Promise<boolean> {
  return inTurn(async () => {
    // A note already written for this row (a kill after the write) is not written twice.
    if ((await invoke('entry_get', { id: row.id })) !== null) return;
    let reading: ParseResult | null = null;
    try {
      reading = await readCapture(words, NO_SUPPRESSION, true);
    } catch {
      // A parse that fails never costs the words: they are saved as a plain note.
    }
    const note = capturedNote(words, reading, null);
    const text = reading?.message.trim() || words;
    const created = nowIso(new Date(Math.min(row.startedAtMs, Date.now())));
    const entry: BridgeEntry = {
      id: row.id, kind: note.kind, text, categoryId: note.categoryId, dueDate: note.dueDate, hasTime: note.hasTime,
      done: false, completedAt: null, alarmEnabled: false, alarmDate: null, isPinned: false, isLocked: false,
      createdAt: created, updatedAt: created, embedding: [], embeddingModelVersion: '', sourceRecordingId: row.id,
    };
    await invoke('entry_upsert', { entry });
    captureKind(entry.kind);
    captureSource(row.source === 'shortcut', true);
    void invalidate();
  }, row.id).then(
    () => true,
    (e) => {
      console.warn('[voice] a waiting recording couldn\'t be saved', e);
      return false;
    },
  );
}

function say(word: ToldWord, failure: VoiceFailure): void {
  if (word === 'consent' && consentView().card === undefined) {
    consentCard.overApp = true;
    return;
  }
  if (failure.kind === 'voiceNeedsModel') {
    showInfo(failure.message, { label: 'Download', run: () => openSettings('voice') });
    return;
  }
  showInfo(failure.message);
}

/** Records every noted row as told, word by word, and says the first word that was news. */
async function tellOnce(noted: Record<ToldWord, Noted[]>): Promise<void> {
  for (const word of TOLD_ORDER) {
    const rows = noted[word];
    if (rows.length === 0) continue;
    let news = false;
    for (const row of rows) {
      const first = await invoke('voice_spool_told', { id: row.id, line: word }).catch(() => false);
      if (first === true) news = true;
    }
    if (news) {
      say(word, rows[0].failure);
      return;
    }
  }
}

async function pass(): Promise<void> {
  const seen: string[] = [];
  const noted: Record<ToldWord, Noted[]> = { prompt: [], consent: [], setAside: [], blank: [] };
  for (;;) {
    let row: VoiceSpoolRow | null;
    try {
      row = await invoke('voice_spool_next', { seen: [...seen] });
    } catch (e) {
      console.warn('[voice] the recording queue couldn\'t be read', e);
      break;
    }
    if (row === null) break;
    seen.push(row.id);
    let transcript;
    try {
      transcript = await invoke('voice_transcribe', { id: row.id, ...takeChoices() });
    } catch (e) {
      await settle(row.id, 'release');
      const failure = voiceFailure(e, { route: row.route });
      const word = toldKey(failure);
      if (word !== null) noted[word].push({ id: row.id, failure });
      if (isFailure(e) && STOPS_PASS.has(e.kind)) break;
      continue;
    }
    if (transcript.notebookReset) {
      // The row goes round again and becomes a note in the notebook that is there now.
      await settle(row.id, 'release');
      break;
    }
    const words = transcript.text.trim();
    if (words !== '' && !(await writeNote(row, words))) {
      await settle(row.id, 'release');
      break;
    }
    await settle(row.id, 'committed');
  }
  await tellOnce(noted);
}

/** One pass at a time; a request during a pass runs the pass again once it ends. */
export function drainVoice(): Promise<void> {
  if (running) {
    again = true;
    return running;
  }
  running = (async () => {
    do {
      again = false;
      await pass();
    } while (again);
  })().finally(() => {
    running = null;
  });
  return running;
}

let started = false;

/** What brings a look, from the first session read on. Main window only. */
export function startVoiceQueue(): () => void {
  if (started) return () => {};
  started = true;
  const look = () => void drainVoice();
  const offs: Promise<() => void>[] = [
    listen('voice:drain', look),
    listen('stt:download', (p) => {
      if (p?.phase !== 'done') return;
      void invoke('voice_spool_model_landed').catch(() => undefined).then(look);
    }),
    listen('voice:open-settings', (page) => {
      openSettings(page === 'dictation-typing' ? 'dictation' : String(page));
    }),
  ];
  onCardOffersAfresh(() => {
    void invoke('voice_spool_forget_told', { line: 'consent' }).catch(() => undefined).then(look);
  });
  window.addEventListener('online', look);
  let signedIn = auth.signedIn;
  const stopWatch = $effect.root(() => {
    $effect(() => {
      const now = auth.signedIn;
      if (now && !signedIn) look();
      signedIn = now;
    });
  });
  look();
  return () => {
    started = false;
    stopWatch();
    window.removeEventListener('online', look);
    onCardOffersAfresh(null);
    offs.forEach((p) => void p.then((off) => off()));
  };
}
