// The records the page exchanges with the native side (camelCase keys, as
// the command layer writes them). Records of the larger areas are owned by
// the views that read them; until those land they are opaque objects here.

export type Iso = string;
export type EntryKind = 'note' | 'reminder' | 'todo';

export interface BridgeEntry {
  id: string;
  kind: EntryKind;
  text: string;
  categoryId: string | null;
  dueDate: Iso | null;
  hasTime: boolean;
  done: boolean;
  completedAt: Iso | null;
  alarmEnabled: boolean;
  alarmDate: Iso | null;
  isPinned: boolean;
  isLocked: boolean;
  createdAt: Iso;
  updatedAt: Iso;
  embedding: number[];
  embeddingModelVersion: string;
  sourceRecordingId: string | null;
}

export interface BridgeCategory {
  id: string;
  name: string;
  shortcut: string;
  colorHex: string;
  about?: string;
  parkedShortcut?: string;
  heldByAnother?: boolean;
}

export interface PageCursor { createdAt: Iso; updatedAt: Iso; id: string }
export type SortBy = 'created' | 'updated';

export type EntryFilter =
  | { type: 'all' }
  | { type: 'day'; start: Iso; end: Iso }
  | { type: 'range'; start: Iso; end: Iso }
  | { type: 'category'; id: string | null }
  | { type: 'remindersUpcoming' }
  | { type: 'remindersPast' }
  | { type: 'todosOpen' }
  | { type: 'todosDone' }
  | { type: 'pinned' };

export interface SavedEdit { note: BridgeEntry; copy: BridgeEntry | null; displacedAt: Iso | null }

export interface ParseOptions {
  now?: Iso;
  timezone?: string;
  numericOrder?: 'dmy' | 'mdy' | 'ymd';
  dayparts?: { morningHour: number; middayHour: number; eveningHour: number; reminderHour: number; reminderMinute: number };
  overrides?: {
    suppressType?: boolean;
    suppressCategory?: boolean;
    suppressDate?: boolean;
    establishedKind?: boolean;
    establishedCategory?: boolean;
    honorQuoteShields?: boolean;
  };
  typeShortcuts?: { reminder: string; todo: string };
  bakeDefaultTime?: boolean;
}

export interface Utf16Range { start: number; end: number }
export interface ParsedToken { role: 'type' | 'category' | 'datetime'; range: Utf16Range; displayText: string; categoryId: string | null }
export interface ParseResult {
  kind: EntryKind;
  categoryId: string | null;
  dueDate: Iso | null;
  hasTime: boolean;
  message: string;
  tokens: ParsedToken[];
  needsTimePrompt: boolean;
  strippedText: string | null;
  firingDueDate?: Iso;
}

export interface SearchHit { entry: BridgeEntry; arm: 'bm25' | 'semantic' | 'both'; snippet: { text: string; ranges: Utf16Range[] } }
export type BrowseOutcome =
  | { outcome: 'found'; matches: SearchHit[]; related: SearchHit[]; total: number; didYouMean: string | null; usedEmbedder: boolean }
  | { outcome: 'notSearchable' }
  | { outcome: 'cancelled' };

export interface AskTopicScope { terms: string; language: string; railQuery: string | null; modelVersion: string; categoryId: string | null }
export type BrowseTopicOutcome =
  | { outcome: 'found'; total: number; ids: string[]; firstPage: { entry: BridgeEntry; snippet: SearchHit['snippet'] }[] }
  | { outcome: 'cancelled' };
export type BrowseTopicPage = { outcome: 'rows'; hits: { entry: BridgeEntry; snippet: SearchHit['snippet'] }[] } | { outcome: 'cancelled' };

export interface ImportSummary {
  entries: number; categories: number; removed: number;
  skippedEntries: number; skippedCategories: number; failedEntries: number; failedCategories: number;
}
export type ImportMode = 'merge' | 'replace';
// "skipped": rows left out because they could not be read; absent when none were.
export interface NotebookExported { path: string; notes: number; categories: number; skipped?: number }
export interface NotebookInfo { path: string; sqliteVersion: string; entryCount: number }
export type NotebookOpenFailure = 'storageFull' | 'cannotOpen';

