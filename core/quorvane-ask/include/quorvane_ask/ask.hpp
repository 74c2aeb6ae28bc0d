// The question library's front door: read this header first. It brings in
// what a host needs to answer a question over its notebook.
//
//     quorvane_ask::AskSettings s = quorvane_ask::desktop_defaults();
//     s.now = {std::chrono::system_clock::now(), "Europe/Berlin"};
//     s.lease = &lease;              // the host's NotebookLease
//     s.embedder = &embedder;        // a quorvane_ml::Embedder
//     s.reranker = &reranker;        // may stay null: answers without one
//     s.model = &client;             // an LlmClient, when one is signed in
//     s.has_model = true;            // exactly when `model` is set
//     s.list_answers = true;
//     auto answer = quorvane_ask::orchestrator::ask_streaming_by_id(
//         s, "what did I plan for Tuesday?", history, cited_before,
//         [](std::string_view delta) { show(delta); return false; });  // true stops
//     if (!answer) log(answer.error().to_string());
//
// Threads. A question runs whole on the thread that calls it; the library
// starts no thread of its own. The settings record and everything it points
// to (lease, embedder, reranker, model client) are the caller's, must
// outlive the call, and are only read. The model client is called from one
// thread at a time per question; the embedder and the reranker are const
// and may be shared by questions on several threads. The data documents are
// parsed once, on first use from any thread, and read-only afterwards; the
// warnings sink (warnings.hpp) may be replaced from any thread.
//
// The pin. A question is pinned to the notebook generation its lease shows
// when it starts (GenerationPin). Once that counter changes, in either
// direction, the pinned lease runs no more closures and the pinned model
// client fails every call, and the question ends with LlmError Cancelled,
// even when an answer was already composed: an answer never mixes two
// notebooks. A lease without a counter is never stale. The browse view's
// search and topic pages answer the same cancelled error the same way.
//
// Groups. This header brings in what a host needs; a host file that needs
// one group includes that group's header alone:
//   asking (this header): the settings, the call, the answer, its errors,
//     the lease and the model client, the limits and the starter chips
//   browse.hpp: the browse view's search, topic pages and snippets
//   languages.hpp: the nine languages, their detection, lines and dates
//   steps.hpp: the route, the plan and its detectors, retrieval alone and
//     coverage, for a host that runs them on its own
// The other public headers are steps that tools and benchmarks run on
// their own; everything else is private to the library (src/).
#pragma once

#include "quorvane_ask/answer.hpp"
#include "quorvane_ask/ask_error.hpp"
#include "quorvane_ask/bounds.hpp"
#include "quorvane_ask/browse.hpp"
#include "quorvane_ask/category_ref.hpp"
#include "quorvane_ask/chat.hpp"
#include "quorvane_ask/chips.hpp"
#include "quorvane_ask/desktop_defaults.hpp"
#include "quorvane_ask/languages.hpp"
#include "quorvane_ask/lease.hpp"
#include "quorvane_ask/llm.hpp"
#include "quorvane_ask/orchestrator/ask.hpp"
#include "quorvane_ask/settings.hpp"
#include "quorvane_ask/steps.hpp"
#include "quorvane_ask/warnings.hpp"
