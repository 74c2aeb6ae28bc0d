// The pipeline's steps a host runs on its own: the detectors that look at a
// question first, its route and the planner's plan, the retrieval without
// an answer, and the coverage an answer carries.
#pragma once

#include "quorvane_ask/orchestrator/ask_retrieval.hpp"
#include "quorvane_ask/orchestrator/coverage_record.hpp"
#include "quorvane_ask/orchestrator/retrieval.hpp"
#include "quorvane_ask/orchestrator/route.hpp"
#include "quorvane_ask/planner/plan.hpp"
#include "quorvane_ask/planner/v2_commands.hpp"
