// AskPlan: what the planner makes of a question, one variant per route, in
// route order (0 semantic … 13 topicDone). Only the fields the answer steps
// read are held here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <quorvane_storage/domain.hpp>
#include <string>
#include <variant>

namespace quorvane_ask::planner {

namespace periods {
// A time window the question named: its English label and its UTC bounds,
// the end exclusive.
struct Period {
    std::string label;
    quorvane_storage::domain::Timestamp start{};
    quorvane_storage::domain::Timestamp end{};
    friend bool operator==(const Period&, const Period&) = default;
};
}  // namespace periods

enum class AggregateMeasure { Count, Last, First, Before, After };
enum class NotebookMeasure { Total, Categories, Started };
enum class TypedKind { Reminder, Todo, Note };

namespace plan {
struct Semantic {
    friend bool operator==(Semantic, Semantic) = default;
};
struct OpenItems {
    friend bool operator==(OpenItems, OpenItems) = default;
};
struct Summary {
    periods::Period period;
    friend bool operator==(const Summary&, const Summary&) = default;
};
struct Due {
    periods::Period period;
    friend bool operator==(const Due&, const Due&) = default;
};
struct Completed {
    periods::Period period;
    friend bool operator==(const Completed&, const Completed&) = default;
};
struct Category {
    std::string id;
    std::string name;
    bool model_composed = false;  // the answer is written by the model
    friend bool operator==(const Category&, const Category&) = default;
};
struct Briefing {
    friend bool operator==(Briefing, Briefing) = default;
};
struct Reminders {
    friend bool operator==(Reminders, Reminders) = default;
};
struct DateToday {
    friend bool operator==(DateToday, DateToday) = default;
};
struct RecentNotes {
    friend bool operator==(RecentNotes, RecentNotes) = default;
};
struct TypedCommand {
    std::string text;
    TypedKind kind = TypedKind::Note;
    friend bool operator==(const TypedCommand&, const TypedCommand&) = default;
};
struct Aggregate {
    std::string topic;
    AggregateMeasure measure = AggregateMeasure::Count;
    bool counts_events = false;
    friend bool operator==(const Aggregate&, const Aggregate&) = default;
};
struct Notebook {
    NotebookMeasure measure = NotebookMeasure::Total;
    friend bool operator==(const Notebook&, const Notebook&) = default;
};
struct TopicDone {
    std::string topic;
    friend bool operator==(const TopicDone&, const TopicDone&) = default;
};
}  // namespace plan

using AskPlan = std::variant<plan::Semantic, plan::OpenItems, plan::Summary, plan::Due,
                             plan::Completed, plan::Category, plan::Briefing, plan::Reminders,
                             plan::DateToday, plan::RecentNotes, plan::TypedCommand,
                             plan::Aggregate, plan::Notebook, plan::TopicDone>;

// The plan's route index in variant order.
inline std::uint8_t route_index(const AskPlan& plan) {
    return static_cast<std::uint8_t>(plan.index());
}

}  // namespace quorvane_ask::planner
