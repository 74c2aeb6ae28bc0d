/*
 * Sends one warning through the sink that install_core_warnings sets and looks for its WARN record
 * in diagnostic.log, read back from the folder of the installed log.
 */
#include "ask/core_warnings.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <quorvane_ask/ask.hpp>
#include <sstream>

#include "diag/log.hpp"
#include "test_support/temp_folder.hpp"

namespace quorvane::ask {
namespace {

std::string log_text() {
    std::ifstream in(diag::installed()->folder() / "diagnostic.log", std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(CoreWarnings, AnAbsorbedFaultBecomesAWarnRecord) {
    static quorvane::testing::TempFolder log_folder;  // outlives every test of the program
    // A log may already be installed in this program; log_text reads whichever one is, so a second
    // is not started.
    if (!diag::installed())
        diag::install(diag::Log::start(log_folder.path() / "logs", std::nullopt, {}));
    install_core_warnings();
    quorvane_ask::warnings::warn(quorvane_ask::warnings::Warning::ClosestNotesFailed);
    // The sink is cleared before the checks, so it does not stay set for tests that run later in
    // the same program.
    quorvane_ask::warnings::set_sink(nullptr);
    const std::string text = log_text();
    EXPECT_NE(text.find(" WARN ask.closest_notes_failed "), std::string::npos) << text;
}

}  // namespace
}  // namespace quorvane::ask
