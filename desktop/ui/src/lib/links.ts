// The product's outside addresses, and the opening of one.
import { invoke } from './bridge/client';

export const SITE_URL = 'https://quorvane.app';
// The privacy and terms pages are a deployment's own: a build may name
// others (VITE_QUORVANE_PRIVACY_URL, VITE_QUORVANE_TERMS_URL).
export const PRIVACY_URL: string = import.meta.env.VITE_QUORVANE_PRIVACY_URL || 'https://quorvane.app/privacy';
export const TERMS_URL: string = import.meta.env.VITE_QUORVANE_TERMS_URL || 'https://quorvane.app/terms';
export const SUPPORT_EMAIL = 'support@quorvane.app';
export const FEEDBACK_MAILTO = `mailto:${SUPPORT_EMAIL}?subject=${encodeURIComponent('Quorvane for desktop — feedback')}`;

/** Opens an outside address in the person's browser or mail app. */
export function openExternal(url: string): Promise<null> {
  return invoke('open_external', { url });
}
