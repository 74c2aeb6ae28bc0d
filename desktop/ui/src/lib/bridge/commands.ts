// The whole command surface as the page uses it: each command's snake_case
// name, its arguments (one object of camelCase keys, or none) and its answer.
// The native dispatcher has one more, `voice_spool_clear`, which the page
// never invokes.
import { NATIVE_COMMAND_NAMES, type NativeCommandName } from './names.generated';
import type { NoneOf } from './noneOf';
import type * as R from './records';
import type {
  AskAnswerResult, AskMessage, AskTopicScope, AuthDevice, AuthIdentity, AuthStatus, BridgeCategory,
  BridgeEntry, BrowseOutcome, BrowseTopicOutcome, BrowseTopicPage, CapturedNote, CleanupChoice,
  CleanupModelStatus, Confirmation, DeletedRow, DeleteNowReach, DeleteNowWord, DeleteQuestionFacts,
  DiagArea, DiagFieldValue, DiagLevel, DictationCursor, DictationTake, DictationTriggerStatus, EntryFilter,
  IdentityRemoval, ImportSummary, InstructionsSize, LoginItemStatus, MicAccess, MlModelStatus,
  ModelStatus, MoveAnswer, MoveLookAnswer, NewsRead, NotebookExported, NotebookInfo,
  NotebookOpenFailure, NotificationStatus, PageCursor, PairProgress, PairSession, ParseOptions,
  ParseResult, ProviderAnswer, ProviderForm, ProviderStatus, QrMatrix, RecoveryCodeTestWord,
  SavedEdit, SearchPack, SearchPackStatus, SettingsSnapshot, SettingsSyncStatus, ShortcutBinding,
  ShortcutFailure, SignOutQuestionFacts, SignOutRemoval, SortBy, SttModels, SyncConflicts,
  SyncEnableResult, SyncForgetResult, SyncNotices, SyncNowResult, SyncRoster, SyncStatus,
  TelemetryStatus, Transcript, UpdateStatus, VocabularyTerm, VoiceSpoolRow, VoiceStarted,
  VoiceStopped, AccountLook, StartOverAsk, StartOverResult, StartOverRun,
} from './records';

export type AccessibilityStatus = R.AccessibilityStatus;

