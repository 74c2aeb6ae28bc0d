// Finding the executable's files under a test's home folder.
import { readdirSync } from 'node:fs';
import { join } from 'node:path';

// The path of the first file called `name` below `folder`, or null. The
// executable writes its files through a `.tmp` sibling and a rename, so an
// entry listed here may be gone a moment later: the walk takes each entry's
// kind from the listing and never stats what it read.
export function findFile(folder, name) {
  let entries;
  try {
    entries = readdirSync(folder, { withFileTypes: true });
  } catch {
    return null;
  }
  for (const entry of entries) {
    const path = join(folder, entry.name);
    if (entry.name === name) return path;
    if (entry.isDirectory()) {
      const found = findFile(path, name);
      if (found) return found;
    }
  }
  return null;
}
