// The product's outside addresses.
export const SITE_URL = 'https://quorvane.app';
export const PRIVACY_URL = 'https://quorvane.app/privacy';
export const TERMS_URL = 'https://quorvane.app/terms';
export const SUPPORT_EMAIL = 'support@quorvane.app';
export const FEEDBACK_MAILTO = `mailto:${SUPPORT_EMAIL}?subject=${encodeURIComponent('Quorvane for desktop — feedback')}`;
