#!/usr/bin/env python3
"""Takes the lists that the reference text gives in full and writes them as
JSON, for the ask library's test that compares the shipped documents with
them whole.

    tools/ask-reference/extract.py REFERENCE_DIR > core/quorvane-ask/tests/data/reference_lists.json

REFERENCE_DIR holds the reference text as Markdown files. Each list is found
by the sentence that introduces it and read as its quoted entries, exactly as
written (trailing spaces kept), up to the count the text gives. The program
fails loudly when an anchor is missing or a count comes out short, so a
change of the text cannot pass unnoticed.
"""
import json
import pathlib
import re
import sys

QUOTED = re.compile(r'"((?:[^"\\]|\\.)*)"')


class Text:
    def __init__(self, folder):
        self.files = {p.name: p.read_text(encoding="utf-8") for p in sorted(pathlib.Path(folder).glob("*.md"))}

    def after(self, anchor):
        hits = [(name, t.index(anchor)) for name, t in self.files.items() if anchor in t]
        if not hits:
            sys.exit(f"anchor not found: {anchor!r}")
        name, at = hits[0]
        return self.files[name][at + len(anchor):]

    def line(self, anchor):
        return self.after(anchor).split("\n", 1)[0]

    def strings(self, anchor, count):
        found = QUOTED.findall(self.line(anchor))[:count]
        if len(found) != count:
            sys.exit(f"{anchor!r}: {len(found)} entries, {count} expected")
        return found


def weekday_rows(text, anchor, count):
    """Blocks of "- Language, N rows, `wholeWord` true: "name" 2, ..." lines."""
    rows = []
    for line in text.after(anchor).split("\n")[1:]:
        if not line.startswith("- "):
            break
        whole = "`wholeWord` true" in line
        for name, day in re.findall(r'"([^"]+)" (\d)', line.split(":", 1)[1]):
            rows.append([name, int(day), whole])
    if len(rows) != count:
        sys.exit(f"{anchor!r}: {len(rows)} rows, {count} expected")
    return rows


def day_stems(text, list_name, count):
    rows = []
    for line in text.after("`tomorrowStems` (9 rows) and `yesterdayStems`").split("\n"):
        cells = [c.strip() for c in line.split("|")]
        if len(cells) == 5 and cells[1] == f"`{list_name}`":
            rows.append([QUOTED.findall(cells[2])[0], QUOTED.findall(cells[3])])
    if len(rows) != count:
        sys.exit(f"{list_name}: {len(rows)} rows, {count} expected")
    return rows


def foreign_rows(text):
    rows = []
    for line in text.after("- `bareWindowFillers.foreign`, in document order").split("\n"):
        cells = [c.strip() for c in line.split("|")]
        if len(cells) == 5 and re.fullmatch(r"[a-z]{2}", cells[1]):
            rows.append({"lang": cells[1], "all": QUOTED.findall(cells[2]), "risky": QUOTED.findall(cells[3])})
        elif rows and not line.startswith("|"):
            break
    if len(rows) != 5:
        sys.exit(f"foreign filler rows: {len(rows)}, 5 expected")
    return rows


def month_stems(text):
    rows = []
    groups = [("en", "full"), ("es", "full"), ("pt", "full"), ("fr", "full"), ("de", "full"),
              ("ru", "full"), ("ru", "ruPrefix"), ("en", "abbrev")]
    lines = text.after("The 88 month stem rows, in document order").split("\n")[1:]
    for (lang, group), line in zip(groups, [l for l in lines if re.match(r"\d\. ", l)]):
        body = line.split(":", 1)[1].split(" (", 1)[0] if "(April" in line or "(the other" in line or "(no abbreviation" in line else line.split(":", 1)[1]
        for stem, month, risky in re.findall(r'"([^"]+)" (\d+)( \(risky\))?', body):
            rows.append({"stem": stem, "lang": lang, "group": group, "month": int(month),
                         "needsDay": group == "abbrev", "prefix": group == "ruPrefix", "risky": bool(risky)})
    if len(rows) != 88:
        sys.exit(f"month stems: {len(rows)}, 88 expected")
    return rows


