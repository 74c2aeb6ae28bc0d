// How the records of data/planner-v2.json read. Every record is lenient (an
// undeclared key, "review" included where a record does not hold it, is
// skipped with its value) except `LeadsByKind`, whose three keys are the
// entry kinds: a fourth key would be a kind the planner cannot create.
#pragma once

#include "document/record.hpp"
#include "planner/v2.hpp"

// Ties the JSON keys of the planner document to the fields of the C++ records, one shape per
// record. The shapes run from inner records to outer ones and end with V2Phrases, the root that
// holds the tables for commands, counts, topics, recaps and status questions. Keys are camelCase
// and fields snake_case, so the pairing exists only here: renaming a key or a field means changing
// its entry too. Each entry also marks its key as required or defaulted; in LeadsByKind, for
// example, all three kinds are defaulted, while LeadTable requires `leads` itself.
QV_RECORD_SHAPE(planner::v2::PrefixTable, "PrefixTable", Lenient,
                required("note", &R::note), required("prefixes", &R::prefixes))
QV_RECORD_SHAPE(planner::v2::WindowCueTable, "WindowCueTable", Lenient,
                required("note", &R::note), required("review", &R::review), required("cues", &R::cues))
QV_RECORD_SHAPE(planner::v2::UnhonouredScopeTable, "UnhonouredScopeTable", Lenient,
                required("note", &R::note), required("containerCues", &R::container_cues),
                required("tagCue", &R::tag_cue), required("resemblanceMinChars", &R::resemblance_min_chars),
                required("windowCues", &R::window_cues))
QV_RECORD_SHAPE(planner::v2::LeadsByKind, "LeadsByKind", Strict,
                defaulted("reminder", &R::reminder), defaulted("todo", &R::todo), defaulted("note", &R::note))
QV_RECORD_SHAPE(planner::v2::LeadTable, "LeadTable", Lenient,
                required("note", &R::note), required("leads", &R::leads))
QV_RECORD_SHAPE(planner::v2::CjkEventRows, "CjkEventRows", Lenient,
                required("lead", &R::lead), required("mid", &R::mid), required("join", &R::join),
                required("rows", &R::rows), required("notTopic", &R::not_topic))
QV_RECORD_SHAPE(planner::v2::CjkEventTable, "CjkEventTable", Lenient,
                required("note", &R::note), required("review", &R::review), required("languages", &R::languages))
QV_RECORD_SHAPE(planner::v2::EventCountTable, "EventCountTable", Lenient,
                required("note", &R::note), required("rows", &R::rows), required("cjk", &R::cjk))
QV_RECORD_SHAPE(planner::v2::CountWindowColumn, "CountWindowColumn", Lenient,
                required("thisWeek", &R::this_week), required("lastWeek", &R::last_week),
                required("thisMonth", &R::this_month), required("lastMonth", &R::last_month),
                required("thisYear", &R::this_year), required("lastYear", &R::last_year),
                required("leads", &R::leads))
QV_RECORD_SHAPE(planner::v2::CountWindowTable, "CountWindowTable", Lenient,
                required("note", &R::note), required("review", &R::review), required("columns", &R::columns))
QV_RECORD_SHAPE(planner::v2::AggregateTable, "AggregateTable", Lenient,
                required("note", &R::note), required("measures", &R::measures),
                required("eventCount", &R::event_count), required("windows", &R::windows))
QV_RECORD_SHAPE(planner::v2::MeasureTable, "MeasureTable", Lenient,
                required("note", &R::note), required("measures", &R::measures))
QV_RECORD_SHAPE(planner::v2::PointsBackTable, "PointsBackTable", Lenient,
                required("note", &R::note), required("determiners", &R::determiners),
                required("pronouns", &R::pronouns), required("timeNouns", &R::time_nouns),
                required("conjunctionFollowers", &R::conjunction_followers))
QV_RECORD_SHAPE(planner::v2::TopicDoneTable, "TopicDoneTable", Lenient,
                required("note", &R::note), required("leads", &R::leads), required("pointsBack", &R::points_back))
QV_RECORD_SHAPE(planner::v2::OpenLoopTable, "OpenLoopTable", Lenient,
                required("note", &R::note), required("cues", &R::cues), required("terms", &R::terms))
QV_RECORD_SHAPE(planner::v2::CueLangTable, "CueLangTable", Lenient,
                required("note", &R::note), required("cues", &R::cues))
QV_RECORD_SHAPE(planner::v2::StoppedElsewhereTable, "StoppedElsewhereTable", Lenient,
                required("note", &R::note), required("words", &R::words))
QV_RECORD_SHAPE(planner::v2::ShortWordEndingsTable, "ShortWordEndingsTable", Lenient,
                required("note", &R::note), required("words", &R::words))
QV_RECORD_SHAPE(planner::v2::ParticleTable, "ParticleTable", Lenient,
                required("note", &R::note), required("suffixes", &R::suffixes))
QV_RECORD_SHAPE(planner::v2::TopicScaffoldingTable, "TopicScaffoldingTable", Lenient,
                required("note", &R::note), required("words", &R::words),
                defaulted("wholeWords", &R::whole_words), required("moneyAndUnits", &R::money_and_units))