export interface DeletedRow { id: string; kind: EntryKind; text: string; isLocked: boolean; daysLeft: number }
export type DeleteNowWord = 'deleted' | 'missing' | 'locked';
export type DeleteNowReach = 'everyDevice' | 'thisDevice' | 'onlyCopy';

export interface CapturedNote { kind: EntryKind; categoryId: string | null; dueDate: Iso | null; hasTime: boolean; text: string }

export type UpdatePhase =
  | { kind: 'idle' } | { kind: 'checking' } | { kind: 'upToDate' }
  | { kind: 'downloading'; version: string; received: number; total: number | null }
  | { kind: 'ready'; version: string; notes: string | null }
  | { kind: 'installing'; version: string }
  | { kind: 'failed'; reason: string };
export interface UpdateStatus {
  version: string; phase: UpdatePhase; lastChecked: number | null; autoCheck: boolean; popups: boolean;
  /** False in a build folder or an install this user cannot write: whoever installed it updates it. */
  updatesItself: boolean;
}

export interface LoginItemStatus { supported: boolean; enabled: boolean; translocated: boolean; showWindow: boolean }
export interface NotificationStatus {
  supported: boolean;
  permission: 'granted' | 'denied' | 'prompt' | 'unknown';
  enabled: boolean;
  reminderHour: number;
  reminderMinute: number;
  alertMinutes: number[];
}
export interface TelemetryStatus { share: boolean }
export interface NewsRead { body: string | null; appVersion: string }

export type SyncedSettingKey = 'theme' | 'timelineSort' | 'noteFont' | 'defaultBrowseLens' | 'captureAutoSave' | 'reminderShortcut' | 'todoShortcut';
export type SyncedValues = Partial<Record<SyncedSettingKey, string | boolean>>;
export interface SettingsSnapshot { revision: number; values: SyncedValues }

export type MicAccess = 'allowed' | 'not_asked' | 'off';
export type AccessibilityStatus = 'granted' | 'not_granted' | 'unsupported';
export interface DictationTriggerStatus {
  active: 'singleKey' | 'fallback' | 'combo' | 'none';
  singleKey: 'rightOption' | 'fn' | null;
  permission: 'granted' | 'not_granted' | 'unsupported';
  tap: 'off' | 'proving' | 'ok' | 'stalled' | 'dead';
  refused: 'taken' | 'invalid' | null;
}
/** How a take's words reached their place: "inserted", "pasted", "copied", "own_app", "failed", or a kind this page does not name. */
export interface DictationDelivery { kind: string; reason: string | null }
/** Where a history page starts: the last row of the page before. */
export interface DictationCursor { createdAt: string; id: string }
export interface DictationTake {
  id: string;
  createdAt: string;
  rawText: string;
  cleanedText: string;
  deliveredText: string;
  appBundleId: string | null;
  appName: string | null;
  windowTitle: string | null;
  language: string | null;
  sttModel: string;
  sttBackend: string;
  recordMs: number;
  transcribeMs: number;
  cleanupMs: number;
  deliverMs: number;
  delivery: DictationDelivery;
  cleanupProvider: string | null;
  cleanupError: string | null;
  rulesText: string;
  guardReason: string | null;
  starred: boolean;
  savedNoteId: string | null;
}
export interface QrMatrix { size: number; modules: boolean[] }
export interface ShortcutFailure { action: string; accelerator: string; reason: 'taken' | 'unsupported' | 'invalid' }
export interface ShortcutBinding { action: string; accelerator: string }

export type DiagLevel = 'info' | 'warn' | 'error';
export type DiagArea = 'webview' | 'ui';
export type DiagFieldValue = number | boolean | string;

export interface DownloadProgress {
  key: string;
  phase: 'idle' | 'downloading' | 'verifying' | 'done' | 'cancelled' | 'failed' | 'preparing';
  received: number;
  total: number;
  message: string | null;
}

