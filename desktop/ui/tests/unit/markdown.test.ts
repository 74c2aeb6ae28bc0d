import { describe, expect, it } from 'vitest';
import { docToMarkdown, inlineToNodes, markdownToDoc } from '../../src/lib/editor/markdown';
import { plainFirstLine, plainText, renderPreview, trimmingTrailingEmptyBlocks } from '../../src/lib/markdown';

// Runs as [text, marks...] for compact expectations.
const runs = (line: string) => inlineToNodes(line).map((n) => [n.text, ...(n.marks ?? []).map((m) => m.type)]);
const roundTrip = (md: string) => docToMarkdown(markdownToDoc(md));

describe('reading and writing blocks', () => {
  it.each([
    ['two lines around a blank one', 'first\n\nsecond'],
    ['headings and a line of three "#"', '# Title\n## Heading\n### not a heading'],
    ['an indented heading marker is body text', '    # body\n\t## body'],
    ['constructs the schema does not model', '> quote\n    indented body\n```\ncode'],
    ['a "-" list, a nested "-" list, then a "*" list', '- a\n    - b\n* c'],
    ['"+" bullets and ordered items from 1', '+ x\n+ y\n1. one\n2. two'],
    ['an empty item and an empty text', '- \n'],
    ['the empty text', ''],
  ])('%s writes back unchanged', (_name, md) => {
    expect(roundTrip(md)).toBe(md);
  });

  it('two lines with a blank one between read as three paragraphs', () => {
    const doc = markdownToDoc('a\n\nb');
    expect(doc.content.map((b) => b.type)).toEqual(['paragraph', 'paragraph', 'paragraph']);
    expect(doc.content[1]).toEqual({ type: 'paragraph' });
  });

  it('a change of bullet marker at one level starts a sibling list; nesting goes inside the last item', () => {
    const doc = markdownToDoc('- a\n    - b\n* c');
    expect(doc.content).toEqual([
      {
        type: 'bulletList', attrs: { marker: '-' }, content: [{
          type: 'listItem', content: [
            { type: 'paragraph', content: [{ type: 'text', text: 'a' }] },
            { type: 'bulletList', attrs: { marker: '-' }, content: [
              { type: 'listItem', content: [{ type: 'paragraph', content: [{ type: 'text', text: 'b' }] }] },
            ] },
          ],
        }],
      },
      { type: 'bulletList', attrs: { marker: '*' }, content: [
        { type: 'listItem', content: [{ type: 'paragraph', content: [{ type: 'text', text: 'c' }] }] },
      ] },
    ]);
  });

  it.each([
    ['ordinals are rewritten from the first', '3. a\n7. b', '3. a\n4. b'],
    ['an indented item with nothing above is top-level', '    - x', '- x'],
    ['a tab is one level', '- a\n\t- b', '- a\n    - b'],
    ['three levels under a top-level item flatten to one', '- a\n            - b', '- a\n    - b'],
    ['a deeper item returns to its level', '- a\n    - b\n        - c\n    - d', '- a\n    - b\n        - c\n    - d'],
    ['ordered under bullet, then bullet again', '- a\n    1. b\n- c', '- a\n    1. b\n- c'],
    ['a body line closes every list', '- a\nbody\n    - b', '- a\nbody\n- b'],
    ['an ordinal too long to keep stays a line', '12345678901234567890. x', '12345678901234567890. x'],
  ])('%s', (_name, md, written) => {
    expect(roundTrip(md)).toBe(written);
  });
});

