// Every settings page: its id (the value of `ui.settingsPage`), the title in
// the view's header band, and the component that draws it.
import type { Component } from 'svelte';
import AboutPage from './AboutPage.svelte';
import AccountPage from './AccountPage.svelte';
import AcknowledgementsPage from './AcknowledgementsPage.svelte';
import AppearancePage from './AppearancePage.svelte';
import CapturePage from './CapturePage.svelte';
import DictationSettingsPage from './DictationSettingsPage.svelte';
import PrivacyPage from './PrivacyPage.svelte';
import RemindersPage from './RemindersPage.svelte';
import RecentlyDeletedPage from './RecentlyDeletedPage.svelte';
import SettingsHub from './SettingsHub.svelte';
import ShortcutsPage from './ShortcutsPage.svelte';
import StartupPage from './StartupPage.svelte';
import SyncPage from './SyncPage.svelte';
import VoicePage from './VoicePage.svelte';

export interface SettingsPage {
  title: string;
  // Each page takes its own props; the view passes only `title`.
  component: Component<any>; // eslint-disable-line @typescript-eslint/no-explicit-any
}

export const HUB = 'hub';

export const PAGES: Record<string, SettingsPage> = {
  hub: { title: 'Settings', component: SettingsHub },
  appearance: { title: 'Appearance', component: AppearancePage },
  shortcuts: { title: 'Shortcuts', component: ShortcutsPage },
  capture: { title: 'Capture & Categories', component: CapturePage },
  reminders: { title: 'Reminders', component: RemindersPage },
  startup: { title: 'Startup & Updates', component: StartupPage },
  voice: { title: 'Voice & AI', component: VoicePage },
  dictation: { title: 'Dictation', component: DictationSettingsPage },
  sync: { title: 'Sync', component: SyncPage },
  recentlyDeleted: { title: 'Recently Deleted', component: RecentlyDeletedPage },
  account: { title: 'Account', component: AccountPage },
  privacy: { title: 'Privacy', component: PrivacyPage },
  acknowledgements: { title: 'Acknowledgements', component: AcknowledgementsPage },
  about: { title: 'About', component: AboutPage },
};

/** The page to show: an unknown id shows the hub. */
export function pageOf(id: string): SettingsPage & { id: string } {
  const known = Object.hasOwn(PAGES, id) ? id : HUB;
  return { id: known, ...PAGES[known] };
}