/** One file of the all-languages search pack, as "ask_model_status" reads it. */
export interface MlModelStatus {
  key: string;
  path: string;
  required: boolean;
  installed: boolean;
  bytes: number;
  expectedBytes: number;
  expectedSha: string;
  sha256: string | null;
  verified: boolean;
  downloading: boolean;
  receivedBytes: number;
}

export type SearchPack = 'english' | 'multilingual';

export interface SearchPackRow {
  pack: SearchPack;
  bundled: boolean;
  installed: boolean;
  active: boolean;
  reranks: boolean;
  embedderVersion: string;
  downloads: string[];
  packBytes: number;
  downloadBytes: number;
  problem: string | null;
}

export interface ReembedProgress { running: boolean; done: number; total: number }

export interface SearchPackStatus {
  active: SearchPack;
  chosen: SearchPack | null;
  packs: SearchPackRow[];
  reembed: ReembedProgress;
}

export type SttEngine = 'whisper' | 'parakeet';

/** Whether a speech model can run here, and if not, why. */
export type SttFit =
  | { kind: 'fits' }
  | { kind: 'notOnThisPlatform' }
  | { kind: 'notAllowlisted'; device: string }
  | { kind: 'tooMuchMemory'; peakBytes: number; allowedBytes: number }
  | { kind: 'tooLargeToDownload'; bytes: number; capBytes: number };

/** Which model a take would run on now, as the native side decides it. */
export type SttChoice =
  | { kind: 'use'; key: string }
  | { kind: 'substituted'; used: string; preferred: string; language: string | null }
  | { kind: 'unavailable'; preferred: string; notInstalled: boolean }
  | { kind: 'nothingInstalled'; neededFor: string | null };

export interface SttModelRow {
  key: string;
  displayName: string;
  engine: SttEngine;
  languages: string[];
  automaticLanguages: string[];
  autoDetectsLanguage: boolean;
  rank: number;
  isDefault: boolean;
  installed: boolean;
  bytes: number;
  expectedBytes: number;
  downloading: boolean;
  receivedBytes: number;
  partialBytes: number;
  peakBytes: number;
  fit: SttFit;
  offered: boolean;
  selectable: boolean;
  listensFor: string | null;
}

export interface SttModels {
  models: SttModelRow[];
  preferred: string;
  choice: SttChoice;
  heardIn: string | null;
  deviceLanguage: string | null;
  availableMemoryBytes: number;
  installedBytes: number;
  defaultModel: string;
  missingCpuFeatures: string[];
}

export interface ModelStatus {
  key: string;
  displayName: string;
  engine: SttEngine;
  languages: string[];
  rank: number;
  isDefault: boolean;
  installed: boolean;
  path: string;
  bytes: number;
  expectedBytes: number;
  expectedSha: string;
  sha256: string | null;
  verified: boolean;
  downloading: boolean;
  receivedBytes: number;
  partialBytes: number;
}

/** What a dictation sends for AI clean-up: null runs the rules only. */
export type CleanupChoice = { kind: 'local' | 'byok'; prompt?: string } | null;

export type ProviderId =
  | 'openai' | 'anthropic' | 'groq' | 'cerebras' | 'openrouter' | 'mistral' | 'gemini' | 'ollama' | 'lmstudio' | 'custom';

export interface ProviderPreset {
  id: ProviderId;
  name: string;
  url: string | null;
  urlEditable: boolean;
  keyNeeded: boolean;
  local: boolean;
}

/** The saved setup as the native side tells it: never the key itself. */
export interface SavedProvider {
  provider: ProviderId;
  name: string;
  url: string;
  model: string;
  hasKey: boolean;
  keyUnreadable: boolean;
  local: boolean;
  keyNeeded: boolean;
}

export interface ProviderStatus {
  presets: ProviderPreset[];
  saved: SavedProvider | null;
}

export interface ProviderForm {
  provider: ProviderId;
  url?: string;
  model: string;
  key?: string;
}

