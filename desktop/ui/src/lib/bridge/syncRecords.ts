// The sync records the native side answers, as the Sync page reads them.
// The native side computes every one of these; the page never derives a
// status of its own. They are object types rather than interfaces, so a
// reader that takes a record as a plain map of keys may do so.

export type SyncGate =
  | 'damaged' | 'signIn' | 'ready' | 'sessionUnreadable' | 'statusUnreadable'
  | 'otherAccount' | 'needsStartOver' | 'relayBehind';

export type SyncHealth =
  | 'idle' | 'ok' | 'clockSkew' | 'unauthorized' | 'unknownDevice' | 'quotaExceeded' | 'tooLarge'
  | 'serverFailed' | 'syncClosed' | 'deviceLimit' | 'relayBehind' | 'keyUnreadable' | 'notBackupAccount'
  | 'unreadableNote' | 'unreadableCategory' | 'unexpected' | 'offline' | 'relayGarbled'
  | 'relayUnopenable' | 'cutOff' | 'receiving';

export type BackupState =
  | 'neverBackedUp' | 'thisAccount' | 'otherAccount' | 'signedOut' | 'unproven' | 'sessionUnknown' | 'damaged';

export type BackupFacts = {
  state: BackupState;
  provider: string | null;
  maskedEmail: string | null;
  lastBackedUpMs: number | null;
  notes: number;
  unbackedChanges: number;
  unbackedCategoryEdits: number;
  fullyBackedUp: boolean;
  relayBehind: boolean;
  sharedBefore: boolean;
  everBackedUp: boolean;
  bound: boolean;
};

export type DamagedFacts = {
  canStartOver: boolean;
  sameAccount: boolean;
  accountKnown: boolean;
  canRemove: boolean;
  canForget: boolean;
  sessionEpoch: number;
  provider: string | null;
  maskedEmail: string | null;
  lastBackedUpMs: number | null;
};

export type SyncStatus = {
  installed: boolean;
  enrolled: boolean;
  paused: boolean;
  consented: boolean;
  signedIn: boolean;
  gate: SyncGate;
  damaged: DamagedFacts | null;
  unreadable: 'note' | 'category' | 'other' | null;
  deviceId: string | null;
  outboxPending: number;
  lastSyncedMs: number | null;
  health: SyncHealth;
  detail: string | null;
  deviceLimit: number | null;
  tooLargeLimit: number | null;
  needsConnect: boolean;
  keyUnreadable: boolean;
  countsAsThisAccount: boolean;
  devicePubkeyHex: string | null;
  hardwareBacked: boolean;
  supported: boolean;
  firstBackupNotes: number | null;
  codeNotSaved: boolean;
  backup: BackupFacts | null;
};

export type EnableOutcome =
  | 'first' | 'rejoined' | 'moveKeyReady' | 'needsJoin' | 'needsConsent' | 'notAllowed' | 'deviceLimit'
  | 'paused' | 'pending' | 'typo' | 'wrongCode' | 'failed' | 'damaged' | 'otherAccount' | 'needsStartOver'
  | 'relayBehind' | 'signIn' | 'unreadable';

export type SyncEnableResult = {
  status: SyncStatus;
  outcome: EnableOutcome;
  /** Only on "first", exactly once: the native side keeps no copy. */
  recoveryCode: string | null;
  detail: string | null;
  failure: string | null;
  changed: boolean;
  deviceLimit: number | null;
};

export type SyncNowResult = {
  status: SyncStatus;
  failure: string | null;
};

export type AccountLookWord = 'hasBackup' | 'nothingBackedUp' | 'offline' | 'syncClosed' | 'couldNotCheck' | 'today' | string;

export type AccountLook = {
  word: AccountLookWord;
  account: string | null;
};

export type StartOverAsk = {
  outcome: 'none' | 'startNow' | 'confirm' | 'failed';
  failure: string | null;
  waiting: { categories: number; inJoin: number };
  sessionEpoch: number;
};

export type StartOverRun = {
  status: SyncStatus;
  outcome: 'startedOver' | 'ask' | 'failed' | 'gone';
  failure: string | null;
  ask: StartOverAsk | null;
};

export type StartOverResult = {
  status: SyncStatus;
  outcome: 'done' | 'signIn' | 'failed' | 'notDamaged';
};

export type SyncNoticeCard = {
  key: string;
  kind: 'joined' | 'replaced';
  label: string | null;
  atMs: number | null;
};

export type SyncNotices = {
  session: number;
  userId: string | null;
  offers: boolean;
  notices: SyncNoticeCard[];
  reminderDue: boolean;
  reminderOff: boolean;
  storageFull: boolean;
};

export type RecoveryCodeTestWord = 'works' | 'doesNotOpen' | 'typo' | 'noKeyset' | 'offline' | 'failed';
