// Closing a popup from outside it, by the events each popup chose.
import { afterEach, describe, expect, it } from 'vitest';
import { dismiss, type DismissOptions } from '../../src/lib/dialog/dismiss';

afterEach(() => (document.body.innerHTML = ''));

function popup(options: Omit<DismissOptions, 'onclose'>) {
  const node = document.createElement('div');
  const inside = document.createElement('button');
  const outside = document.createElement('button');
  node.append(inside);
  document.body.append(node, outside);
  let closed = 0;
  const action = dismiss(node, { ...options, onclose: () => closed++ });
  return { inside, outside, action, closed: () => closed };
}

const mouse = (type: string) => new MouseEvent(type, { bubbles: true, cancelable: true });
const key = (k: string, repeat = false) => new KeyboardEvent('keydown', { key: k, repeat, bubbles: true, cancelable: true });

describe('the popup dismissal', () => {
  it.each([
    ['a press beside it', { press: true }, (p: ReturnType<typeof popup>) => p.outside.dispatchEvent(mouse('mousedown')), 1],
    ['a press inside it', { press: true }, (p: ReturnType<typeof popup>) => p.inside.dispatchEvent(mouse('mousedown')), 0],
    ['a press it did not ask for', {}, (p: ReturnType<typeof popup>) => p.outside.dispatchEvent(mouse('mousedown')), 0],
    ['a right click beside it', { rightClick: true }, (p: ReturnType<typeof popup>) => p.outside.dispatchEvent(mouse('contextmenu')), 1],
    ['the window losing focus', { blur: true }, () => window.dispatchEvent(new Event('blur')), 1],
    ['the window changing size', { resize: true }, () => window.dispatchEvent(new Event('resize')), 1],
    ['Escape', { escape: true }, (p: ReturnType<typeof popup>) => p.inside.dispatchEvent(key('Escape')), 1],
    ['a held Escape', { escape: true }, (p: ReturnType<typeof popup>) => p.inside.dispatchEvent(key('Escape', true)), 0],
    ['another key', { escape: true }, (p: ReturnType<typeof popup>) => p.inside.dispatchEvent(key('Enter')), 0],
  ] as const)('%s closes it %i time(s)', (_, options, act, times) => {
    const p = popup(options);
    act(p);
    expect(p.closed()).toBe(times);
    p.action.destroy();
  });

  it('a press beside it lands on nothing under it, and swallowed clicks too', () => {
    const p = popup({ press: true, swallowClicks: true });
    const down = mouse('mousedown');
    const click = mouse('click');
    let heard = 0;
    p.outside.addEventListener('click', () => heard++);
    p.outside.dispatchEvent(down);
    p.outside.dispatchEvent(click);
    expect([down.defaultPrevented, click.defaultPrevented, heard]).toEqual([true, true, 0]);
    p.inside.addEventListener('click', () => heard++);
    p.inside.dispatchEvent(mouse('click'));
    expect(heard).toBe(1);
    p.action.destroy();
  });

  it('closes through the newest callback, and hears nothing once destroyed', () => {
    const p = popup({ resize: true });
    let newer = 0;
    p.action.update({ resize: true, onclose: () => newer++ });
    window.dispatchEvent(new Event('resize'));
    p.action.destroy();
    window.dispatchEvent(new Event('resize'));
    expect([p.closed(), newer]).toEqual([0, 1]);
  });
});
