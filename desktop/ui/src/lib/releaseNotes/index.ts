// The release notes compiled into the page: sections headed "## <version>",
// newest first, each listing what changed for the person in that version.
import notesText from './notes.txt?raw';

/** The section of `version`: its text up to the next heading, trimmed; null when there is none or it is empty. */
export function releaseNotesOf(version: string | null, text: string = notesText): string | null {
  if (!version) return null;
  const lines = text.split(/\r?\n/);
  let inside = false;
  const body: string[] = [];
  for (const line of lines) {
    if (line.startsWith('## ')) {
      if (inside) break;
      inside = line.slice(3).trim().split(/\s+/)[0] === version;
      continue;
    }
    if (inside) body.push(line);
  }
  const notes = body.join('\n').trim();
  return notes ? notes : null;
}
