// Spoken punctuation and layout ("comma", "new line", "bullet point") become
// marks and line breaks, unless the words around them show the command word
// used as a noun ("a grace period", "colon cancer", "the serial comma").
#include <array>
#include <string>
#include <vector>

#include "dictation/rules/helpers.hpp"
#include "dictation/rules/passes.hpp"

namespace quorvane::dictation::rules {

namespace {

// Mark is written onto the word before the command, while the other three end the line with a
// Break, and Bullet then adds a "-" word after it.
enum class Action { Mark, NewLine, NewParagraph, Bullet };

// The English commands that carry guards of their own.
enum class Guarded { None, NewLine, BulletPoint, Comma, Period, QuestionMark, Colon };

// The phrase is stored word by word in the form Word::folded() gives, because match_at compares
// the two directly: a capital or a curly apostrophe in a row here would keep it from matching. The
// views point at string literals, so a row owns no text.
struct Command {
    std::vector<std::string_view> phrase;
    Action action;
    std::string_view mark;  // for Action::Mark
    // Picks the extra noun checks in kept_as_noun. Rows that leave it at None still go through the
    // before_nouns and after_nouns checks and, for a comma, the decimal check.
    Guarded guarded = Guarded::None;
};

// The tables are picked by lang.id, so their order here has to follow the order of the ids:
// English, Spanish, Portuguese, French, German, then the languages without commands, whose lists
// are empty.
const std::vector<Command>& commands_of(Lang lang) {
    static const std::array<std::vector<Command>, Lang::count> kTables{
        std::vector<Command>{
            {{"new", "line"}, Action::NewLine, "", Guarded::NewLine},
            {{"new", "paragraph"}, Action::NewParagraph, ""},
            {{"bullet", "point"}, Action::Bullet, "", Guarded::BulletPoint},
            {{"comma"}, Action::Mark, ",", Guarded::Comma},
            {{"period"}, Action::Mark, ".", Guarded::Period},
            {{"full", "stop"}, Action::Mark, "."},
            {{"question", "mark"}, Action::Mark, "?", Guarded::QuestionMark},
            {{"exclamation", "mark"}, Action::Mark, "!"},
            {{"exclamation", "point"}, Action::Mark, "!"},
            {{"colon"}, Action::Mark, ":", Guarded::Colon},
        },
        std::vector<Command>{
            {{"nueva", "línea"}, Action::NewLine, ""},
            {{"nuevo", "párrafo"}, Action::NewParagraph, ""},
            {{"coma"}, Action::Mark, ","},
        },
        std::vector<Command>{
            {{"nova", "linha"}, Action::NewLine, ""},
            {{"novo", "parágrafo"}, Action::NewParagraph, ""},
            {{"vírgula"}, Action::Mark, ","},
            {{"ponto", "de", "interrogação"}, Action::Mark, "?"},
            {{"ponto", "de", "exclamação"}, Action::Mark, "!"},
        },
        std::vector<Command>{
            {{"nouvelle", "ligne"}, Action::NewLine, ""},
            {{"nouveau", "paragraphe"}, Action::NewParagraph, ""},
            {{"virgule"}, Action::Mark, ","},
            {{"point", "d'interrogation"}, Action::Mark, "?"},
            {{"point", "d'exclamation"}, Action::Mark, "!"},
            {{"deux-points"}, Action::Mark, ":"},
        },
        std::vector<Command>{
            {{"neue", "zeile"}, Action::NewLine, ""},
            {{"neuer", "absatz"}, Action::NewParagraph, ""},
            {{"komma"}, Action::Mark, ","},
            {{"fragezeichen"}, Action::Mark, "?"},
            {{"ausrufezeichen"}, Action::Mark, "!"},
            {{"doppelpunkt"}, Action::Mark, ":"},
        },
        std::vector<Command>{}, std::vector<Command>{}, std::vector<Command>{}, std::vector<Command>{},
    };
    return kTables[lang.id];
}

// Words right before a command that make it a noun.
const WordSet& before_nouns(Lang lang) {
    // There are five sets here against Lang::count command tables, so an id past German would
    // index outside the array. The early return in spoken_commands keeps such ids away from this
    // function and from after_nouns.
    static const std::array<WordSet, 5> kSets{
        WordSet{"a",    "an",    "the",  "this",  "that",  "these", "those", "my",      "your",
                "his",  "her",   "its",  "our",   "their", "no",    "every", "each",    "any",
                "some", "which", "what", "whose", "another", "one", "per",   "of",      "in",
                "on",   "at",    "for",  "with",  "about", "without"},
        WordSet{"el",   "la",  "los",     "las",     "un",   "una", "unos", "unas", "este",
                "esta", "ese", "esa",     "mi",      "tu",   "su",  "nuestro", "nuestra", "cada",
                "del",  "al",  "en",      "de",      "sin",  "con", "por"},
        WordSet{"o",    "a",   "os",   "as",   "um",    "uma",   "este",  "esta", "esse",
                "essa", "meu", "minha", "seu", "sua",   "nosso", "nossa", "cada", "do",
                "da",   "no",  "na",   "em",   "de",    "sem",   "com",   "por"},
        WordSet{"le",  "la",  "les",  "un",    "une",   "des",  "du",     "de",    "ce",    "cette", "ces",
                "mon", "ma",  "mes",  "ton",   "ta",    "tes",  "son",    "sa",    "ses",   "notre", "nos",
                "votre", "vos", "leur", "leurs", "chaque", "quel", "quelle", "sans", "avec"},
        WordSet{"der",  "die",   "das",   "den",   "dem",    "des",    "ein",    "eine",  "einen", "einem", "einer",
                "eines", "kein", "keine", "mein",  "meine",  "dein",   "sein",   "seine", "ihr",   "ihre",  "unser",
                "jede", "jeder", "diese", "dieser", "dieses", "mit",   "ohne",   "im",    "am",    "vom",   "zum"},
    };
    return kSets[lang.id];
}

// Words right after a command that make it a noun.
const WordSet& after_nouns(Lang lang) {
    // An entry that ends in an apostrophe also matches a word that begins with it, so the French
    // "d'" covers "d'interrogation" and the like.
    static const std::array<WordSet, 5> kSets{
        WordSet{"of"},
        WordSet{"de", "del"},
        WordSet{"de", "do", "da", "dos", "das"},
        WordSet{"de", "du", "des", "d'"},
        WordSet{"von", "vom", "des"},
    };
    return kSets[lang.id];
}

// These mark "period" as a noun on their own, with no article needed: "grace period" stays as
// words just as "a grace period" does.
const WordSet kPeriodNouns{"grace",      "trial",     "waiting",   "notice",  "probation", "billing",
                           "reporting",  "time",      "rest",      "cooling-off", "holding", "review",
                           "transition", "transitional", "introductory", "honeymoon", "christmas", "holiday",
                           "holidays",   "summer",    "winter",    "spring",  "autumn",    "warranty",
                           "incubation", "recovery",  "refund",    "election", "exam"};
// These words can also end a sentence, so they count only with a determiner in front: "a long
// period" stays as words, but "it took long period" becomes "it took long."
const WordSet kPeriodAdjectives{"long",    "longer",   "short",    "shorter",   "same",    "difficult", "hard",
                                "tough",   "given",    "certain",  "specific",  "brief",   "extended",  "limited",
                                "initial", "final",    "entire",   "whole",     "critical", "early",    "earlier",
                                "late",    "later",    "prolonged", "sustained", "set",    "fixed",     "busy",
                                "quiet",   "dry",      "golden",   "previous",  "following"};
// A unit needs a number before it, or has to be the last part of a hyphenated word: "3 day period"
// and "3-day period" stay as words, while "day period" becomes "day."
const WordSet kTimeUnits{"day", "hour", "week", "year", "month", "second", "minute", "decade", "quarter"};
const WordSet kAfterPeriod{"drama", "dramas", "piece", "pieces", "costume",  "costumes",   "pain", "pains",
                           "cramps", "tracker", "app",  "poverty", "products", "underwear", "film", "films"};
const WordSet kAfterColon{"cancer", "polyp", "polyps", "surgery", "screening", "cleanse", "cleansing"};
const WordSet kAfterNewLine{"item", "items", "manager", "managers", "cook", "cooks", "worker", "workers"};
const WordSet kPossessives{"my", "our", "his", "her", "its", "your", "their"};
const WordSet kOrdinals{"first", "second", "third", "fourth", "fifth", "sixth", "seventh", "eighth", "ninth", "tenth"};
const WordSet kPeriodDeterminers{"a", "an", "the", "any", "this", "that", "each", "some", "every", "another"};
// Together with a, an, the and the possessives these form the wider quantifier test in
// kept_as_noun. The narrower determiner test there leaves them out.
const WordSet kOtherQuantifiers{"any", "this", "that", "each", "some", "every", "another"};

// Covers digits, number words below a hundred, and the scale words that under_hundred leaves out,
// so that a unit after them ("hundred year period") reads as a length of time.
bool is_number_word(std::string_view folded) {
    return ascii_digits(folded) || under_hundred(folded) || folded == "hundred" || folded == "thousand" ||
           folded == "million" || folded == "billion";
}

// The command row matching at i: the longest phrase, the later row on a tie.
const Command* match_at(const Toks& toks, std::size_t i, Lang lang) {
    const Command* best = nullptr;
    for (const Command& c : commands_of(lang)) {
        bool all = true;
        for (std::size_t k = 0; all && k < c.phrase.size(); ++k) {
            const Word* w = word_at(toks, i + k);
            // Punctuation may stand only after the phrase's last word. An opening mark before a
            // word, or a mark between two words, breaks the match, which is why "(period)" stays
            // as it is. What trails the last word is left for spoken_commands to sort out.
            all = w != nullptr && w->lead.empty() && (k + 1 == c.phrase.size() || w->trail.empty()) &&
                  w->folded() == c.phrase[k];
        }
        if (all && (best == nullptr || c.phrase.size() >= best->phrase.size())) best = &c;
    }
    return best;
}

// The neighbours are taken from out, not from toks, so they show the effect of earlier commands.
// In "wait comma comma" the first comma gives "wait" a trail, and for the second one before is
// therefore unset.
struct Context {
    const Word* prev = nullptr;                  // the last word of out, if it is one
    std::optional<std::string_view> before;      // its folded core, when it has no trail
    std::optional<std::string_view> two_back;    // the same for the token before it
};

// Returns true when the phrase must stay as words. The words before it are tried first, then the
// word after it, and the first hit decides. The index after is that of the token following the
// phrase, and last is the phrase's final word, whose trail tells whether anything follows
// directly.
bool kept_as_noun(const Command& c, const Context& ctx, const Word& last, const Toks& toks, std::size_t after,
                  Lang lang) {
    const bool determiner = ctx.two_back && (*ctx.two_back == "a" || *ctx.two_back == "an" ||
                                             *ctx.two_back == "the" || kPossessives.listed(*ctx.two_back));
    const bool quantifier = determiner || (ctx.two_back && kOtherQuantifiers.listed(*ctx.two_back));
    if (ctx.before) {
        const std::string_view b = *ctx.before;
        // Comes ahead of the switch because it holds for each command and language, guarded or
        // not: a determiner or one of the listed prepositions directly before the phrase settles
        // the matter.
        if (before_nouns(lang).listed(b)) return true;
        switch (c.guarded) {
            case Guarded::Period: {
                // For "3-day" the text after the last hyphen is "day", a time unit, so the phrase
                // is kept without looking two words back.
                const auto dash = b.rfind('-');
                if (dash != std::string_view::npos && kTimeUnits.listed(b.substr(dash + 1))) return true;
                if (kPeriodNouns.listed(b)) return true;
                if (kPeriodAdjectives.listed(b) && ctx.two_back && kPeriodDeterminers.listed(*ctx.two_back))
                    return true;
                // Has to precede the checks on "second": "one second period" is a length of time
                // and is kept here, whereas the check below lets "one" through.
                if (kTimeUnits.listed(b) && ctx.two_back && is_number_word(*ctx.two_back)) return true;
                if (b != "second" && kOrdinals.listed(b)) return true;
                // "second" is both an ordinal and a unit. After "a" or "one" it may be the unit
                // that closes a sentence, so "a second period" becomes "a second."; otherwise, as
                // in "the second period" or with no word before it, it is read as an ordinal and
                // the phrase is kept.
                if (b == "second" && !(ctx.two_back && (*ctx.two_back == "one" || *ctx.two_back == "a")))
                    return true;
                if ((b == "next" || b == "last") && quantifier) return true;
                break;
            }
            case Guarded::Comma:
                // The quantifier is required: "the serial comma" is kept, but "serial comma" with
                // nothing before it becomes "serial,".
                if ((b == "inverted" || b == "oxford" || b == "serial") && quantifier) return true;
                break;
            case Guarded::QuestionMark:
                if ((b == "big" || b == "huge" || b == "real" || b == "giant") && determiner) return true;
                break;
            case Guarded::BulletPoint:
                if ((kOrdinals.listed(b) || b == "next" || b == "last") && quantifier) return true;
                break;
            case Guarded::NewLine:
                // Catches "a whole new line" and "a brand new line", where the article is two
                // words back and out of reach of before_nouns.
                if (b == "whole" || b == "brand" || b == "entirely" || b == "completely") return true;
                break;
            default:
                break;
        }
    }
    // A mark after the command cuts it off from what follows, so the next word is looked at only
    // when the command has no trail.
    const Word* next = last.trail.empty() ? word_at(toks, after) : nullptr;
    if (next != nullptr) {
        if (next->lead.empty()) {
            const std::string_view n = next->folded();
            if (after_nouns(lang).listed(n)) return true;
            if (c.guarded == Guarded::NewLine && kAfterNewLine.listed(n)) return true;
            if (c.guarded == Guarded::Colon && kAfterColon.listed(n)) return true;
            if (c.guarded == Guarded::Period && kAfterPeriod.listed(n)) return true;
        }
        // A spoken decimal comma ("tres coma cinco") stays as words.
        if (c.action == Action::Mark && c.mark == "," && ctx.prev != nullptr && ctx.prev->trail.empty() &&
            says_a_number(ctx.prev->core(), lang) && says_a_number(next->core(), lang)) {
            // Both neighbours have to say a number, so "hola coma adiós" still gets its comma.
            // Spelled-out English numbers don't count in says_a_number, so "three comma four"
            // becomes "three, four".
            return true;
        }
    }
    return false;
}

// Removes listed marks from the end until none matches, whatever their order: with "," and "."
// listed, "),." loses the "." in one round and the "," in the next, leaving ")". Closing brackets
// and quotes stop it. Marks are compared as bytes, so "…" goes as a whole. An empty mark would
// match forever and must not be passed.
void strip_trailing(std::string& trail, std::initializer_list<std::string_view> marks) {
    for (bool again = true; again;) {
        again = false;
        for (const std::string_view m : marks) {
            if (trail.size() >= m.size() && trail.compare(trail.size() - m.size(), m.size(), m) == 0) {
                trail.resize(trail.size() - m.size());
                again = true;
            }
        }
    }
}

}  // namespace

// Walks toks once, building out. A command that applies consumes its whole phrase and edits or
// extends the end of out; otherwise one token is moved over and matching starts again at the next.
// Languages after German come back unchanged.
Toks spoken_commands(Toks toks, Lang lang) {
    if (lang.id > Lang::de) return toks;
    Toks out;
    out.reserve(toks.size());
    // Stays set across breaks and further commands until the next ordinary word takes it, so in
    // "new line bullet point eggs" it passes over the dash and gives "- Eggs".
    bool capitalize_next = false;
    std::size_t i = 0;
    while (i < toks.size()) {
        const Command* c = match_at(toks, i, lang);
        if (c != nullptr) {
            const std::size_t end = i + c->phrase.size() - 1;
            // The get can't throw, because match_at accepts a phrase only when each of its tokens
            // is a Word.
            const Word& last = std::get<Word>(toks[end]);
            Context ctx;
            if (!out.empty()) {
                ctx.prev = word_in(out.back());
                if (ctx.prev != nullptr && ctx.prev->trail.empty()) ctx.before = ctx.prev->folded();
            }
            if (out.size() >= 2) {
                const Word* two = word_in(out[out.size() - 2]);
                if (two != nullptr && two->trail.empty()) ctx.two_back = two->folded();
            }
            bool applied = false;
            if (!kept_as_noun(*c, ctx, last, toks, end + 1, lang)) {
                Word* prev = out.empty() ? nullptr : word_in(out.back());
                if (c->action == Action::Mark) {
                    // A mark needs a word with a core to sit on. At the start of the text, after a
                    // break or after a bare bullet dash there is none, so the command is left as
                    // words: "comma hello" stays "comma hello".
                    if (prev != nullptr && !prev->core().empty()) {
                        // The spoken mark replaces what the word already ends with, so "yes,
                        // period" gives "yes." and a repeated comma gives one. From the command's
                        // own trail only closing quotes and brackets carry over: period" becomes
                        // .".
                        strip_trailing(prev->trail, {",", ".", "?", ";", ":", "!", "…"});
                        prev->trail.append(c->mark).append(closers(last.trail));
                        capitalize_next = c->mark != "," && c->mark != ":";
                        applied = true;
                    }
                } else {
                    const int n = c->action == Action::NewParagraph ? 2 : 1;
                    if (prev != nullptr) {
                        // Only the comma and semicolon go, since a line may well end in a sentence
                        // mark: "done period new paragraph" keeps its full stop before the break.
                        strip_trailing(prev->trail, {",", ";"});
                        prev->trail.append(closers(last.trail));
                        out.emplace_back(Break{n});
                    } else if (!out.empty() && c->action != Action::Bullet) {
                        // Repeated layout never makes more than one blank line.
                        Break& b = std::get<Break>(out.back());
                        // A break of 1 plus a new line becomes 2, and a break of 2 stays 2. The
                        // outer max protects a longer break already in the text: 3 plus 1 is
                        // capped to 2, and max(3, 2) leaves 3. With out still empty nothing is
                        // added, so text doesn't open with a blank line.
                        b.n = std::max(b.n, std::min(b.n + n, 2));
                    }
                    // The dash is the word's lead and its core is empty, so a mark spoken next
                    // finds nothing to attach to. After an existing break just the dash is added,
                    // which keeps "new line bullet point" to one line break.
                    if (c->action == Action::Bullet) out.emplace_back(Word("-", "", ""));
                    capitalize_next = true;
                    applied = true;
                }
            }
            if (applied) {
                i = end + 1;
                continue;
            }
        }
        // Reached by ordinary tokens and by commands that were kept or could not apply. Just the
        // first word of a kept phrase moves over, and the rest is matched afresh on the next
        // turns.
        Tok& tok = toks[i];
        if (Word* w = word_in(tok)) {
            if (capitalize_next) capitalize(*w);
            // A word without a letter to raise uses up the flag too; a Break passes through and
            // leaves it set.
            capitalize_next = false;
        }
        out.push_back(std::move(tok));
        ++i;
    }
    return out;
}

}  // namespace quorvane::dictation::rules
