// Cutting the byte stream from a pty into requests: by the length the header announces, or by
// the frame silence.

#include "frames.h"
#include "tools/sim/request_framer.h"

#include <gtest/gtest.h>

namespace koravin::sim {
namespace {

using test::Frame;
using namespace std::chrono_literals;

std::vector<ByteFrame> Bytes(const std::vector<FramedRequest>& requests) {
    std::vector<ByteFrame> frames;
    for (const auto& r : requests)
        frames.push_back(r.bytes);
    return frames;
}

TEST(RequestFramerTest, LengthFromTheHeaderEndsARequest) {
    RequestFramer framer;
    const ByteFrame read = Frame({1, 3, 0, 0, 0, 4});
    const ByteFrame write = Frame({1, 16, 0, 0, 0, 2, 4, 0, 9, 0, 1});
    const ByteFrame identify = Frame({1, 43, 14, 1, 0});
    EXPECT_TRUE(framer.Feed(read.data(), 3, 0ms, 9600).empty());
    const auto first = framer.Feed(read.data() + 3, 5, 1ms, 9600);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].bytes, read);
    EXPECT_EQ(first[0].firstByte, 0ms);
    EXPECT_EQ(first[0].lastByte, 1ms);

    ByteFrame stream = write;
    stream.insert(stream.end(), identify.begin(), identify.end());
    stream.insert(stream.end(), read.begin(), read.end());
    EXPECT_EQ(Bytes(framer.Feed(stream.data(), stream.size(), 2ms, 9600)),
              (std::vector<ByteFrame>{write, identify, read}));
    EXPECT_FALSE(framer.SilenceDeadline(9600).has_value());
}

TEST(RequestFramerTest, SilenceEndsWhatHasNoKnownLength) {
    RequestFramer framer;
    const ByteFrame unknown = Frame({1, 17});
    EXPECT_TRUE(framer.Feed(unknown.data(), unknown.size(), 10ms, 9600).empty());
    const SimTime silence = FrameSilence(9600); // about 4 ms
    ASSERT_EQ(framer.SilenceDeadline(9600), 10ms + silence);
    EXPECT_FALSE(framer.Flush(10ms + silence - 1ns, 9600).has_value());
    const auto ended = framer.Flush(10ms + silence, 9600);
    ASSERT_TRUE(ended.has_value());
    EXPECT_EQ(ended->bytes, unknown);

    // A request cut short by a pause is given up as it stands; what follows starts afresh.
    const ByteFrame read = Frame({2, 3, 0, 0, 0, 4});
    EXPECT_TRUE(framer.Feed(read.data(), 5, 20ms, 9600).empty());
    EXPECT_EQ(Bytes(framer.Feed(read.data(), read.size(), 30ms, 9600)),
              (std::vector<ByteFrame>{ByteFrame(read.begin(), read.begin() + 5), read}));

    // Endless noise is cut at the largest RTU frame.
    const ByteFrame noise(300, 0x55);
    const auto cut = framer.Feed(noise.data(), noise.size(), 40ms, 9600);
    ASSERT_EQ(cut.size(), 1u);
    EXPECT_EQ(cut[0].bytes.size(), 256u);
    EXPECT_EQ(framer.Flush(50ms, 9600)->bytes.size(), 44u);
}

} // namespace
} // namespace koravin::sim
