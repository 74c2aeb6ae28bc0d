// How the read-all table reads: strictly, so that a key the planner does not
// know is a fault of the document rather than a row silently ignored.
#pragma once

#include "document/record.hpp"
#include "quorvane_ask/readall/table.hpp"

QV_RECORD_SHAPE(readall::plan::Table, "Table", Strict, required("note", &R::note),
                required("review", &R::review), required("measures", &R::measures),
                required("neutral", &R::neutral), required("veto", &R::veto),
                required("thisYear", &R::this_year),
                required("hangulParticles", &R::hangul_particles), required("frames", &R::frames),
                required("auxFrames", &R::aux_frames), required("pastEndings", &R::past_endings),
                required("notFrames", &R::not_frames), required("measureNouns", &R::measure_nouns),
                required("since", &R::since), required("sinceLeads", &R::since_leads),
                required("sinceOpeners", &R::since_openers), required("kinds", &R::kinds),
                required("money", &R::money), required("when", &R::when),
                required("quantityNouns", &R::quantity_nouns),
                required("priceSuperlatives", &R::price_superlatives))
QV_RECORD_SHAPE(readall::plan::PlannerV2File, "PlannerV2File", Lenient,
                required("readAll", &R::read_all))
