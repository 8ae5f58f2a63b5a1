/*
 * Tests the uinput pointer writer, its opener and the PC-speaker output by having them write into
 * a pipe and reading whole input_event structs back. A PointerRecord, given as {flags, buttons, x,
 * y}, must become ABS_X and ABS_Y (only when flags bit 0 is set), then BTN_LEFT or BTN_RIGHT, then
 * SYN_REPORT, with positions clamped to the desktop span passed in. The opener tests check only
 * the reason text each failure gives.
 */
#include "host/output/uinput_output.h"

#include <fcntl.h>
#include <linux/input.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "host/output/speaker_output.h"
#include "host/output/unique_fd.h"

namespace nvc::output {
namespace {

// An input_event without its timestamp, so expected sequences compare equal whenever the events
// were written; the defaulted == is what ElementsAreArray uses.
struct Event {
    std::uint16_t type;
    std::uint16_t code;
    std::int32_t value;
    bool operator==(const Event&) const = default;
};

// gtest finds this by name and prints mismatches as {type,code,value} instead of raw bytes.
void PrintTo(const Event& e, std::ostream* os) {
    *os << "{" << e.type << "," << e.code << "," << e.value << "}";
}

// A pipe stands in for the uinput device: what the output writes is read back as events.
class EventPipe {
  public:
    // O_NONBLOCK makes Drain's last read fail with EAGAIN once the pipe is empty instead of
    // blocking the test.
    EventPipe() {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) ADD_FAILURE() << std::strerror(errno);
        read_ = UniqueFd(fds[0]);
        write_ = UniqueFd(fds[1]);
    }

    int fd() const { return write_.get(); }
    void CloseWriteEnd() { write_ = UniqueFd(); }

    // Reads one input_event at a time until a read returns less than a full struct: -1 (empty) or
    // 0 (write end closed) ends it cleanly, while a positive short count means a writer split an
    // event.
    std::vector<Event> Drain() {
        std::vector<Event> events;
        input_event raw{};
        ssize_t got = 0;
        while ((got = ::read(read_.get(), &raw, sizeof raw)) == sizeof raw) {
            events.push_back({raw.type, raw.code, raw.value});
        }
        EXPECT_TRUE(got <= 0) << "a partial event was written";
        return events;
    }

