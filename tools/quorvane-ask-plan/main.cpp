// quorvane-ask-plan: plans questions the way Ask does, one JSON object per
// line in and one plan per line out; `--eval FILE.json` scores a set of
// cases instead.
#include <fstream>
#include <iostream>
#include <string>

#include "eval.hpp"
#include "plan_json.hpp"
#include "quorvane_ask/planner/cascade.hpp"

// Either scores a case file or plans line by line from standard input. Scoring exits 0 whatever
// the accuracy; status 2 is for bad usage or an unusable file. In line mode a bad line prints an
// error object and the loop goes on, so each line that is not blank gives exactly one line of
// output.
int main(int argc, char** argv) {
    using quorvane_ask_plan::Json;
    if (argc == 3 && std::string(argv[1]) == "--eval") {
        std::ifstream file(argv[2]);
        if (!file) {
            std::cerr << "quorvane-ask-plan: cannot read " << argv[2] << "\n";
            return 2;
        }
        // Exceptions are off, so bad JSON arrives as a discarded value to be tested for.
        const Json cases = Json::parse(file, nullptr, false);
        if (cases.is_discarded()) {
            std::cerr << "quorvane-ask-plan: " << argv[2] << " is no JSON\n";
            return 2;
        }
        quorvane_ask_plan::evaluate(cases, std::cout);
        return 0;
    }
    if (argc != 1) {
        std::cerr << "usage: quorvane-ask-plan < questions.jsonl\n"
                     "       quorvane-ask-plan --eval cases.json\n";
        return 2;
    }
    std::string line;
    while (std::getline(std::cin, line)) {
        // Blank lines print nothing, so callers pairing input with output must leave them out of
        // the count. The "\r" makes an empty CRLF line blank too.
        if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
        const Json object = Json::parse(line, nullptr, false);
        if (object.is_discarded()) {
            std::cout << Json{{"error", "the line is no JSON"}}.dump() << "\n";
            continue;
        }
        const auto asked = quorvane_ask_plan::read_asked(object);
        if (!asked) {
            std::cout << Json{{"error", asked.error()}}.dump() << "\n";
            continue;
        }
        const auto plan = quorvane_ask::planner::plan_bounded(
            asked->question, asked->categories, asked->now, asked->first_weekday, asked->history);
        std::cout << quorvane_ask_plan::plan_json(plan).dump() << "\n";
    }
    return 0;
}
