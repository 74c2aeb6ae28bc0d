import { beforeEach, describe, expect, it } from 'vitest';
import { setTransport } from '../../src/lib/bridge/client';
import { createFakeTransport } from '../../src/lib/bridge/fake';
import { SLATE, categoryColor } from '../../src/lib/categoryColor';
import { dragsWindowFromBand } from '../../src/lib/dialog/dragsWindowFromBand';
import { deviceNoun } from '../../src/lib/platform';
import {
  clickCategoryRow, clickMenuButton, discardCapture, followWindowWidth, goBackFromNote, openCapture, openNote,
  resetUiForTests, showOtherVersion, showView, takeCaptureDiscarded, takeMenuReclick, toggleSidebar, ui,
} from '../../src/lib/stores/ui.svelte';

beforeEach(() => resetUiForTests());

describe('navigation', () => {
  it('a second click on the current section goes back to its start and waits once for the view', () => {
    clickCategoryRow('C1');
    expect([ui.view, ui.browseCategoryId, ui.menuReclick]).toEqual(['browse', 'C1', null]);
    clickCategoryRow('C1');
    expect(takeMenuReclick('browseCategory')).toBe(true);
    expect(takeMenuReclick('browseCategory')).toBe(false);
    openNote('N');
    clickMenuButton('browse');
    expect([ui.browseCategoryId, ui.detailEntryId, ui.menuReclick]).toEqual([null, null, 'browse']);
    ui.browseKept = { query: 'q', lens: 'categories' };
    clickMenuButton('settings');
    expect([ui.view, ui.settingsPage, ui.browseKept, ui.menuReclick]).toEqual(['settings', 'hub', null, null]);
  });

  it('Back from "the other version" returns to the note it came from, else closes', () => {
    openNote('A');
    showOtherVersion('A', 'B');
    goBackFromNote();
    expect(ui.detailEntryId).toBe('A');
    goBackFromNote();
    expect(ui.detailEntryId).toBeNull();
    openNote('A');
    showView('timeline');
    expect(ui.detailEntryId).toBeNull();
  });
});

describe('the capture card', () => {
  it('opening over a card with words, or during its save, changes nothing; a seed never leaks into the next card', () => {
    openCapture('compose', 'seed');
    ui.captureHasWords = true;
    openCapture('recording', null);
    expect([ui.captureState, ui.captureSeed]).toEqual(['compose', 'seed']);
    ui.captureHasWords = false;
    ui.captureSaving = true;
    discardCapture();
    expect(ui.captureOpen).toBe(true);
    ui.captureSaving = false;
    openCapture('recording');
    expect([ui.captureState, ui.captureSeed]).toEqual(['recording', null]);
  });

  it('Escape during a take over typed words ends the take and keeps the words; a second Escape discards', () => {
    openCapture('recording');
    ui.captureHasWords = true;
    discardCapture();
    expect([ui.captureOpen, ui.voiceCancelNonce, takeCaptureDiscarded()]).toEqual([true, 1, false]);
    discardCapture();
    expect([ui.captureOpen, takeCaptureDiscarded(), takeCaptureDiscarded()]).toEqual([false, true, false]);
  });
});

describe('the sidebar and the window width', () => {
  type Step = 'narrow' | 'wide' | 'toggle';
  it.each([
    ['narrowing folds, widening unfolds', ['wide', 'narrow', 'wide'], [false, true, false]],
    ['a fold by the person stays when the window widens', ['wide', 'toggle', 'narrow', 'wide'], [false, true, true, true]],
    ['an unfold by the person over a narrow window stays', ['narrow', 'toggle', 'wide', 'narrow'], [true, false, false, true]],
  ] as [string, Step[], boolean[]][])('%s', (_, steps, folded) => {
    const seen = steps.map((step) => {
      if (step === 'toggle') toggleSidebar();
      else followWindowWidth(step === 'narrow');
      return ui.sidebarCollapsed;
    });
    expect(seen).toEqual(folded);
  });
});

describe('a category colour', () => {
  it.each([
    ['#E89B17', '#E89B17'],
    ['#8a5bd6', '#8a5bd6'],
    ['red;background:url(x)', SLATE],
    ['#E89B17;color:red', SLATE],
    ['#FFF', SLATE],
    [null, SLATE],
  ])('%j is drawn as %s', (hex, drawn) => {
    expect(categoryColor(hex)).toBe(drawn);
  });
});

describe('the device noun', () => {
  it('is "this computer" here and "this device" on macOS', () => {
    expect(deviceNoun({ os: 'linux', modifier: 'ctrl', systemHides: false })).toBe('this computer');
    expect(deviceNoun({ os: 'linux', modifier: 'ctrl', systemHides: false }, true)).toBe('This computer');
    expect(deviceNoun({ os: 'macos', modifier: 'meta', systemHides: true })).toBe('this device');
  });
});

describe('dragging the window from a scrim', () => {
  // The fake transport records the drag request: a headless window cannot be dragged.
  function scrimUnderTitleBar() {
    document.body.innerHTML = '<header data-titlebar></header><div class="scrim"></div>';
    const bar = document.querySelector('header')!;
    bar.getBoundingClientRect = () => ({ bottom: 48 }) as DOMRect;
    const scrim = document.querySelector<HTMLElement>('.scrim')!;
    let clicks = 0;
    scrim.addEventListener('click', () => clicks++);
    const action = dragsWindowFromBand(scrim);
    const fake = createFakeTransport();
    fake.on('window:start_dragging', () => null);
    setTransport(fake);
    const mouse = (type: string, x: number, y: number, init: MouseEventInit = {}) =>
      (type === 'mousedown' ? scrim : window).dispatchEvent(
        new MouseEvent(type, { clientX: x, clientY: y, button: 0, buttons: 1, detail: 1, bubbles: true, ...init }),
      );
    const press = (moveBy: number, at = 20) => {
      mouse('mousedown', 100, at);
      mouse('mousemove', 100 + moveBy, at);
      mouse('mouseup', 100 + moveBy, at, { buttons: 0 });
      scrim.dispatchEvent(new MouseEvent('click', { detail: 1, bubbles: true }));
    };
    return { scrim, fake, press, mouse, clicks: () => clicks, action, drags: () => fake.calls.filter((c) => c.name === 'window:start_dragging').length };
  }

  it('a 3 px wiggle is a click; 4 px drags and swallows the click that ends it', () => {
    const s = scrimUnderTitleBar();
    s.press(3);
    expect([s.clicks(), s.drags()]).toEqual([1, 0]);
    s.press(4);
    expect([s.clicks(), s.drags()]).toEqual([1, 1]);
    s.action.destroy();
  });

  it('never drags below the title bar, with the button up, or on a double click; keyboard clicks always pass', () => {
    const s = scrimUnderTitleBar();
    s.press(10, 200);
    s.mouse('mousedown', 100, 20);
    s.mouse('mousemove', 120, 20, { buttons: 0 });
    s.mouse('mousedown', 100, 20, { detail: 2 });
    s.mouse('mousemove', 120, 20);
    expect(s.drags()).toBe(0);
    s.press(10);
    s.scrim.dispatchEvent(new MouseEvent('click', { detail: 0, bubbles: true }));
    expect(s.drags()).toBe(1);
    expect(s.clicks()).toBe(2);
    s.action.destroy();
  });
});
