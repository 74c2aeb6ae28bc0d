import { flushSync, mount, unmount } from 'svelte';
import { afterEach, describe, expect, it } from 'vitest';
import SetupStepDots from '../../src/lib/views/settings/SetupStepDots.svelte';
import { captureSubtitle, themeWord } from '../../src/lib/views/settings/hubLines';
import { pageOf, PAGES } from '../../src/lib/views/settings/pages';

let mounted: ReturnType<typeof mount> | null = null;
afterEach(() => {
  if (mounted) unmount(mounted);
  mounted = null;
  document.body.innerHTML = '';
});

describe('the settings parts', () => {
  it('step dots fill the first steps and name the step', () => {
    mounted = mount(SetupStepDots, { target: document.body, props: { step: 2, total: 4 } });
    flushSync();
    const dots = document.querySelector('[data-testid="step-dots"]')!;
    expect(dots.getAttribute('aria-label')).toBe('Step 2 of 4');
    expect([...dots.querySelectorAll('.dot')].map((d) => d.classList.contains('filled'))).toEqual([true, true, false, false]);
  });

  it('the hub lines count categories and name the theme', () => {
    expect([0, 1, 2].map(captureSubtitle)).toEqual([
      'Type keywords, no categories yet', 'Type keywords and 1 category', 'Type keywords and 2 categories',
    ]);
    expect((['system', 'dark', 'light'] as const).map(themeWord)).toEqual(['System', 'Dark', 'Light']);
  });

  it('every page has a title; an unknown id shows the hub', () => {
    expect(Object.keys(PAGES)).toEqual([
      'hub', 'appearance', 'shortcuts', 'capture', 'reminders', 'startup', 'voice', 'dictation', 'sync', 'recentlyDeleted',
      'account', 'privacy', 'acknowledgements', 'about',
    ]);
    expect(pageOf('nowhere')).toMatchObject({ id: 'hub', title: 'Settings' });
    expect(pageOf('constructor').id).toBe('hub');
    expect(pageOf('capture').title).toBe('Capture & Categories');
  });
});