  private:
    UniqueFd read_;
    UniqueFd write_;
};

constexpr Event Syn{EV_SYN, SYN_REPORT, 0};
constexpr Event AbsX(std::int32_t v) {
    return {EV_ABS, ABS_X, v};
}
constexpr Event AbsY(std::int32_t v) {
    return {EV_ABS, ABS_Y, v};
}
constexpr Event Left(std::int32_t v) {
    return {EV_KEY, BTN_LEFT, v};
}
constexpr Event Right(std::int32_t v) {
    return {EV_KEY, BTN_RIGHT, v};
}

// The primary display alone, 0 to 65535 on both axes; against it x -7 clamps to 0 and y 70000 to
// 65535.
constexpr UnitRect kPrimaryOnly{0, 0, 65535, 65535};
// A desktop with a display left of the primary and one below it.
constexpr UnitRect kWideDesktop{-81919, 0, 65535, 116734};

// span defaults to the primary alone, so only the desktop cases give one.
struct UinputCase {
    const char* name;
    PointerRecord record;
    std::vector<Event> expected;
    UnitRect span = kPrimaryOnly;
};

class UinputRecordTest : public testing::TestWithParam<UinputCase> {};

TEST_P(UinputRecordTest, WritesEventSequence) {
    EventPipe pipe;
    // Everything the record produced sits in the pipe by the time Drain runs, since both calls are
    // on this thread.
    ASSERT_TRUE(WriteUinputRecord(pipe.fd(), GetParam().record, GetParam().span));
    EXPECT_THAT(pipe.Drain(), testing::ElementsAreArray(GetParam().expected));
}

INSTANTIATE_TEST_SUITE_P(
    Records, UinputRecordTest,
    testing::Values(
        UinputCase{"Move", {0x0001, 0x0000, 32767, 16383}, {AbsX(32767), AbsY(16383), Syn}},
        UinputCase{"LeftDown", {0x0001, 0x0001, 100, 200}, {AbsX(100), AbsY(200), Left(1), Syn}},
        UinputCase{"LeftUp", {0x0001, 0x0002, 100, 200}, {AbsX(100), AbsY(200), Left(0), Syn}},
        UinputCase{"RightDown", {0x0001, 0x0004, 0, 65535}, {AbsX(0), AbsY(65535), Right(1), Syn}},
        UinputCase{"RightUp", {0x0001, 0x0008, 65535, 0}, {AbsX(65535), AbsY(0), Right(0), Syn}},
        // A click in one record reaches readers as a press report and a release report.
        UinputCase{"ClickInOneRecord",
                   {0x0001, 0x0003, 5, 6},
                   {AbsX(5), AbsY(6), Left(1), Syn, Left(0), Syn}},
        UinputCase{"OutOfRangeIsClamped", {0x0001, 0x0000, -7, 70000}, {AbsX(0), AbsY(65535), Syn}},
        // Positions on other displays pass as they are; only those off the desktop are clamped.
        UinputCase{"OtherDisplaysPass",
                   {0x0001, 0x0000, -7, 70000},
                   {AbsX(-7), AbsY(70000), Syn},
                   kWideDesktop},
        UinputCase{"OffTheDesktopIsClamped",
                   {0x0001, 0x0000, -90000, 120000},
                   {AbsX(-81919), AbsY(116734), Syn},
                   kWideDesktop},
        // A relative record cannot be placed: its motion is dropped, its buttons kept.
        UinputCase{"RelativeButtonOnly", {0x0000, 0x0004, 5, 5}, {Right(1), Syn}},
        UinputCase{"NothingToReport", {0x0000, 0x0010, 5, 5}, {}}),
    [](const testing::TestParamInfo<UinputCase>& info) { return info.param.name; });

// A duplicate that is closed at once gives a descriptor number that is no longer open, so the
// write fails and errno must still say EBADF when false comes back.
TEST(UinputRecordTest, FailedWriteIsReported) {
    EventPipe pipe;
    const int fd = ::dup(pipe.fd());
    ::close(fd);
    EXPECT_FALSE(WriteUinputRecord(fd, {0x0001, 0x0001, 1, 1}, kPrimaryOnly));
    EXPECT_EQ(errno, EBADF);
}

// The reason names the path and the strerror text of the failed open.
TEST(OpenUinputTest, MissingNodeGivesReason) {
    std::string error;
    const std::unique_ptr<PointerOutput> result =
        OpenUinputPointerOutput("/nonexistent/uinput", &error);
    EXPECT_EQ(result, nullptr);
    EXPECT_EQ(error, "cannot open /nonexistent/uinput: No such file or directory");
}

// mkstemp makes a regular file that opens for writing but rejects the uinput ioctls; the first
// rejected step, UI_SET_EVBIT for EV_SYN, is named in the reason.
TEST(OpenUinputTest, NodeThatIsNotUinputGivesReason) {
    char path[] = "/tmp/nvc-uinput-XXXXXX";
    const UniqueFd file(::mkstemp(path));
    ASSERT_TRUE(file);
    std::string error;
    const std::unique_ptr<PointerOutput> result = OpenUinputPointerOutput(path, &error);
    ::unlink(path);
    EXPECT_EQ(result, nullptr);
    EXPECT_THAT(error, testing::StartsWith(std::string("cannot create a pointer device on ") +
                                           path + ": UI_SET_EVBIT EV_SYN: "));
}

// Each call writes one SND_TONE event, ToneOff writes 0, and leaving the scope writes a final 0;
// the speaker owns a duplicate, so closing it leaves the pipe's write end open.
TEST(PcSpeakerOutputTest, WritesTonesAndSilencesOnClose) {
    EventPipe pipe;
    {
        PcSpeakerOutput speaker{UniqueFd(::dup(pipe.fd()))};
        speaker.ToneOn(336);
        speaker.ToneOff();
        speaker.ToneOn(1000);
        // More than SND_TONE can carry: silence rather than a wrapped-around pitch.
        speaker.ToneOn(0x80000000U);
        speaker.ToneOn(2000);
    }
    EXPECT_THAT(pipe.Drain(),
                testing::ElementsAre(Event{EV_SND, SND_TONE, 336}, Event{EV_SND, SND_TONE, 0},
                                     Event{EV_SND, SND_TONE, 1000}, Event{EV_SND, SND_TONE, 0},
                                     Event{EV_SND, SND_TONE, 2000}, Event{EV_SND, SND_TONE, 0}));
}

// A plain file and a character device that is no input device, under event-like names.
TEST(OpenPcSpeakerTest, NoneAmongNodesWithoutTone) {
    // event0 is an empty regular file and event1 a symlink to /dev/null, a character device;
    // neither may be taken for a speaker.
    char dir[] = "/tmp/nvc-input-XXXXXX";
    ASSERT_NE(::mkdtemp(dir), nullptr);
    const std::string file = std::string(dir) + "/event0";
    const std::string device = std::string(dir) + "/event1";
    std::fclose(std::fopen(file.c_str(), "w"));
    ASSERT_EQ(::symlink("/dev/null", device.c_str()), 0);

    std::string error;
    const std::unique_ptr<SpeakerOutput> result = OpenPcSpeakerOutput(dir, &error);
    EXPECT_EQ(result, nullptr);
    EXPECT_EQ(error, std::string("no PC-speaker input device in ") + dir);

    ::unlink(file.c_str());
    ::unlink(device.c_str());
    ::rmdir(dir);
}

// A directory that cannot be read gives the same reason as one holding no speaker.
TEST(OpenPcSpeakerTest, MissingDirectoryMeansNone) {
    std::string error;
    const std::unique_ptr<SpeakerOutput> result = OpenPcSpeakerOutput("/nonexistent/input", &error);
    EXPECT_EQ(result, nullptr);
    EXPECT_EQ(error, "no PC-speaker input device in /nonexistent/input");
}

}  // namespace
}  // namespace nvc::output
