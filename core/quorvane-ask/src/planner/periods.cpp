/*
 * Compiles the counted-period patterns once, on first use, and hands out the same set after that.
 */
#include "planner/periods.hpp"

#include "document/compile.hpp"
#include "document/lazy.hpp"
#include "planner/phrases.hpp"

namespace quorvane_ask::planner::periods {

const PeriodRegexes& regexes() {
    static document::Lazy<PeriodRegexes> cell("period-regexes", "data/planner-phrases.json", [] {
        const PeriodRegexSources& s = phrases().periods.regexes;
        using document::compile_or_panic;
        // The values are matched to fields by position and share one type, so a swapped pair would
        // still compile; keep the order of `PeriodRegexes`.
        return PeriodRegexes{compile_or_panic("(?i)" + s.ago_after_regex),
                             compile_or_panic("(?i)" + s.ago_before_regex), compile_or_panic(s.ago_cjk_regex),
                             compile_or_panic("(?i)" + s.rolling_regex),
                             compile_or_panic("(?i)" + s.next_rolling_regex)};
    });
    return cell.get();
}

}  // namespace quorvane_ask::planner::periods
