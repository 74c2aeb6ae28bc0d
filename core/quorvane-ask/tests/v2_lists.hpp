// Every list of the planner-v2 record by its path in the document
// ("typedCommand.leads.en.reminder"), so that tests compare the record with
// a reference, or two records with each other, list by list.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "planner/v2.hpp"

namespace ask_test {

using ListsByPath = std::map<std::string, std::vector<std::string>>;

namespace v2_detail {

namespace v2 = quorvane_ask::planner::v2;

// Assigns, so a second `put` under the same path would silently replace the first; each list needs
// a path of its own.
inline void put(ListsByPath& out, const std::string& path, const std::vector<std::string>& rows) {
    out[path] = rows;
}
// Flattens a set into a list in the set's own order, which is by bytes. A reference list must be
// sorted the same way before it can equal the result; see `held_as_set`.
inline void put(ListsByPath& out, const std::string& path, const std::set<std::string>& rows) {
    out[path] = std::vector<std::string>(rows.begin(), rows.end());
}
// Gives one path per key: `prefixes` with the key "en" lands at "notAboutNotes.prefixes.en". A key
// with an empty list still gets its path, while a map without keys adds none. The vector overload
// has to stand above this one to be found by the inner call.
inline void put(ListsByPath& out, const std::string& path, const v2::RowsByKey& rows) {
    for (const auto& [key, list] : rows) put(out, path + "." + key, list);
}

}  // namespace v2_detail

// Paths are spelled with the document's key names, not the C++ field names, because the reference
// uses them too. A new list in the record needs a `put` here; left out, it is noticed only if the
// reference already has its path.
inline ListsByPath lists_of(const quorvane_ask::planner::v2::V2Phrases& p) {
    using v2_detail::put;
    ListsByPath o;
    put(o, "notAboutNotes.prefixes", p.not_about_notes.prefixes);
    const auto& us = p.unhonoured_scope;
    put(o, "unhonouredScope.containerCues", us.container_cues);
    // A single string, wrapped as a list of one row so that it fits the map's value type. The
    // `join` of the CJK rows is treated the same way.
    put(o, "unhonouredScope.tagCue", std::vector<std::string>{us.tag_cue});
    put(o, "unhonouredScope.windowCues.cues", us.window_cues.cues);
    for (const auto& [code, kinds] : p.typed_command.leads) {
        // The closing dot is part of the prefix, so "typedCommand.leads.en." and "reminder" join
        // without further care.
        const std::string at = "typedCommand.leads." + code + ".";
        // A kind the document leaves out reads as an empty list. Giving it a path would make the
        // reference test report a list without a reference, so an empty kind is left out.
        if (!kinds.reminder.empty()) put(o, at + "reminder", kinds.reminder);
        if (!kinds.todo.empty()) put(o, at + "todo", kinds.todo);
        if (!kinds.note.empty()) put(o, at + "note", kinds.note);
    }
    const auto& ag = p.aggregate;
    put(o, "aggregate.measures", ag.measures);
    put(o, "aggregate.eventCount.rows", ag.event_count.rows);
    // These five lists are put without a check, so each language here has all five paths even
    // where a list has no rows.
    for (const auto& [code, rows] : ag.event_count.cjk.languages) {
        const std::string at = "aggregate.eventCount.cjk.languages." + code + ".";
        put(o, at + "lead", rows.lead);
        put(o, at + "mid", rows.mid);
        put(o, at + "join", std::vector<std::string>{rows.join});
        put(o, at + "rows", rows.rows);
        put(o, at + "notTopic", rows.not_topic);
    }
    // A column always yields seven paths; with "es", for example,
    // "aggregate.windows.columns.es.leads" exists even when that list is empty.
    for (const auto& [code, c] : ag.windows.columns) {
        const std::string at = "aggregate.windows.columns." + code + ".";
        put(o, at + "thisWeek", c.this_week);
        put(o, at + "lastWeek", c.last_week);
        put(o, at + "thisMonth", c.this_month);
        put(o, at + "lastMonth", c.last_month);
        put(o, at + "thisYear", c.this_year);
        put(o, at + "lastYear", c.last_year);
        put(o, at + "leads", c.leads);
    }
    put(o, "notebook.measures", p.notebook.measures);
    put(o, "topicDone.leads", p.topic_done.leads);
    const auto& pb = p.topic_done.points_back;
    // The four `pointsBack` lists come out sorted and without duplicates. `held_as_set` recognises
    // them by this path prefix, so a list added under the prefix must be a set in the record as
    // well.
    put(o, "topicDone.pointsBack.determiners", pb.determiners);
    put(o, "topicDone.pointsBack.pronouns", pb.pronouns);
    put(o, "topicDone.pointsBack.timeNouns", pb.time_nouns);
    put(o, "topicDone.pointsBack.conjunctionFollowers", pb.conjunction_followers);
    put(o, "openLoop.cues", p.open_loop.cues);
    put(o, "openLoop.terms", p.open_loop.terms);
    const auto& qc = p.question_class;
    put(o, "questionClass.factLookup.cues", qc.fact_lookup.cues);
    put(o, "questionClass.broad.cues", qc.broad.cues);
    put(o, "questionClass.listShaped.cues", qc.list_shaped.cues);
    put(o, "questionClass.topicParticles.suffixes", qc.topic_particles.suffixes);
    put(o, "questionClass.topicScaffolding.words", qc.topic_scaffolding.words);
    put(o, "questionClass.topicScaffolding.wholeWords", qc.topic_scaffolding.whole_words);
    put(o, "questionClass.topicScaffolding.moneyAndUnits", qc.topic_scaffolding.money_and_units);
    put(o, "questionClass.stoppedElsewhere.words", qc.stopped_elsewhere.words);
    put(o, "questionClass.leftoverPhrases.cues", qc.leftover_phrases.cues);
    put(o, "questionClass.cuedElsewhere.words", qc.cued_elsewhere.words);
    put(o, "questionClass.resumeAfter.words", qc.resume_after.words);
    // Builds the same kind of path as the overload for keyed rows does, with the code as the last
    // part.
    for (const auto& [code, words] : qc.short_word_endings.words) {
        put(o, "questionClass.shortWordEndings.words." + code, words);
    }
    put(o, "questionClass.shortFunctionWords.words", qc.short_function_words.words);
    put(o, "questionClass.cueFreeWords.words", qc.cue_free_words.words);
    put(o, "questionClass.endinglessWords.words", qc.endingless_words.words);
    for (const auto& [code, c] : p.recap_scaffolding.languages) {
        const std::string at = "recapScaffolding.languages." + code + ".";
        put(o, at + "afterRecapPhrases", c.after_recap_phrases);
        // Held as a set and always put, since a recap column cannot load without `words`.
        put(o, at + "words", c.words);
        // The day parts and `since` may be absent from a column, so they get a path only when they
        // have rows, for the same reason as the kinds of `typedCommand`.
        if (!c.dayparts.today.empty()) put(o, at + "dayparts.today", c.dayparts.today);
        if (!c.dayparts.yesterday.empty()) put(o, at + "dayparts.yesterday", c.dayparts.yesterday);
        if (!c.dayparts.bare.empty()) put(o, at + "dayparts.bare", c.dayparts.bare);
        if (!c.dayparts.not_after.empty()) put(o, at + "dayparts.notAfter", c.dayparts.not_after);
        if (!c.since.empty()) put(o, at + "since", c.since);
    }
    const auto& ss = p.status_scaffolding;
    for (const auto& [code, c] : ss.completed) {
        const std::string at = "statusScaffolding.completed." + code + ".";
        // Pairs each document key with the address of its list, so that one rule below serves all
        // thirteen. The pointers lead into the record and are used only within this pass.
        const std::pair<const char*, const std::vector<std::string>*> lists[] = {
            {"cues", &c.cues},
            {"determiners", &c.determiners},
            {"articles", &c.articles},
            {"prepositions", &c.prepositions},
            {"measureDeterminers", &c.measure_determiners},
            {"numerals", &c.numerals},
            {"measureWords", &c.measure_words},
            {"stops", &c.stops},
            {"objectParticles", &c.object_particles},
            {"nouns", &c.nouns},
            {"conjunctions", &c.conjunctions},
            {"phraseStops", &c.phrase_stops},
            {"words", &c.words}};
        for (const auto& [key, list] : lists) {
            // Optional lists appear only with rows. `words` is put even when empty, because its
            // key is required and may hold an empty array, which then has a path in the reference.
            // The key is turned into a string so that its text is compared and not its address.
            if (!list->empty() || std::string(key) == "words") put(o, at + key, *list);
        }
    }
    // A different list from "statusScaffolding.open.hangulParticles" below, despite the shared
    // last name.
    put(o, "statusScaffolding.hangulParticles", ss.hangul_particles);
    const auto& op = ss.open;
    // From here on the lists of `open` are put unconditionally. One that the document omits, as
    // `clauseOpeners` may be, still has its path, with no rows.
    const std::string at = "statusScaffolding.open.";
    put(o, at + "words", op.words);
    put(o, at + "markers", op.markers);
    put(o, at + "hangulParticles", op.hangul_particles);
    put(o, at + "hangulAndParticles", op.hangul_and_particles);
    put(o, at + "hangulParticleNouns", op.hangul_particle_nouns);
    put(o, at + "hangulParticleNounSuffixes", op.hangul_particle_noun_suffixes);
    put(o, at + "hangulRieulKkeNounEndings", op.hangul_rieul_kke_noun_endings);
    put(o, at + "hangulRieulKkeEndingFollowers", op.hangul_rieul_kke_ending_followers);
    put(o, at + "clauseOpeners", op.clause_openers);
    put(o, at + "elidedClauseMarkers", op.elided_clause_markers);
    put(o, at + "strongMarkers", op.strong_markers);
    put(o, at + "clauseTimeWords", op.clause_time_words);
    put(o, at + "infinitiveEndings", op.infinitive_endings);
    put(o, at + "infinitiveClitics", op.infinitive_clitics);
    put(o, at + "cliticStemEndings", op.clitic_stem_endings);
    put(o, at + "infinitivePronouns", op.infinitive_pronouns);
    put(o, at + "verbMarkers", op.verb_markers);
    put(o, at + "infinitiveLookalikeDeterminers", op.infinitive_lookalike_determiners);
    put(o, at + "conjunctions", op.conjunctions);
    put(o, at + "possessives", op.possessives);
    put(o, at + "objectPronouns", op.object_pronouns);
    put(o, at + "ownLanguageWords", op.own_language_words);
    put(o, at + "commaTails", op.comma_tails);
    put(o, "statusScaffolding.negation.words", ss.negation.words);
    put(o, "statusScaffolding.negation.fragments", ss.negation.fragments);
    put(o, "periodMarkers.lastWeek", p.period_markers.last_week);
    // Keyed by phrase, so these paths can contain spaces. That does no harm, since paths are
    // compared whole and not split at their dots.
    put(o, "recentNotesTopic.leads", p.recent_notes_topic.leads);
    put(o, "bareWindow.stripPhrases", p.bare_window.strip_phrases);
    put(o, "bareWindow.cjkFillers", p.bare_window.cjk_fillers);
    return o;
}

// Paths of lists the record holds as sets: their rows are byte-sorted.
inline bool held_as_set(const std::string& path) {
    // `rfind` from position 0 tests the start of the path. In the second case both ends must fit:
    // "recapScaffolding.languages.es.words" is held as a set,
    // "recapScaffolding.languages.es.since" is not. The size check keeps `path.size() - 6` from
    // wrapping round. Change this together with the field types, or the reference rows are sorted
    // when the record's are not.
    return path.rfind("topicDone.pointsBack.", 0) == 0 ||
           (path.rfind("recapScaffolding.languages.", 0) == 0 && path.size() > 6 &&
            path.compare(path.size() - 6, 6, ".words") == 0);
}

}  // namespace ask_test