describe('reading inline text', () => {
  it.each<[string, string, (string)[][]]>([
    ['plain', 'just words', [['just words']]],
    ['bold around a word, a space and an italic word', '**bold _it_**', [['bold ', 'bold'], ['it', 'bold', 'italic']]],
    ['snake_case stays literal', 'snake_case', [['snake_case']]],
    ['spaced asterisks never pair', 'a ** b **', [['a ** b **']]],
    ['four asterisks are no empty bold', '****', [['****']]],
    ['a single asterisk pair is literal', '*word*', [['*word*']]],
    ['italic at the line start and end', '_a_', [['a', 'italic']]],
    ['italic refuses a space after the opener', '_ a_', [['_ a_']]],
    ['underline and strike', '<u>u</u> ~~s~~', [['u', 'underline'], [' '], ['s', 'strike']]],
    ['a bold content ending in a space is refused', '**hello **', [['**hello **']]],
    ['an unclosed underline is literal', '<u>open', [['<u>open']]],
    ['nested marks inside underline', '<u>**b**</u>', [['b', 'bold', 'underline']]],
    ['italic closes on the range end when inside bold', '**_a_b_**', [['a_b', 'bold', 'italic']]],
    ['astral characters count as one', '**😀**', [['😀', 'bold']]],
  ])('%s', (_name, line, expected) => {
    expect(runs(line)).toEqual(expected);
  });

  it.each([
    ['a bold run ending in a space writes the space after "**"', [{ type: 'text' as const, text: 'bold ', marks: [{ type: 'bold' as const }] }, { type: 'text' as const, text: 'x' }], '**bold** x'],
    ['bold italic is italic wrapped in bold, each run on its own', [
      { type: 'text' as const, text: 'bold ', marks: [{ type: 'bold' as const }] },
      { type: 'text' as const, text: 'it', marks: [{ type: 'bold' as const }, { type: 'italic' as const }] },
    ], '**bold** **_it_**'],
    ['every mark, innermost first', [{ type: 'text' as const, text: ' w ', marks: ['underline', 'strike', 'bold', 'italic'].map((type) => ({ type: type as 'bold' })) }], ' <u>~~**_w_**~~</u> '],
    ['white space alone stays as is', [{ type: 'text' as const, text: '  ', marks: [{ type: 'bold' as const }] }], '  '],
  ])('%s', (_name, content, written) => {
    const md = docToMarkdown({ type: 'doc', content: [{ type: 'paragraph', content }] });
    expect(md).toBe(written);
    // What is written reads back as the same text.
    expect(inlineToNodes(md).map((n) => n.text).join('')).toBe(content.map((n) => n.text).join(''));
  });

  it('bold around a word, a space and an italic word writes back wrapped per run and reads the same', () => {
    const written = roundTrip('**bold _it_**');
    expect(written).toBe('**bold** **_it_**');
    expect(roundTrip(written)).toBe(written);
  });
});

describe('trimming trailing empty blocks', () => {
  it.each([
    ['an empty item, an empty heading marker and three spaces', 'keep\n- \n## \n   ', 'keep'],
    ['an interior blank line stays', 'a\n\nb\n\n', 'a\n\nb'],
    ['an empty task item and an empty ordinal', 'a\n- [ ] \n* [x]\n12. ', 'a'],
    ['kept lines keep their bytes', '  a  \n\t- ', '  a  '],
    ['a line of marks with text is kept', 'a\n- b', 'a\n- b'],
  ])('%s', (_name, md, trimmed) => {
    expect(trimmingTrailingEmptyBlocks(md)).toBe(trimmed);
  });
});

describe('card preview', () => {
  it('escapes stored text before drawing marks', () => {
    const html = renderPreview('<img src=x onerror=alert(1)> **bold** snake_case');
    expect(html).toBe('<p>&lt;img src=x onerror=alert(1)&gt; <strong>bold</strong> snake_case</p>');
  });

  it.each([
    ['lists of one kind share a list; a blank line draws nothing', '- a\n* b\n\n1. c', '<ul><li>a</li><li>b</li></ul><ol><li>c</li></ol>'],
    ['headings are bold paragraphs', '# T\n## H\n### x', '<p><strong>T</strong></p><p><strong>H</strong></p><p>### x</p>'],
    ['underline, strike and italic', '<u>u</u> ~~s~~ _i_ a_b_c', '<p><u>u</u> <s>s</s> <em>i</em> a_b_c</p>'],
    ['pairs refuse spaced content', '** a ** ~~ b~~ _c _', '<p>** a ** ~~ b~~ _c _</p>'],
  ])('%s', (_name, md, html) => {
    expect(renderPreview(md)).toBe(html);
  });

  it('indents items by level only when asked', () => {
    const md = '- a\n    - b\n\t\t- c';
    expect(renderPreview(md)).toBe('<ul><li>a</li><li>b</li><li>c</li></ul>');
    expect(renderPreview(md, { levels: true })).toBe('<ul><li>a</li><li style="margin-left:1em">b</li><li style="margin-left:2em">c</li></ul>');
  });
});

describe('plain forms', () => {
  it('takes off every dialect mark', () => {
    expect(plainText('# T\n- **b** _i_ <u>u</u> ~~s~~\n3. snake_case')).toBe('T\nb i u s\nsnake_case');
  });

  it('the first line is the first with text once marks are off', () => {
    expect(plainFirstLine('\n- \n  ## **Hi** there\nnext')).toBe('## Hi there');
    expect(plainFirstLine('\n\n## **Hi**')).toBe('Hi');
    expect(plainFirstLine('')).toBe('');
  });
});

describe('linear-time readers', () => {
  // Every opener here is valid and no closer exists, so a reader that searches
  // for closers per opener is quadratic; the speed figure lives in the benchmark.
  const hostile = '**a ~~a _a <u>a '.repeat(25_000);
  it('read long lines of unclosed delimiters as literal text', () => {
    const nodes = inlineToNodes(hostile);
    expect(nodes.length === 1 && nodes[0].text === hostile && !nodes[0].marks).toBe(true);
    expect(renderPreview(hostile).length > hostile.length).toBe(true);
    expect(plainText(hostile) === hostile.replace(/\*\*|~~|<u>/g, '')).toBe(true);
  });
});