def informal_tokens(text):
    rows = []
    for line in text.after("Shipped content of `informalDateTokens`").split("\n")[1:]:
        cells = QUOTED.findall(line)
        if line.startswith("|") and len(cells) == 2:
            rows.append({"from": cells[0], "to": cells[1]})
        elif rows and not line.startswith("|"):
            break
    if len(rows) != 7:
        sys.exit(f"informal tokens: {len(rows)}, 7 expected")
    return rows


def scalar_ranges(text):
    rows = []
    for line in text.after("Shipped content of `unspacedScalarRanges`").split("\n")[1:]:
        pair = re.match(r"\| \[(\d+), (\d+)\] \|", line)
        if pair:
            rows.append({"first": int(pair.group(1)), "last": int(pair.group(2))})
        elif rows and not line.startswith("|"):
            break
    if len(rows) != 7:
        sys.exit(f"scalar ranges: {len(rows)}, 7 expected")
    return rows


def patterns(text, names):
    """The sources quoted as `- "name": "source"` lines, escapes resolved."""
    found = {}
    for body in text.files.values():
        for name, source in re.findall(r'^\s*- "(\w+Regex)": "(.*?)"(?: — .*)?$', body, re.M):
            found.setdefault(name, source)
    missing = [n for n in names if n not in found]
    if missing:
        sys.exit(f"patterns not found: {missing}")
    return [found[n] for n in names]


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    t = Text(sys.argv[1])
    s = t.strings
    phrases = {
        "briefingPhrases": s("All 49 rows, in document order: ", 49),
        "openWorkPhrases": s("- `openWorkPhrases` (72 rows): ", 72),
        "duePhrases": s("- `duePhrases` (60 rows): ", 60),
        "recapPhrases": s("- `recapPhrases` (138 rows): ", 138),
        "periodScopedRecapPhrases": s("- `periodScopedRecapPhrases` (122 rows): ", 122),
        "recentNotesPhrases": s("- `recentNotesPhrases` (63 rows): ", 63),
        "overdueCues": s("- `overdueCues` (19 rows, contained): ", 19),
        "completedPhrases": s("- `completedPhrases` (29 rows, contained): ", 29),
        "reminderListPhrases": s("- `reminderListPhrases` (21 rows, contained): ", 21),
        "completedWholeWords.values": s("- `completedWholeWords.values` (whole phrase): ", 2),
        "notedRecapPhrases.values": s("- `notedRecapPhrases.values` (13 rows, whole phrase): ", 13),
        "dateToday.dateQuestionPhrases": s("- `dateToday.dateQuestionPhrases` (28 rows, matched anywhere): ", 28),
        "dateToday.dateQuestionSuffixes": s("- `dateToday.dateQuestionSuffixes` (matched at the end of the trimmed question): ", 6),
        "dateToday.bareDateQuestions": s("- `dateToday.bareDateQuestions` (equal to the trimmed question): ", 10),
        "conversation.deixisWords": s('- "deixisWords", 11 words: ', 11),
        "conversation.followUpLeads": s('- "followUpLeads", 8 entries: ', 8),
        "bareWindow.extraStripPhrases": s("- `bareWindow.extraStripPhrases` (24): ", 24),
        "bareWindow.inflectingStripStems": s("- `bareWindow.inflectingStripStems` (20): ", 20),
        "category.categoryGenericWords": s("- `categoryGenericWords`, 18 entries: ", 18),
        "category.containerNouns": s("- `containerNouns`, 8 entries in this order: ", 8),
        "category.reservedCategoryNames": s("- `reservedCategoryNames`, 13 entries: ", 13),
        "category.strongCueTemplates.normal": s("- `normal` of `strongCueTemplates`, 12 entries in this order: ", 12),
        "category.strongCueTemplates.reserved": s("- `reserved` of `strongCueTemplates`, 4 entries in this order: ", 4),
        "kindFilter.noteWords": s("- `noteWords`, 2 entries: ", 2),
        "kindFilter.reminderCues": s("- `reminderCues`, 5 entries in this order: ", 5),
        "kindFilter.todoCues": s("- `todoCues`, 8 entries in this order: ", 8),
        "periods.englishToday": s("- `englishToday`: ", 2),
        "periods.todayStems": s("- `todayStems`: ", 8),
        "periods.englishRelativeDays": s("- `englishRelativeDays`: ", 2),
        "periods.ambiguousMorningWords": s("- `ambiguousMorningWords`: ", 2),
        "periods.otherDayIdioms": s("- `otherDayIdioms`: ", 4),
        "periods.zhRecentDays": s("- `zhRecentDays`: ", 3),
        "periods.weekStems": s("- `weekStems`: ", 23),
        "periods.lastWeekMarkers": s("- `lastWeekMarkers`: ", 10),
        "periods.nextWeekMarkers": s("- `nextWeekMarkers`: ", 22),
        "periods.weekendStems": s("- `weekendStems`: ", 11),
        "periods.lastWeekendMarkers": s("- `lastWeekendMarkers`: ", 14),
        "periods.nextWeekendMarkers": s("- `nextWeekendMarkers`: ", 15),
        "periods.frenchYesterday.germanCues": s("- `frenchYesterday`: `word` \"hier\"; `veto` \"avant-hier\"; `germanCues` ", 6),
        "periods.agoUnitPrefixes.week": s("`agoUnitPrefixes`: `week` ", 8),
        "periods.agoUnitPrefixes.month": QUOTED.findall(t.line("`agoUnitPrefixes`: `week` ").split("`month`", 1)[1])[:10],
        "periods.weekdayNames": [[n, int(d), True] for n, d in re.findall(r'"([^"]+)" (\d)', t.line("`weekdayNames` (7 rows, all with `wholeWord` true): "))],
        "normalize.informalDateTokens": informal_tokens(t),
        "periods.regexes": patterns(t, ["agoAfterRegex", "agoBeforeRegex", "agoCJKRegex", "rollingRegex", "nextRollingRegex"]),
        "wordBoundary.unspacedScalarRanges": scalar_ranges(t),
        "periods.multilingualWeekdays": weekday_rows(t, "`multilingualWeekdays` (99 rows) is built in blocks", 99),
        "periods.tomorrowStems": day_stems(t, "tomorrowStems", 9),
        "periods.yesterdayStems": day_stems(t, "yesterdayStems", 7),
    }
    vocab = {
        "contentWords.stopwords": s("Shipped content of `stopwords` (in `contentWords`), 55 words: ", 55),
        "bareWindowFillers.englishExtra": s("- `bareWindowFillers.englishExtra` (16): ", 16),
        "periodVocabularyTokens": s("- `periodVocabularyTokens` (28): ", 28),
        "bareWindowFillers.foreign": foreign_rows(t),
    }
    months = {
        "englishMonthNames": s("`englishMonthNames`: ", 12),
        "monthContextPrefixes.values": s("The 24 values, each ending in one space that is part of the entry: ", 24),
        "rangeConnectors.words": s("The 21 words: ", 21),
        "regexes": patterns(t, ["dayAfterRegex", "dayBeforeRegex", "yearAfterRegex", "cjkDateRegex", "ordinalRegex"]),
        "monthStems.rows": month_stems(t),
    }
    out = {"data/planner-phrases.json": phrases, "data/vocab.json": vocab, "data/months.json": months}
    json.dump(out, sys.stdout, ensure_ascii=False, indent=1)
    sys.stdout.write("\n")


main()