/** name → [arguments, answer]; `void` arguments means the command takes none. */
export interface CommandMap {
  // Notes and entries
  data_changed: [{ ids?: string[] }, null];
  data_wipe: [void, null];
  entries_count: [{ filter: EntryFilter; sortBy: SortBy }, number];
  entries_page: [{ filter: EntryFilter; afterCursor: PageCursor | null; offset?: number; limit: number; sortBy: SortBy }, BridgeEntry[]];
  entries_search: [{ query: string }, BrowseOutcome];
  entry_delete: [{ id: string }, boolean];
  entry_get: [{ id: string }, BridgeEntry | null];
  entry_save_merging: [{ modified: BridgeEntry; base: BridgeEntry }, SavedEdit | null];
  entry_show: [{ id: string }, BridgeEntry | null];
  entry_update_if_exists: [{ id: string; patch: Partial<BridgeEntry> }, BridgeEntry | null];
  entry_upsert: [{ entry: BridgeEntry }, null];
  notebook_info: [void, NotebookInfo];
  // Trash
  deleted_delete_now: [{ id: string }, DeleteNowWord];
  deleted_entries: [void, DeletedRow[]];
  deleted_reach: [{ id: string }, DeleteNowReach];
  deleted_recover: [{ id: string }, boolean];
  deleted_sweep: [void, number];
  // Categories
  categories_list: [void, BridgeCategory[]];
  categories_reorder: [{ ids: string[] }, null];
  category_delete: [{ id: string }, null];
  category_upsert: [{ category: BridgeCategory }, null];
  shortcut_is_taken: [{ shortcut: string; categoryId: string | null; typeKeyword: string | null }, boolean];
  // Date windows
  activity_entries: [{ startIso: string; endIso: string; limit: number }, { entries: BridgeEntry[]; totalTouched: number }];
  completed_todos: [{ startIso: string; endIso: string; limit: number }, BridgeEntry[]];
  due_items: [{ startIso: string; endIso: string; limit: number }, BridgeEntry[]];
  open_items: [{ limit: number }, BridgeEntry[]];
  scheduled_items: [{ startIso: string; endIso: string; limit: number; includeNotes: boolean }, BridgeEntry[]];
  upcoming_reminders: [{ limit: number }, BridgeEntry[]];
  // Capture parsing
  parse_capture: [{ raw: string; configOverrides: ParseOptions }, ParseResult];
  // Browse and search
  browse_topic: [{ scope: AskTopicScope }, BrowseTopicOutcome];
  browse_topic_page: [{ scope: AskTopicScope; ids: string[] }, BrowseTopicPage];
  // Notebook file
  notebook_export: [void, NotebookExported | null];
  notebook_import: [{ mode: R.ImportMode }, ImportSummary | null];
  notebook_open_failure: [void, NotebookOpenFailure | null];
  notebook_open_retry: [void, NotebookOpenFailure | null];
  // Ask
  ask_answer: [{ question: string; history: AskMessage[]; cloudAllowed: boolean; previousCited: string[]; requestId: string; consentAccount: string | null }, AskAnswerResult];
  ask_is_typed_command: [{ question: string }, boolean];
  ask_model_cancel_download: [void, null];
  ask_model_download: [{ key: string }, boolean];
  ask_model_remove: [{ key: string }, boolean];
  ask_model_status: [void, MlModelStatus[]];
  ask_pack_status: [void, SearchPackStatus];
  ask_question_language: [{ question: string }, string];
  ask_set_categories: [{ categories: BridgeCategory[] }, null];
  ask_set_pack: [{ pack: SearchPack }, SearchPackStatus];
  ask_set_vocabulary: [{ terms: VocabularyTerm[] }, null];
  // Speech models
  stt_model_cancel_download: [void, null];
  stt_model_download: [{ key: string }, null];
  stt_model_remove: [{ key: string }, boolean];
  stt_model_status: [void, ModelStatus];
  stt_models: [{ language: string | null; preferred: string | null }, SttModels];
  stt_preload: [{ language: string | null; model: string | null }, null];
  stt_speech_load: [{ when: string }, null];
  // Transcript clean-up
  cleanup_instructions_size: [{ text: string }, InstructionsSize];
  cleanup_model_download: [void, null];
  cleanup_model_remove: [void, boolean];
  cleanup_model_status: [void, CleanupModelStatus];
  cleanup_model_unload: [void, null];
  cleanup_provider_remove: [void, ProviderAnswer];
  cleanup_provider_save: [{ form: ProviderForm; noticeAccepted?: string }, ProviderAnswer];
  cleanup_provider_status: [void, ProviderStatus];
  // Account
  account_delete: [void, AuthStatus];
  auth_apple_begin: [void, string];
  auth_apple_complete: [{ code: string }, AuthStatus];
  auth_apple_wait: [void, AuthStatus];
  auth_cancel_sign_in: [void, null];
  auth_confirm_apple: [void, Confirmation];
  auth_confirm_google: [void, Confirmation];
  auth_devices: [void, AuthDevice[]];
  auth_identities: [void, AuthIdentity[]];
  auth_link_cancel: [void, AuthStatus];
  auth_link_existing: [void, AuthStatus];
  auth_link_separate: [void, AuthStatus];
  auth_remove_identity: [{ id: string }, IdentityRemoval];
  auth_retry_session_read: [void, AuthStatus];
  auth_revoke_device: [{ id: string }, boolean];
  auth_sign_in_google: [void, AuthStatus];
  auth_sign_out: [void, AuthStatus];
  auth_status: [void, AuthStatus];
  delete_question: [void, DeleteQuestionFacts];
  sign_out_question: [void, SignOutQuestionFacts];
  sign_out_remove: [{ sessionEpoch: number; shownChanges: number }, SignOutRemoval];
  // Sync
  sync_account_look: [void, AccountLook];
  sync_code_reminder_not_now: [{ session: number }, null];
  sync_conflicts: [void, SyncConflicts];
  sync_copy_recovery_code: [{ code: string }, null];
  sync_cut_off_device: [{ id: string }, SyncForgetResult];
  sync_cut_off_notice_take: [void, boolean];
  sync_damaged_forget: [{ sessionEpoch: number }, 'done' | 'failed' | 'refused'];
  sync_damaged_remove: [{ sessionEpoch: number }, SignOutRemoval];
  sync_device_lock: [{ id: string; act: string; reason: string }, null];
  sync_device_pass_drop: [void, null];
  sync_devices: [void, SyncRoster];
  sync_dismiss_account_notice: [{ key: string; session: number }, null];
  sync_forget_device: [{ id: string }, SyncForgetResult];
  sync_merge_back_auto: [void, MoveAnswer];
  sync_merge_back_tapped: [void, null];
  sync_move_answered: [void, null];
  sync_move_closed: [void, null];
  sync_move_look: [void, MoveLookAnswer];
  sync_move_run: [{ kind: string; epoch: number }, MoveAnswer];
  sync_move_signed_in: [void, boolean];
  sync_move_stop: [void, null];
  sync_notices: [void, SyncNotices];
  sync_now: [void, SyncNowResult];
  sync_nudge: [void, null];
  sync_read_keys_again: [{ atOnce: boolean }, SyncStatus];
  sync_recover: [{ code: string }, SyncEnableResult];
  sync_recovery_code_saved: [void, null];
  sync_regenerate_recovery: [{ reason: string }, string];
  sync_save_recovery_code: [{ code: string; title: string }, boolean];
  sync_set_code_reminder_off: [{ off: boolean; session: number }, null];
  sync_set_consent: [{ granted: boolean; session?: number }, SyncStatus];
  sync_set_enabled: [{ enabled: boolean }, SyncEnableResult];
  sync_start_backup_over: [void, StartOverResult];
  sync_start_over_ask: [void, StartOverAsk];
  sync_start_over_confirmed: [{ epoch: number; confirmed: { categories: number; inJoin: number } }, StartOverRun];
  sync_status: [void, SyncStatus];
  sync_test_recovery_code: [{ code: string; session: number }, RecoveryCodeTestWord];
  // Pairing
  pair_accept_key: [void, SyncEnableResult];
  pair_authorize_session: [{ attempt: number; reason: string }, PairProgress];
  pair_begin: [{ mode: string; attempt: number }, PairSession];
  pair_cancel: [{ attempt: number | null }, null];
  pair_confirm_digits: [void, PairProgress];
  pair_drop_expired: [void, null];
  pair_poll_session: [void, PairProgress];
  pair_qr_matrix: [{ payloadB64: string }, QrMatrix];
  pair_release_key: [void, PairProgress];
  pair_waiting_session: [void, PairSession | null];
  // Reminders and notifications
  notifications_open_settings: [void, null];
  notifications_request_permission: [void, string];
  notifications_set_config: [{ enabled: boolean; reminderHour: number; reminderMinute: number; alertMinutes: number[] }, null];
  notifications_status: [void, NotificationStatus];
  notifications_take_open: [void, string | null];
  // Voice notes
  voice_cancel: [void, null];
  voice_close: [void, null];
  voice_mic_access: [void, MicAccess];
  voice_mic_request: [void, MicAccess];
  voice_open_mic_settings: [void, null];
  voice_spool_forget_told: [{ line: string }, null];
  voice_spool_model_landed: [void, null];
  voice_spool_next: [{ seen: string[] }, VoiceSpoolRow | null];
  voice_spool_selected_device: [void, null];
  voice_spool_settle: [{ id: string; outcome: string }, null];
  voice_spool_told: [{ id: string; line: string }, boolean];
  voice_start: [{ id: string; source: string | null; language: string | null; vocabulary: string; engine: string; consent: string; consentAccount: string | null; model: string | null }, VoiceStarted];
  voice_stop: [void, VoiceStopped];
  voice_transcribe: [{ id: string; engine: string; consent: string; consentAccount: string | null; model: string | null }, Transcript];
  // Dictation
  dictation_accessibility_request: [void, AccessibilityStatus];
  dictation_accessibility_status: [void, AccessibilityStatus];
  dictation_cancel: [void, null];
  dictation_history_clear: [void, number];
  dictation_history_delete: [{ id: string }, boolean];
  dictation_history_list: [{ before: DictationCursor | null; limit: number }, DictationTake[]];
  dictation_history_rerun_cleanup: [{ id: string; cleanup: CleanupChoice }, DictationTake | null];
  dictation_history_retention_get: [void, number | null];
  dictation_history_retention_set: [{ days: number | null }, number];
  dictation_history_save_as_note: [{ id: string; note: CapturedNote }, string];
  dictation_history_search: [{ query: string; before: DictationCursor | null; limit: number }, DictationTake[]];
  dictation_history_star: [{ id: string; starred: boolean }, boolean];
  dictation_input_monitoring_request: [void, DictationTriggerStatus];
  dictation_open_accessibility_settings: [void, null];
  dictation_open_input_monitoring_settings: [void, null];
  dictation_pill_hide: [void, null];
  dictation_pill_show: [{ height: number }, null];
  dictation_start: [{ language: string | null; model: string | null; vocabulary: string; cleanup: CleanupChoice }, number];
  dictation_stop: [void, number];
  dictation_trigger_refresh: [void, DictationTriggerStatus];
  // Launch at login
  login_item_set: [{ on: boolean }, LoginItemStatus];
  login_item_show_at_next_start: [{ on: boolean }, null];
  login_item_show_window: [{ on: boolean }, LoginItemStatus];
  login_item_status: [void, LoginItemStatus];
  // Self-update and news
  news_read: [void, NewsRead];
  update_check: [void, UpdateStatus];
  update_restart: [void, null];
  update_set_prefs: [{ autoCheck: boolean; popups: boolean }, UpdateStatus];
  update_status: [void, UpdateStatus];
  // Usage counts and diagnostics
  diag_event: [{ level: DiagLevel; area: DiagArea; name: string; fields: Record<string, DiagFieldValue> }, null];
  diag_save: [void, string | null];
  diag_show_log: [void, null];
  diag_webview_error: [{ window: string; name: string; at: string; message: string }, null];
  telemetry_first_use: [{ feature: string }, null];
  telemetry_record: [{ metric: string; bucket: string }, boolean];
  telemetry_set_share: [{ share: boolean }, TelemetryStatus];
  telemetry_status: [void, TelemetryStatus];
  // Synced settings
  settings_answer_notice: [{ keepOn: boolean; session: number }, SettingsSyncStatus];
  settings_dismiss_collision: [{ key: string; session: number }, SettingsSyncStatus];
  settings_dismiss_replaced: [{ key: string | null; session: number }, SettingsSyncStatus];
  settings_dismiss_undo: [{ session: number }, SettingsSyncStatus];
  settings_keep_this_device: [{ session: number }, SettingsSyncStatus];
  settings_open: [{ cache: R.SyncedValues }, SettingsSnapshot];
  settings_set: [{ key: string; value: string | boolean }, SettingsSnapshot];
  settings_set_include: [{ on: boolean; session: number }, SettingsSyncStatus];
  settings_snapshot: [void, SettingsSnapshot | null];
  settings_sync_status: [void, SettingsSyncStatus];
  settings_undo: [{ session: number }, SettingsSyncStatus];
  settings_use_other_devices: [{ session: number }, SettingsSyncStatus];
  // Windows, shortcuts and the host
  app_flush_done: [void, null];
  assistive_tech_running: [void, boolean];
  global_shortcuts_watchdog: [void, null];
  host_clock_locale: [void, string | null];
  host_languages: [void, string[]];
  leaving_page_cleared: [void, null];
  leaving_page_owed: [void, 'emptied' | 'replaced' | 'wiped' | null];
  open_external: [{ url: string }, null];
  quick_capture_fit: [{ height: number }, null];
  quick_capture_hide: [void, null];
  set_global_shortcuts: [{ bindings: ShortcutBinding[] }, ShortcutFailure[]];
  show_main_settings: [{ page: string }, null];
}

export type CommandName = keyof CommandMap;
export type ArgsOf<K extends CommandName> = CommandMap[K][0];
export type AnswerOf<K extends CommandName> = CommandMap[K][1];

/** The commands of the native table that the page never invokes. */
const NATIVE_ONLY = ['voice_spool_clear'] as const satisfies readonly NativeCommandName[];
type NativeOnly = (typeof NATIVE_ONLY)[number];

/** Every command name the page invokes, for run-time checks. */
export const COMMAND_NAMES: readonly CommandName[] = NATIVE_COMMAND_NAMES.filter(
  (name): name is Exclude<NativeCommandName, NativeOnly> => !(NATIVE_ONLY as readonly string[]).includes(name),
);

// The map above is written by hand, the name list is generated from the
// native table: the type check fails, naming the commands, when they part.
const mapOnlyNamesNativeCommands: NoneOf<Exclude<CommandName, Exclude<NativeCommandName, NativeOnly>>> = true;
const mapNamesEveryNativeCommand: NoneOf<Exclude<NativeCommandName, CommandName | NativeOnly>> = true;
void mapOnlyNamesNativeCommands;
void mapNamesEveryNativeCommand;
