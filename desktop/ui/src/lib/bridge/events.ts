// The native side's events and their payloads.
import type { NativeEventName } from './names.generated';
import type { NoneOf } from './noneOf';
import type {
  DictationTriggerStatus, DownloadProgress, MicAccess, SettingsSnapshot, SettingsSyncStatus, UpdateStatus,
} from './records';

export interface EventMap {
  /** The notes a change wrote; null, or no ids: read everything again. */
  'data:changed': { ids?: string[] } | null;
  'notebook:replaced': null;
  'notebook:emptied': null;
  'app:flush': null;
  'reminder:saved': null;
  'alert:open': null;
  'notifications:status': null;
  'update:status': UpdateStatus;
  'settings:changed': SettingsSnapshot;
  'settings-sync:status': SettingsSyncStatus;
  'sync:notices': null;
  'sync:cut-off': null;
  'ask:delta': { requestId: string; text: string };
  'ask:reembed': { running: boolean; done: number; total: number; pack: string };
  'ml:download': DownloadProgress;
  'stt:download': DownloadProgress;
  'cleanup:download': DownloadProgress;
  'voice:level': { rms: number; peak: number; seconds: number; capped: boolean };
  'voice:error': { message: string; kept: boolean };
  'voice:taken': { id: string; take: number; kept: boolean };
  'voice:mic': MicAccess;
  'voice:drain': null;
  'voice:open-settings': string;
  'dictation://state': {
    take: number;
    state: string;
    delivery?: { kind: string; reason?: string };
    text: string;
    kept: boolean;
    kind: string;
    message: string;
  };
  'dictation://level': { take: number; rms: number };
  'dictation:press': { atMs: number; tap?: boolean };
  'dictation:release': null;
  'dictation:chord': null;
  'dictation:esc': null;
  'dictation:trigger': DictationTriggerStatus;
  'dictation:own-app-taken': { take: number };
  'quickcapture:summon': { mode: 'compose' | 'recording' };
  'quickcapture:voice-press': { summoned: boolean };
  'quickcapture:voice-release': null;
  'quickcapture:dismiss': null;
}

export type EventName = keyof EventMap;

// The map is written by hand, the name list is generated from the native
// event table: the type check fails, naming the events, when they part.
const mapOnlyNamesNativeEvents: NoneOf<Exclude<EventName, NativeEventName>> = true;
const mapNamesEveryNativeEvent: NoneOf<Exclude<NativeEventName, EventName>> = true;
void mapOnlyNamesNativeEvents;
void mapNamesEveryNativeEvent;