QV_RECORD_SHAPE(planner::v2::QuestionClassTable, "QuestionClassTable", Lenient,
                required("note", &R::note), required("factLookup", &R::fact_lookup),
                required("broad", &R::broad), required("listShaped", &R::list_shaped),
                required("topicParticles", &R::topic_particles),
                required("topicScaffolding", &R::topic_scaffolding),
                required("stoppedElsewhere", &R::stopped_elsewhere),
                required("leftoverPhrases", &R::leftover_phrases),
                required("cuedElsewhere", &R::cued_elsewhere), required("resumeAfter", &R::resume_after),
                required("shortWordEndings", &R::short_word_endings),
                required("endinglessWords", &R::endingless_words),
                required("cueFreeWords", &R::cue_free_words),
                required("shortFunctionWords", &R::short_function_words))
QV_RECORD_SHAPE(planner::v2::RecapDayparts, "RecapDayparts", Lenient,
                defaulted("today", &R::today), defaulted("yesterday", &R::yesterday),
                defaulted("bare", &R::bare), defaulted("notAfter", &R::not_after))
QV_RECORD_SHAPE(planner::v2::RecapScaffolding, "RecapScaffolding", Lenient,
                required("afterRecapPhrases", &R::after_recap_phrases), required("words", &R::words),
                defaulted("dayparts", &R::dayparts), defaulted("since", &R::since))
QV_RECORD_SHAPE(planner::v2::RecapScaffoldingTable, "RecapScaffoldingTable", Lenient,
                required("note", &R::note), required("review", &R::review), required("languages", &R::languages))
QV_RECORD_SHAPE(planner::v2::CompletedColumn, "CompletedColumn", Lenient,
                required("cues", &R::cues), required("determiners", &R::determiners),
                defaulted("articles", &R::articles), defaulted("prepositions", &R::prepositions),
                defaulted("measureDeterminers", &R::measure_determiners), defaulted("numerals", &R::numerals),
                defaulted("measureWords", &R::measure_words), defaulted("stops", &R::stops),
                defaulted("objectParticles", &R::object_particles), defaulted("nouns", &R::nouns),
                defaulted("conjunctions", &R::conjunctions), defaulted("phraseStops", &R::phrase_stops),
                required("words", &R::words))
QV_RECORD_SHAPE(planner::v2::OpenScaffolding, "OpenScaffolding", Lenient,
                required("note", &R::note), required("words", &R::words), required("markers", &R::markers),
                required("hangulParticles", &R::hangul_particles),
                required("hangulAndParticles", &R::hangul_and_particles),
                required("hangulParticleNouns", &R::hangul_particle_nouns),
                required("hangulParticleNounSuffixes", &R::hangul_particle_noun_suffixes),
                defaulted("hangulRieulKkeNounEndings", &R::hangul_rieul_kke_noun_endings),
                defaulted("hangulRieulKkeEndingFollowers", &R::hangul_rieul_kke_ending_followers),
                defaulted("clauseOpeners", &R::clause_openers),
                defaulted("elidedClauseMarkers", &R::elided_clause_markers),
                required("strongMarkers", &R::strong_markers), required("clauseTimeWords", &R::clause_time_words),
                required("infinitiveEndings", &R::infinitive_endings),
                required("infinitiveClitics", &R::infinitive_clitics),
                required("cliticStemEndings", &R::clitic_stem_endings),
                defaulted("infinitivePronouns", &R::infinitive_pronouns),
                defaulted("verbMarkers", &R::verb_markers),
                defaulted("infinitiveLookalikeDeterminers", &R::infinitive_lookalike_determiners),
                required("conjunctions", &R::conjunctions), required("possessives", &R::possessives),
                required("objectPronouns", &R::object_pronouns),
                required("ownLanguageWords", &R::own_language_words), required("commaTails", &R::comma_tails))
QV_RECORD_SHAPE(planner::v2::NegationTable, "NegationTable", Lenient,
                required("note", &R::note), required("words", &R::words), required("fragments", &R::fragments))
QV_RECORD_SHAPE(planner::v2::StatusScaffoldingTable, "StatusScaffoldingTable", Lenient,
                required("note", &R::note), required("review", &R::review), required("completed", &R::completed),
                required("hangulParticles", &R::hangul_particles), required("open", &R::open),
                required("negation", &R::negation))
QV_RECORD_SHAPE(planner::v2::PeriodMarkerTable, "PeriodMarkerTable", Lenient,
                required("note", &R::note), required("lastWeek", &R::last_week))
QV_RECORD_SHAPE(planner::v2::RecentNotesTopicTable, "RecentNotesTopicTable", Lenient,
                required("note", &R::note), required("review", &R::review), required("leads", &R::leads))
QV_RECORD_SHAPE(planner::v2::BareWindowOverlay, "BareWindowOverlay", Lenient,
                required("note", &R::note), required("review", &R::review),
                required("stripPhrases", &R::strip_phrases), required("cjkFillers", &R::cjk_fillers))
QV_RECORD_SHAPE(planner::v2::V2Phrases, "V2Phrases", Lenient,
                required("schema", &R::schema), required("author", &R::author), required("note", &R::note),
                required("notAboutNotes", &R::not_about_notes), required("unhonouredScope", &R::unhonoured_scope),
                required("typedCommand", &R::typed_command), required("aggregate", &R::aggregate),
                required("notebook", &R::notebook), required("topicDone", &R::topic_done),
                required("openLoop", &R::open_loop), required("questionClass", &R::question_class),
                required("recapScaffolding", &R::recap_scaffolding),
                required("statusScaffolding", &R::status_scaffolding),
                required("periodMarkers", &R::period_markers), required("bareWindow", &R::bare_window),
                required("recentNotesTopic", &R::recent_notes_topic))
