// What the question planner costs: the first question of a process, which
// parses every planner document and compiles every pattern, beside a plain
// JSON parse of the same documents; then plan_bounded p50 and p99 over the
// planner's development set repeated to 10,000 questions, beside the entry
// parser's pipeline::parse of the same texts. Targets: the first question
// under 100 ms, a warm question under 2 ms.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "quorvane_ask/calendar.hpp"
#include "quorvane_ask/planner/cascade.hpp"
#include "quorvane_parser/pipeline.hpp"

namespace {

using Clock = std::chrono::steady_clock;

double micros(Clock::duration d) {
    return std::chrono::duration<double, std::micro>(d).count();
}

std::string read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

struct Percentiles {
    double p50 = 0;
    double p99 = 0;
};

Percentiles percentiles(std::vector<double> values) {
    if (values.empty()) return {};
    std::sort(values.begin(), values.end());
    return {values[values.size() / 2],
            values[std::min(values.size() - 1, values.size() * 99 / 100)]};
}

}  // namespace

int main() {
    const std::string data = QV_ASK_DATA_DIR;
    std::vector<std::string> documents;
    for (const char* name : {"planner-phrases.json", "planner-v2.json", "vocab.json", "months.json",
                             "cldr-display.json"}) {
        documents.push_back(read(data + "/" + name));
    }
    const auto cases = nlohmann::json::parse(read(QV_ASK_DEVELOPMENT_SET), nullptr, false);
    if (cases.is_discarded() || !cases.is_array() || cases.empty()) {
        std::fprintf(stderr, "planner_cost: no development set at %s\n", QV_ASK_DEVELOPMENT_SET);
        return 1;
    }
    std::vector<std::string> questions;
    for (const auto& c : cases) questions.push_back(c.value("question", std::string()));

    const auto now = quorvane_ask::calendar::resolve_local(
        date::locate_zone("Europe/Berlin"),
        quorvane_ask::calendar::LocalDateTime{date::local_days{date::year{2025} / 3 / 12}} +
            std::chrono::hours{10});

    // A question that no route takes runs every step of the cascade, so the
    // first one builds every table a plan needs.
    const auto cold_start = Clock::now();
    (void)quorvane_ask::planner::plan_bounded("what is the capital of portugal", {}, now,
                                              date::Monday, {});
    const double cold = micros(Clock::now() - cold_start);

    const auto json_start = Clock::now();
    std::size_t keys = 0;
    for (const auto& text : documents) keys += nlohmann::json::parse(text).size();
    const double json = micros(Clock::now() - json_start);

    constexpr std::size_t kQuestions = 10'000;
    std::vector<double> planned;
    planned.reserve(kQuestions);
    for (std::size_t i = 0; i < kQuestions; ++i) {
        const auto t0 = Clock::now();
        (void)quorvane_ask::planner::plan_bounded(questions[i % questions.size()], {}, now,
                                                  date::Monday, {});
        planned.push_back(micros(Clock::now() - t0));
    }

    const auto config =
        quorvane_parser::types::ParseConfig::at("2025-03-12T10:00:00", "Europe/Berlin");
    if (!config) return 1;
    const quorvane_parser::types::KeywordSet keywords;
    std::vector<double> parsed;
    parsed.reserve(kQuestions);
    for (std::size_t i = 0; i < kQuestions; ++i) {
        const auto t0 = Clock::now();
        (void)quorvane_parser::pipeline::parse(questions[i % questions.size()], keywords, *config);
        parsed.push_back(micros(Clock::now() - t0));
    }

    const Percentiles plan = percentiles(planned);
    const Percentiles parse = percentiles(parsed);
    std::printf("first question (documents parsed, patterns compiled): %.1f ms (target < 100 ms)\n",
                cold / 1000);
    std::printf("  plain JSON parse of the same documents (%zu top-level keys): %.1f ms\n", keys,
                json / 1000);
    std::printf("plan_bounded over %zu questions: p50 %.1f us, p99 %.1f us (target < 2000 us)\n",
                kQuestions, plan.p50, plan.p99);
    std::printf("  pipeline::parse of the same texts: p50 %.1f us, p99 %.1f us\n", parse.p50,
                parse.p99);
    return 0;
}
