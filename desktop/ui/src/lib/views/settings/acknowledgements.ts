// The works this build ships, with their licences: the embedded faces (whose
// licence texts are read from the very packages the faces come from), the
// page's libraries and the native libraries the program links.
import ebGaramond from '../../../../node_modules/@fontsource-variable/eb-garamond/LICENSE?raw';
import geist from '../../../../node_modules/@fontsource-variable/geist/LICENSE?raw';
import jetbrainsMono from '../../../../node_modules/@fontsource-variable/jetbrains-mono/LICENSE?raw';
import plusJakarta from '../../../../node_modules/@fontsource-variable/plus-jakarta-sans/LICENSE?raw';
import spaceGrotesk from '../../../../node_modules/@fontsource-variable/space-grotesk/LICENSE?raw';

export interface Work {
  name: string;
  licence: string;
  copyright?: string;
  note?: string;
  url: string;
}

const OFL = 'SIL Open Font License 1.1';
const firstLine = (text: string) => text.split('\n')[0].split(/ \S+\.ttf: /)[0].trim();

export const FONT_LICENCES: { name: string; text: string }[] = [
  { name: 'Plus Jakarta Sans', text: plusJakarta },
  { name: 'Geist', text: geist },
  { name: 'EB Garamond', text: ebGaramond },
  { name: 'JetBrains Mono', text: jetbrainsMono },
  { name: 'Space Grotesk', text: spaceGrotesk },
];

const fontCopyright = (name: string) => firstLine(FONT_LICENCES.find((f) => f.name === name)!.text);

export const FONTS: Work[] = [
  { name: 'Space Grotesk', licence: OFL, copyright: fontCopyright('Space Grotesk'), note: 'The display face of titles.',
    url: 'https://github.com/floriankarsten/space-grotesk' },
  { name: 'Plus Jakarta Sans', licence: OFL, copyright: fontCopyright('Plus Jakarta Sans'), note: 'The interface face and the default note font.',
    url: 'https://github.com/tokotype/PlusJakartaSans' },
  { name: 'JetBrains Mono', licence: OFL, copyright: fontCopyright('JetBrains Mono'), url: 'https://github.com/JetBrains/JetBrainsMono' },
  { name: 'Geist', licence: OFL, copyright: fontCopyright('Geist'), note: 'A note font in Settings ▸ Appearance.',
    url: 'https://github.com/vercel/geist-font' },
  { name: 'EB Garamond', licence: OFL, copyright: fontCopyright('EB Garamond'), note: 'A note font in Settings ▸ Appearance.',
    url: 'https://github.com/octaviopardo/EBGaramond12' },
];

export const LIBRARIES: Work[] = [
  { name: 'GTK 3 and WebKitGTK', licence: 'GNU LGPL 2.1 or later', note: 'The application shell: the windows and the web view every window draws in.',
    url: 'https://webkitgtk.org' },
  { name: 'Svelte', licence: 'MIT', note: 'The web user interface framework of every window.', url: 'https://svelte.dev' },
  { name: 'Tiptap and ProseMirror', licence: 'MIT', note: 'The rich-text editor toolkit that edits notes.', url: 'https://tiptap.dev' },
  { name: 'SQLite', licence: 'Public domain', note: 'Stores the notebook and searches it.', url: 'https://sqlite.org' },
  { name: 'ICU', licence: 'Unicode License v3', note: 'Unicode text: case, normalisation and word breaks.', url: 'https://icu.unicode.org' },
  { name: 'PCRE2', licence: 'BSD 3-Clause with the PCRE2 exception', note: 'The patterns the capture parser reads dates and types with.',
    url: 'https://github.com/PCRE2Project/pcre2' },
  { name: 'OpenSSL', licence: 'Apache License 2.0', note: 'Signing, hashing and encryption.', url: 'https://openssl-library.org' },
  { name: 'libcurl', licence: 'curl licence (MIT style)', note: 'HTTP and TLS to the service.', url: 'https://curl.se' },
  { name: 'libsecret', licence: 'GNU LGPL 2.1 or later', note: "Keeps sign-in secrets in the desktop's keychain.",
    url: 'https://gitlab.gnome.org/GNOME/libsecret' },
  { name: 'date and tz', licence: 'MIT', copyright: 'Copyright (c) 2015, 2016, 2017 Howard Hinnant', note: 'Dates and time zones.',
    url: 'https://github.com/HowardHinnant/date' },
  { name: 'JSON for Modern C++', licence: 'MIT', copyright: 'Copyright (c) 2013-2022 Niels Lohmann', note: 'Reads and writes JSON.',
    url: 'https://github.com/nlohmann/json' },
  { name: 'libarchive', licence: 'BSD 2-Clause', note: 'Writes the diagnostics archive.', url: 'https://libarchive.org' },
  { name: 'libayatana-appindicator', licence: 'GNU LGPL 2.1 or 3', note: 'The tray icon and its menu.',
    url: 'https://github.com/AyatanaIndicators/libayatana-appindicator' },
  { name: 'Xlib, XInput2 and XTest', licence: 'MIT/X11', note: 'The system-wide shortcuts.', url: 'https://x.org' },
];

export const APACHE_NOTICE =
  'Portions of this software are licensed under the Apache License, Version 2.0 (the "License"); you may not use ' +
  'these files except in compliance with the License. You may obtain a copy of the License at ' +
  'http://www.apache.org/licenses/LICENSE-2.0. Unless required by applicable law or agreed to in writing, software ' +
  'distributed under the License is distributed on an "AS IS" BASIS, WITHOUT WARRANTIES OR CONDITIONS OF ANY KIND, ' +
  'either express or implied. See the License for the specific language governing permissions and limitations under the License.';
