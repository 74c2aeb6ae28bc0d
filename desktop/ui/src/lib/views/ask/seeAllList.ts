// Where the See-all list of an answer comes from. The browse area owns the
// list itself and hands its component in here; until it does, the view
// draws a plain panel naming the link with a way back.
import type { Component } from 'svelte';
import type { SeeAllDto } from '../../bridge/records';

export interface SeeAllListProps {
  link: SeeAllDto;
  onclose: () => void;
}

let list: Component<SeeAllListProps> | null = null;

export function provideSeeAllList(component: Component<SeeAllListProps> | null): void {
  list = component;
}

export function seeAllList(): Component<SeeAllListProps> | null {
  return list;
}
