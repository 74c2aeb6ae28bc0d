// The self-updater as the page asks it: its status (the version and what it
// is doing) and a check now. The native side checks by itself every hour.
import { invoke } from '../bridge/client';
import type { UpdateStatus } from '../bridge/records';

export function updateStatus(): Promise<UpdateStatus> {
  return invoke('update_status');
}

export function checkNow(): Promise<UpdateStatus> {
  return invoke('update_check');
}
