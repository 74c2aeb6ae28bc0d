// The voice key's table and the level meter's numbers.
import { describe, expect, it } from 'vitest';
import { barHeights, frozenHeights, levelOf, pushLevel, WAVE_BARS } from '../../src/lib/overlays/waveform';
import { createVoiceKey, type KeyFace } from '../../src/lib/voiceKey';

describe('the voice key', () => {
  const rows: [KeyFace | 'hidden', 'stop' | 'startTake' | 'nothing', boolean, boolean][] = [
    // face when pressed, pressed answers, release stops (hold), release stops (press)
    ['hidden', 'nothing', true, false],
    ['recording', 'stop', false, false],
    ['added', 'startTake', true, false],
    ['blank', 'startTake', true, false],
    ['other', 'nothing', false, false],
  ];
  it.each(rows)('pressed over %s answers %s; the release stops it: hold %s, press %s', (face, answer, holdStops, pressStops) => {
    for (const [mode, stops] of [['hold', holdStops], ['press', pressStops]] as const) {
      const key = createVoiceKey();
      const summoned = face === 'hidden';
      expect(key.pressed(summoned ? 'blank' : face, summoned, mode)).toBe(answer);
      // The release finds the take recording whenever the press started or found one.
      expect(key.released('recording')).toBe(stops);
    }
  });

  it('a release after the take ended, or a second release, stops nothing', () => {
    const key = createVoiceKey();
    key.pressed('blank', false, 'hold');
    key.takeEnded();
    expect(key.released('recording')).toBe(false);
    key.pressed('added', false, 'hold');
    expect(key.released('other')).toBe(false);
    expect(key.released('recording')).toBe(false);
  });
});

describe('the level meter', () => {
  it.each([
    [0, 0], [-1, 0], [Number.NaN, 0], [0.01, 0.19], [0.25, 0.95], [0.3, 1], [4, 1],
  ])('rms %d reads as level %d', (rms, level) => {
    expect(levelOf(rms)).toBeCloseTo(level, 5);
  });

  it('keeps the newest 28 levels, newest rightmost, padding a short history at 4 px', () => {
    let levels: number[] = [];
    for (let i = 0; i < 40; i++) levels = pushLevel(levels, i / 40);
    expect(levels).toHaveLength(WAVE_BARS);
    expect(levels.at(-1)).toBe(39 / 40);
    const short = barHeights([0.5, 1]);
    expect(short).toHaveLength(WAVE_BARS);
    expect(short.slice(0, 26).every((h) => h === 4)).toBe(true);
    expect(short.slice(26)).toEqual([14, 24]);
  });

  it('frozen bars keep 40 % of their height, or a low trace without levels', () => {
    expect(frozenHeights([1]).at(-1)).toBe(10);
    expect(new Set(frozenHeights([]))).toEqual(new Set([3]));
  });
});
