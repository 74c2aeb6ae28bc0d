// The move answers as the page reads them: fixed keys, and nothing of one
// outcome left in another's answer.
#include "sync_client/moves/move_dto.hpp"

#include <gtest/gtest.h>

namespace quorvane::sync_client::moves {
namespace {

TEST(MoveDto, EachOutcomeCarriesOnlyItsOwnFields) {
    struct Case {
        MoveAnswer answer;
        const char* wire;
    };
    const Case cases[] = {
        {{"done", "other", "offline", "CODE", 5, true},
         R"({"status":{},"outcome":"done","failure":null,"driveStopped":"offline","recoveryCode":"CODE","deviceLimit":null,"newKeyset":true})"},
        {MoveAnswer::of(Stop::failed(failure::kCarriesDeletions)),
         R"({"status":{},"outcome":"failed","failure":"carriesDeletions","driveStopped":null,"recoveryCode":null,"deviceLimit":null,"newKeyset":false})"},
        {MoveAnswer::of(Stop{outcome::kDeviceLimit, std::nullopt, 3u}),
         R"({"status":{},"outcome":"deviceLimit","failure":null,"driveStopped":null,"recoveryCode":null,"deviceLimit":3,"newKeyset":false})"},
        // A stop keeps the code minted before it: it is shown only here.
        {{"stopped", "offline", "offline", "CODE", 3, true},
         R"({"status":{},"outcome":"stopped","failure":null,"driveStopped":null,"recoveryCode":"CODE","deviceLimit":null,"newKeyset":false})"},
    };
    for (const Case& c : cases) EXPECT_EQ(move_dto(nlohmann::ordered_json::object(), c.answer).dump(), c.wire);
}

TEST(MoveDto, TheLookSaysWhenTheStashCouldNotBeRead) {
    EXPECT_EQ(move_look_dto(nlohmann::ordered_json::object(), std::nullopt, "offline", 4).dump(),
              R"({"status":{},"inJoin":null,"look":"offline","sessionEpoch":4})");
    EXPECT_EQ(move_look_dto(nlohmann::ordered_json::object(), 2u, "hasBackup", 4).dump(),
              R"({"status":{},"inJoin":2,"look":"hasBackup","sessionEpoch":4})");
}

}  // namespace
}  // namespace quorvane::sync_client::moves
