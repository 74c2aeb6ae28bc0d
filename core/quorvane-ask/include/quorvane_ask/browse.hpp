// The browse view's calls: the search box without a model, the notes of a
// topic page by page, the scope a topic is confined to, and the passage a
// row shows with where its matches are.
#pragma once

#include "quorvane_ask/browse/search.hpp"
#include "quorvane_ask/browse/snippet.hpp"
#include "quorvane_ask/browse/topic.hpp"
#include "quorvane_ask/topic/scope.hpp"