export type ProviderAnswer =
  | { kind: 'done'; status: ProviderStatus }
  | { kind: 'noticeNeeded'; provider: string; origin: string }
  | { kind: 'problem'; field: 'url' | 'model' | 'key'; code: string };

/** The clean-up model's file, told as a speech model's is. */
export interface CleanupModelStatus extends Pick<
  SttModelRow, 'key' | 'displayName' | 'installed' | 'bytes' | 'expectedBytes' | 'downloading' | 'receivedBytes' | 'partialBytes'
> {
  otherDownload: boolean;
  defaultInstructions: string;
}

export interface InstructionsSize {
  used: number;
  limit: number;
  exact: boolean;
}

// Records owned by the views of their areas; opaque until those land.
type Opaque = { readonly [key: string]: unknown };
export interface VoiceStarted { device: string; sampleRate: number; channels: number; route: string | null; take: number }
export interface VoiceStopped { id: string; seconds: number; samples: number; capped: boolean }
export interface TranscriptSubstitution {
  used: string;
  usedDisplayName: string;
  preferred: string;
  preferredDisplayName: string;
  language: string | null;
}
export interface Transcript {
  text: string;
  language: string | null;
  model: string;
  substitution: TranscriptSubstitution | null;
  notebookReset: boolean;
}
export interface VoiceSpoolRow { id: string; startedAtMs: number; source: string | null; route: string | null }
export type SyncConflicts = Opaque;
export type {
  AccountLook, RecoveryCodeTestWord, StartOverAsk, StartOverResult, StartOverRun, SyncEnableResult, SyncNotices,
  SyncNowResult, SyncStatus,
} from './syncRecords';
export type { PairMode, PairProgress, PairSession, SyncForgetResult, SyncRoster } from './pairRecords';
export type { MoveAnswer, MoveKind, MoveLookAnswer } from './moveRecords';
/** One setting another device holds differently: both values as stored. */
export interface SettingsPromptLine { key: SyncedSettingKey; local: string | boolean; remote: string | boolean }
export interface SettingsCollision { key: 'reminderShortcut' | 'todoShortcut'; keyword: string; undone: boolean }
/** What settings sync is doing on this computer; `seq` orders them, `session` is brought back by every answer. */
export interface SettingsSyncStatus {
  seq: number;
  session: number;
  supported: boolean;
  include: boolean;
  acknowledged: boolean;
  noticeDue: boolean;
  active: boolean;
  driving: boolean;
  enrolled: boolean;
  prompt: SettingsPromptLine[] | null;
  undoable: SyncedSettingKey[] | null;
  undoId: number;
  collisions: SettingsCollision[];
  replaced: SyncedSettingKey[];
}
export type VocabularyTerm = Opaque;

// The account: what the native session state machine says is true.
export type AuthState = 'signedOut' | 'needsLink' | 'signedIn' | 'sessionUnreadable';
export interface AuthStatus {
  state: AuthState;
  userId: string | null;
  email: string | null;
  /** The provider this session signed in with. */
  provider: string | null;
  /** needsLink only: the account that already holds this address, and the provider just used. */
  maskedEmail: string | null;
  linkProvider: string | null;
  /** needsLink only: "link to my existing account" was chosen and the proof is armed. */
  linkArmed: boolean;
  /** signedIn only: the provider whose sign-in could not be attached. */
  linkNotAttachedProvider: string | null;
  googleConfigured: boolean;
  appleConfigured: boolean;
  devicePubkeyHex: string | null;
  supported: boolean;
  /** The account as this computer names it, never its id. */
  accountDigest: string | null;
  /** The last account here when this launch began. */
  lastAccountDigest: string | null;
}
export interface AuthDevice {
  id: string;
  label: string;
  /** Bound by the server at that device's login. */
  platform: string;
  client: string;
  createdAt: Iso;
  lastSeenAt: Iso;
  current: boolean;
}
export interface AuthIdentity { id: string; provider: string; email: string; linkedAt: Iso }
export type IdentityRemoval = 'removed' | 'lastMethod' | 'confirmFirst';
export type Confirmation = 'confirmed' | 'differentAccount';

