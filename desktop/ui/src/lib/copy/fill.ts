/**
 * Fills "{name}" placeholders in one pass. A brace with no matching argument
 * stays as it is and scanning goes on after it; a value is never scanned
 * again, so a value holding braces (a device's name) stays literal.
 */
export function fill(template: string, args: Record<string, string | number> = {}): string {
  let out = '';
  let i = 0;
  while (i < template.length) {
    const open = template.indexOf('{', i);
    if (open < 0) break;
    const close = template.indexOf('}', open + 1);
    const name = close < 0 ? null : template.slice(open + 1, close);
    out += template.slice(i, open);
    if (name !== null && /^[A-Za-z0-9_]+$/.test(name) && Object.prototype.hasOwnProperty.call(args, name)) {
      out += String(args[name]);
      i = close + 1;
    } else {
      out += '{';
      i = open + 1;
    }
  }
  return out + template.slice(i);
}
