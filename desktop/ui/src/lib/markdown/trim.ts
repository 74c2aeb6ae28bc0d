// Trailing empty blocks of a note's Markdown: lines whose content, once the
// block markup is taken off, is empty. Every saved text is trimmed of them,
// and texts are compared trimmed, so an editor that only left an empty
// paragraph at the end has not changed the note.

function lineContent(line: string): string {
  let rest = line;
  const indent = /^(?:\t| {4})+/.exec(rest);
  if (indent) rest = rest.slice(indent[0].length);
  else {
    const heading = /^(?:## |# |> )/.exec(rest);
    if (heading) rest = rest.slice(heading[0].length);
  }
  const item = /^[*+-] (?:\[[ xX]\] ?)?/.exec(rest);
  if (item) return rest.slice(item[0].length);
  const ordered = /^\p{Nd}+\. /u.exec(rest);
  return ordered ? rest.slice(ordered[0].length) : rest;
}

export function trimmingTrailingEmptyBlocks(markdown: string): string {
  const lines = markdown.split('\n');
  let end = lines.length;
  while (end > 0 && lineContent(lines[end - 1]).trim() === '') end--;
  return lines.slice(0, end).join('\n');
}
