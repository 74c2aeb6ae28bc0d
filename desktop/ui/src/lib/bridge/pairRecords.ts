// The pairing and device-list records the native side answers.

export type PairMode = 'qr' | 'sas';
export type PairPhase = 'waiting' | 'confirm' | 'confirmed' | 'finishing' | 'released';

/** Answer of "pair_begin" and "pair_waiting_session". */
export interface PairSession {
  sessionId: string;
  mode: PairMode;
  /** The joining device's label: chosen by that device, drawn as text. */
  label: string;
  expiresAtMs: number;
  /** The QR bytes in padded base64: only in "qr" mode and only on the joining side. */
  qrPayload: string | null;
}

/** Answer of the poll, the confirm, the authorize and the release. */
export interface PairProgress {
  phase: PairPhase;
  /** Eight digits in two groups of four. */
  sas: string | null;
  /** The other device's label, on the authorizing side. */
  label: string | null;
  expiresAtMs: number;
  /** The joining device compared the digits: the adder's Add stays off until then. */
  joinerConfirmed: boolean;
}

export type RosterFailure = 'offline' | 'signedOut' | 'syncClosed' | 'other';

export interface SyncDevice {
  id: string;
  /** Null when the name cannot be read here: it is still a device. */
  label: string | null;
  cursor: number;
  lastSeenMs: number;
  thisDevice: boolean;
}

/** Answer of "sync_devices". */
export interface SyncRoster {
  devices: SyncDevice[];
  namesHidden: boolean;
  failure: RosterFailure | null;
  deviceLimit: number | null;
}

/** Answer of a removal or a cut-off: `removed` false with no failure means it had already gone. */
export interface SyncForgetResult {
  removed: boolean;
  failure: RosterFailure | null;
}