// Leaving: the questions before a sign-out or a deletion, and a removal's outcome.
export interface SignOutQuestionFacts {
  asks: 'none' | 'thisAccount' | 'otherAccount';
  offersRemove: boolean;
  backsUpToThisAccount: boolean;
  unbackedChanges: number;
  lastBackedUpMs: number | null;
  provider: string | null;
  maskedEmail: string | null;
  sessionEpoch: number;
}
export type SignOutRemoval =
  | { outcome: 'removed'; entries: number; categories: number; signedOut: boolean }
  | { outcome: 'askAgain'; question: SignOutQuestionFacts }
  | { outcome: 'notRemoved' };
export interface DeleteQuestionFacts { deletesBackup: boolean }

// The answer to "ask_answer": every key always present, null for an absent option.
export type AskRouteName =
  | 'semantic' | 'openItems' | 'summary' | 'due' | 'completed' | 'category' | 'briefing' | 'reminders'
  | 'dateToday' | 'recentNotes' | 'typedCommand' | 'aggregate' | 'notebook' | 'topicDone';
export type StarterChipKey = 'briefing' | 'stillOpen' | 'summarizeWeek' | 'overdue' | 'dueThisWeek' | 'finishedThisWeek';
export type CoverageKind =
  | 'searched' | 'matches' | 'categoryScoped' | 'windowedRecap' | 'topicRecap' | 'emptyNotebook'
  | 'matchedRegionOnly' | 'keywordsOnly';
export interface EvidenceDto { index: number; quote: string; fact: string; entryId: string | null }
/** Half-open, in grapheme offsets of the answer's text. */
export interface ClaimSpanDto { start: number; end: number }
export interface SeeAllDto { total: number; label: string; scope: AskTopicScope }
export interface CoverageDto {
  kind: CoverageKind; searched: number; relevant: number; shown: number; cut: boolean; line: string; seeAll: SeeAllDto | null;
}
export interface CaptureOfferDto { text: string; kind: EntryKind }
export interface UpstreamBusyDto { retryAfterSeconds: number | null }
export interface CategoryCountDto { name: string; notes: number }
export type StatsDto =
  | { kind: 'aggregate'; measure: 'count' | 'last' | 'first' | 'before' | 'after'; topic: string; matches: number }
  | { kind: 'notebookTotal'; notes: number }
  | { kind: 'notebookCategories'; categories: CategoryCountDto[] }
  | { kind: 'notebookStarted'; firstNote: Iso | null; notes: number };
export interface AskCountsDto {
  pool: number; corpus: number; evidenceLines: number; evidenceVerified: number; clipped: boolean; answeredRoute: string | null;
}
export interface AnswerDto {
  needsAuth: boolean;
  needsConsent: boolean;
  isList: boolean;
  text: string;
  listLead: string | null;
  list: BridgeEntry[] | null;
  sources: BridgeEntry[];
  followUps: string[];
  closest: BridgeEntry[];
  possiblyRelated: BridgeEntry[];
  isRefusal: boolean;
  notice: 'modelUnavailable' | 'needsPack' | null;
  refusalKind: 'notFound' | 'notAboutNotes' | null;
  noQuickAnswer: boolean;
  unhonouredScope: string | null;
  saveAsReminder: CaptureOfferDto | null;
  fromConversation: boolean;
  /** The service's model wrote the text; every other answer is this device's reading of the notebook. */
  byService: boolean;
  clarify: string | null;
  clarifyOptions: string[];
  correctedQuery: string | null;
  evidence: EvidenceDto[];
  unverifiedSpans: ClaimSpanDto[];
  coverage: CoverageDto | null;
  upstreamBusy: UpstreamBusyDto | null;
  offline: boolean;
  starterChip: StarterChipKey | null;
  /** A route name, or "history" for a turn rebuilt from the kept conversation. */
  route: string;
  language: string;
  stats: StatsDto | null;
  counts: AskCountsDto | null;
}
export type AskAnswerResult = AnswerDto;
export interface AskMessage { role: 'user' | 'assistant'; content: string }
