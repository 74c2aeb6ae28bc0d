// The nine languages of the question pipeline: telling a question's
// language, the strings document and the lines the pipeline writes itself
// in each, and the display forms of dates.
#pragma once

#include "quorvane_ask/ask_language.hpp"
#include "quorvane_ask/dates/label.hpp"
#include "quorvane_ask/localization/detect.hpp"
#include "quorvane_ask/localization/lines.hpp"
#include "quorvane_ask/localization/pack.hpp"
