// nvchost's JSON records with latency stamps.
#include "host/nvchost/stamped_log.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <utility>
#include <vector>

#include "host/output/log_output.h"

namespace nvc::host {
namespace {

// A stamp is the low 32 bits of the interrupt time; the upper bits come from now. Stamp 1000 with
// now 1250 gives 100000 and 125000 ns. If now's low bits 0x10 are below stamp 0xFFFFFFF0, the
// upper part is one less: completed is 0xFFFFFFF0 × 100 = 429496728000 ns. Stamp 0 means no
// transfer and gives only the delivery time.
TEST(StampedJsonLine, RecordLineWithTheWholeTimesOfItsStamps) {
    const output::PointerRecord press{MOUSE_MOVE_ABSOLUTE, MOUSE_LEFT_BUTTON_DOWN, 100, 200};
    const std::string record = R"({"flags":1,"buttons":1,"x":100,"y":200,"event":"left-down")";
    const struct {
        const char* what;
        std::uint32_t stamp;
        std::uint64_t now;  // interrupt time, 100-ns units
        std::string line;
    } cases[] = {
        {"no transfer", 0, 1234, record + R"(,"delivered_ns":123400})"},
        {"same upper bits", 1000, 1250,
         record + R"(,"completed_ns":100000,"delivered_ns":125000})"},
        {"low bits wrapped between completion and delivery", 0xFFFFFFF0, 0x100000010,
         record + R"(,"completed_ns":429496728000,"delivered_ns":429496731200})"},
        {"delivered in the unit it completed", 0x2000000A, 0x72000000A,
         record + R"(,"completed_ns":3060164199400,"delivered_ns":3060164199400})"},
    };
    for (const auto& c : cases) EXPECT_EQ(StampedJsonLine(press, c.stamp, c.now), c.line) << c.what;
}

TEST(StampedJsonLog, WritesALinePerRecordStampedWithItsClock) {
    std::ostringstream out;
    std::uint64_t now = 500;
    StampedJsonLog log(out, [&now] { return now; });
    const output::PointerRecord move{MOUSE_MOVE_ABSOLUTE, 0, 1, 2};
    // Stamp 400 and clock 500 give completed 40000 ns and delivered 50000 ns.
    EXPECT_TRUE(log.Deliver(move, 400));
    now = 600;
    // Without a stamp, only the delivery time is written.
    EXPECT_TRUE(log.Deliver(move));
    EXPECT_EQ(
        out.str(),
        R"({"flags":1,"buttons":0,"x":1,"y":2,"event":"move","completed_ns":40000,"delivered_ns":50000})"
        "\n"
        R"({"flags":1,"buttons":0,"x":1,"y":2,"event":"move","delivered_ns":60000})"
        "\n");
}

// Records go to the output the log passes them to, before their lines: an observer of that
// output (an X client seeing the pointer move) compares its own clock with the lines' times,
// which are on the system's clock, not on the host's interrupt time.
TEST(StampedJsonLog, PassesRecordsOnFirstAndStampsThemOnTheSystemClock) {
    struct Next final : output::PointerOutput {
        bool Deliver(const output::PointerRecord& record) override {
            // Records the x and how much of the log was written at that moment, showing whether
            // the record's own line came before or after.
            delivered.push_back({record.x, written.str().size()});
            // Fails for x == 0, so the test can see the failure passed back through the log.
            return record.x != 0;
        }
        bool FollowDesktop(std::span<const UnitRect> displays, std::string*) override {
            layouts += displays.size();
            return true;
        }
        std::vector<std::pair<std::int32_t, std::size_t>> delivered;  // x, line bytes before
        std::size_t layouts = 0;
        std::ostringstream written;
    };
    auto next = std::make_unique<Next>();
    Next& seen = *next;
    std::uint64_t now = 500;
    StampedJsonLog log(
        seen.written, [&now] { return now; }, 7'000'000'000, std::move(next));
    EXPECT_TRUE(log.Deliver({MOUSE_MOVE_ABSOLUTE, 0, 1, 2}, 400));
    now = 600;
    // The line is still written although the next output failed.
    EXPECT_FALSE(log.Deliver({MOUSE_MOVE_ABSOLUTE, 0, 0, 2})) << "the next output failed";
    EXPECT_EQ(seen.written.str(),
              R"({"flags":1,"buttons":0,"x":1,"y":2,"event":"move","completed_ns":7000040000,)"
              R"("delivered_ns":7000050000})"
              "\n"
              R"({"flags":1,"buttons":0,"x":0,"y":2,"event":"move","delivered_ns":7000060000})"
              "\n");
    const std::size_t firstLine = seen.written.str().find('\n') + 1;
    // The first record arrives with nothing written and the second with only the first line
    // written, so each record is passed on before its own line.
    EXPECT_EQ(seen.delivered,
              (std::vector<std::pair<std::int32_t, std::size_t>>{{1, 0}, {0, firstLine}}));
    const UnitRect displays[2] = {};
    // The layout is passed on to the next output, which counts the two rectangles.
    EXPECT_TRUE(log.FollowDesktop(displays, nullptr));
    EXPECT_EQ(seen.layouts, 2u);
}

}  // namespace
}  // namespace nvc::host
