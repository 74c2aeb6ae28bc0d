// The interface state of the main window: which view, which settings page,
// which overlay, and the capture card's state. The theme, the note mode and
// the card's auto-save are the settings document's; the rest lives with the
// page.
import { prefs } from './settings.svelte';
import type { Theme } from '../pageStorage/settings-document';

export type View = 'timeline' | 'browse' | 'ask' | 'dictation' | 'settings';
export type Section = View | 'browseCategory';
export type CaptureState = 'compose' | 'recording' | 'transcribing' | 'preview';

interface UiState {
  view: View;
  settingsPage: string;
  syncPageRoute: 'devices' | 'testCode' | null;
  syncKeyScreenOpen: boolean;
  sidebarCollapsed: boolean;
  menuReclick: Section | null;
  captureOpen: boolean;
  captureState: CaptureState;
  paletteOpen: boolean;
  detailEntryId: string | null;
  detailStep: { from: string; to: string } | null;
  captureSeed: string | null;
  captureHasWords: boolean;
  captureSaving: boolean;
  selectedDay: number | null;
  selectedWeek: number | null;
  browseKept: { query: string; lens: string } | null;
  browseCategoryId: string | null;
  voiceStopNonce: number;
  voiceCancelNonce: number;
  voiceStopByVoiceKey: boolean;
}

function defaults(): UiState {
  return {
    view: 'timeline',
    settingsPage: 'hub',
    syncPageRoute: null,
    syncKeyScreenOpen: false,
    sidebarCollapsed: false,
    menuReclick: null,
    captureOpen: false,
    captureState: 'compose',
    paletteOpen: false,
    detailEntryId: null,
    detailStep: null,
    captureSeed: null,
    captureHasWords: false,
    captureSaving: false,
    selectedDay: null,
    selectedWeek: null,
    browseKept: null,
    browseCategoryId: null,
    voiceStopNonce: 0,
    voiceCancelNonce: 0,
    voiceStopByVoiceKey: false,
  };
}

const state = $state<UiState>(defaults());

type Persisted = { theme: Theme; detailMode: 'sheet' | 'page'; captureAutoSave: boolean };

/**
 * The interface state. The persisted fields read through the settings
 * document (a state proxy takes no accessors, so this is a plain facade).
 */
export const ui = {} as UiState & Readonly<Persisted>;
for (const key of Object.keys(defaults()) as (keyof UiState)[])
  Object.defineProperty(ui, key, {
    get: () => state[key],
    set: (v: never) => {
      state[key] = v;
    },
    enumerable: true,
  });
for (const key of ['theme', 'detailMode', 'captureAutoSave'] as const)
  Object.defineProperty(ui, key, { get: () => prefs[key], enumerable: true });

function closeNote(): void {
  state.detailEntryId = null;
  state.detailStep = null;
}

export function showView(view: View): void {
  state.menuReclick = null;
  if (view === 'settings' && state.view !== 'settings') state.settingsPage = 'hub';
  if (state.view === 'browse' && view !== 'browse') {
    state.browseKept = null;
    state.browseCategoryId = null;
  }
  state.view = view;
  closeNote();
}

export function openSettings(page: string): void {
  showView('settings');
  state.settingsPage = page;
}

export function backToSettingsHub(): void {
  state.settingsPage = 'hub';
}

/** A click on a sidebar section button: on the current section it goes back to its start. */
export function clickMenuButton(view: View): void {
  if (view !== state.view) {
    showView(view);
    return;
  }
  if (view === 'settings') state.settingsPage = 'hub';
  if (view === 'browse') state.browseCategoryId = null;
  state.menuReclick = view;
  closeNote();
}

export function clickCategoryRow(id: string): void {
  const again = state.view === 'browse' && state.browseCategoryId === id;
  if (state.view !== 'browse') showView('browse');
  state.browseCategoryId = id;
  closeNote();
  state.menuReclick = again ? 'browseCategory' : null;
}

/** Answers once whether a second click waits for this section. */
export function takeMenuReclick(section: Section): boolean {
  if (state.menuReclick !== section) return false;
  state.menuReclick = null;
  return true;
}

/** Does nothing over a card with words or a save in flight: another state would lose them. */
export function openCapture(captureState: CaptureState = 'compose', seed: string | null = null): void {
  if (state.captureOpen && (state.captureHasWords || state.captureSaving)) return;
  state.captureState = captureState;
  state.captureSeed = seed;
  state.captureOpen = true;
}

let discarded = false;

/** The person threw the card away (Escape, the scrim). */
export function discardCapture(): void {
  if (state.captureSaving) return;
  const overTake = state.captureState === 'recording' || state.captureState === 'transcribing';
  if (state.captureOpen && overTake && state.captureHasWords) {
    // The take ends and the words stay; a second Escape discards.
    state.voiceCancelNonce++;
    state.captureState = 'compose';
    return;
  }
  discarded = true;
  closeOverlays();
}

/** Answers once whether the last card was discarded rather than saved. */
export function takeCaptureDiscarded(): boolean {
  const was = discarded;
  discarded = false;
  return was;
}

export function closeOverlays(): void {
  state.captureOpen = false;
  state.captureSeed = null;
  state.captureHasWords = false;
  state.paletteOpen = false;
  closeNote();
}

export function openNote(id: string): void {
  state.detailEntryId = id;
  state.detailStep = null;
}

/** "Show the other version" takes the screen; Back returns to the note it came from. */
export function showOtherVersion(from: string, to: string): void {
  state.detailEntryId = to;
  state.detailStep = { from, to };
}

export function noteToGoBackTo(): string | null {
  const step = state.detailStep;
  return step && step.to === state.detailEntryId ? step.from : null;
}

export function goBackFromNote(): void {
  const back = noteToGoBackTo();
  if (back === null) closeNote();
  else {
    state.detailEntryId = back;
    state.detailStep = null;
  }
}

let wasNarrow: boolean | null = null;
let foldedByWidth = false;

/** The first look at the window and every crossing of the narrow width. */
export function followWindowWidth(narrow: boolean): void {
  if (narrow === wasNarrow) return;
  wasNarrow = narrow;
  if (narrow) {
    if (!state.sidebarCollapsed) {
      state.sidebarCollapsed = true;
      foldedByWidth = true;
    }
  } else if (foldedByWidth) {
    state.sidebarCollapsed = false;
    foldedByWidth = false;
  }
}

/** The person's own fold, which the width leaves alone until the next crossing. */
export function toggleSidebar(): void {
  state.sidebarCollapsed = !state.sidebarCollapsed;
  foldedByWidth = false;
}

export function applyThemeAttribute(theme: Theme): void {
  if (typeof document === 'undefined') return;
  if (theme === 'system') document.documentElement.removeAttribute('data-theme');
  else document.documentElement.setAttribute('data-theme', theme);
}

export function setTheme(theme: Theme): void {
  prefs.theme = theme;
  applyThemeAttribute(theme);
}

/** For tests: the state of a fresh window. */
export function resetUiForTests(): void {
  Object.assign(state, defaults());
  wasNarrow = null;
  foldedByWidth = false;
  discarded = false;
}
