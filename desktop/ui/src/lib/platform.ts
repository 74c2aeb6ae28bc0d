// What the frame needs to know of the platform, from the native side's
// capabilities (never the user agent).
import type { Platform } from './bridge/transport';

/** On macOS the system draws the window buttons; elsewhere the page does. */
export function drawsWindowControls(p: Platform): boolean {
  return p.os !== 'macos';
}

/** How the page names the machine it runs on. */
export function deviceNoun(p: Platform, capitalised = false): string {
  const noun = p.os === 'macos' ? 'this device' : 'this computer';
  return capitalised ? noun[0].toUpperCase() + noun.slice(1) : noun;
}

/** The name of the place secrets are kept, in the caller's words. */
export function keyStoreName(words = 'the system keychain'): string {
  return words;
}

/** How a line addressed to the person names their machine ("your computer"). */
export function yourDevice(p: Platform): string {
  return p.os === 'macos' ? 'your Mac' : 'your computer';
}
