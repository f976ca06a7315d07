// hires/packbytes: PackBytes streams, checked against the table of known
// streams and expanded again by the reference unpacker.
#include "hires/packbytes.h"

#include <cstdlib>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/unpack.h"

namespace {
using Bytes = std::vector<uint8_t>;

// The stream for `in`; the block is released here.
Bytes packed(const Bytes& in) {
  // Packs `in` and copies the stream out of the obuf block before freeing it, so callers only hold
  // vectors; an out-of-memory failure records a test failure and yields an empty stream.
  obuf o;
  if (!packBytes(in.data(), uint32_t(in.size()), &o)) {
    ADD_FAILURE() << "packBytes ran out of memory";
    return {};
  }
  // The block's cursor must sit exactly at its recorded length, and the block only grows in whole
  // 4096-byte steps.
  EXPECT_EQ(o.n, o.p + o.len);
  EXPECT_LE(o.len, o.size);
  EXPECT_EQ(o.size % 4096, 0u);
  Bytes out(o.p, o.p + o.len);
  std::free(o.p);
  return out;
}

Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& b : parts) out.insert(out.end(), b.begin(), b.end());
  return out;
}
Bytes repeat(const Bytes& b, int times) {
  Bytes out;
  for (int i = 0; i < times; ++i) out.insert(out.end(), b.begin(), b.end());
  return out;
}
// Values wrap as uint8_t, so counting(0, 256) holds every byte value once and counting(0x40, 6) is
// 0x40..0x45.
Bytes counting(int from, int n) {
  Bytes out;
  for (int i = 0; i < n; ++i) out.push_back(uint8_t(from + i));
  return out;
}

struct PackCase {
  const char* name;
  Bytes in;
  Bytes want;
};

// The top two flag bits pick the form and the low six give count-1: 0 is count literals, 1 is one
// byte repeated count times, 2 is a four-byte pattern repeated count times, 3 is one byte repeated
// 4*count times. Run of 11 thus becomes 0xC1 (8 bytes) then 0x42 (3 bytes).
const PackCase kCases[] = {
    {"empty", {}, {}},
    {"lone byte", {0x41}, {0x00, 0x41}},
    {"two equal bytes stay literals", Bytes(2, 0x41), {0x01, 0x41, 0x41}},
    {"run of 3", Bytes(3, 0x41), {0x42, 0x41}},
    {"run of 4 takes the long form", Bytes(4, 0x41), {0xC0, 0x41}},
    {"run of 5", Bytes(5, 0x41), {0x44, 0x41}},
    {"run of 7", Bytes(7, 0x41), {0x46, 0x41}},
    {"run of 8", Bytes(8, 0x41), {0xC1, 0x41}},
    {"run of 9 leaves one literal", Bytes(9, 0x41), {0xC1, 0x41, 0x00, 0x41}},
    {"run of 11 leaves a run of 3", Bytes(11, 0x41), {0xC1, 0x41, 0x42, 0x41}},
    {"run of 256", Bytes(256, 0x41), {0xFF, 0x41}},
    {"run of 259", Bytes(259, 0x41), {0xFF, 0x41, 0x42, 0x41}},
    {"run of 260", Bytes(260, 0x41), {0xFF, 0x41, 0xC0, 0x41}},
    {"pattern twice", repeat({0x41, 0x42, 0x43, 0x44}, 2), {0x81, 0x41, 0x42, 0x43, 0x44}},
    {"pattern once and a half is literal",
     {0x41, 0x42, 0x43, 0x44, 0x41, 0x42, 0x43},
     {0x06, 0x41, 0x42, 0x43, 0x44, 0x41, 0x42, 0x43}},
    {"pattern twice and a half",
     {0x41, 0x42, 0x43, 0x44, 0x41, 0x42, 0x43, 0x44, 0x41, 0x42},
     {0x81, 0x41, 0x42, 0x43, 0x44, 0x01, 0x41, 0x42}},
    {"pattern 65 times caps at 64 units", repeat({0x01, 0x02, 0x03, 0x04}, 65),
     {0xBF, 0x01, 0x02, 0x03, 0x04, 0x03, 0x01, 0x02, 0x03, 0x04}},
    {"period 2 counts as period 4", repeat({0x41, 0x42}, 4), {0x81, 0x41, 0x42, 0x41, 0x42}},
    {"byte run wins over the pattern", repeat({0x41, 0x41, 0x41, 0x42}, 3),
     {0x42, 0x41, 0x81, 0x42, 0x41, 0x41, 0x41, 0x00, 0x42}},
    {"literals around a run",
     {0x41, 0x42, 0x43, 0x43, 0x43, 0x44, 0x45},
     {0x01, 0x41, 0x42, 0x42, 0x43, 0x01, 0x44, 0x45}},
    {"70 literals split 64 + 6", counting(0, 70),
     cat({{0x3F}, counting(0, 64), {0x05}, counting(0x40, 6)})},
    {"period 5 is literal", repeat(counting(0x41, 5), 2), cat({{0x09}, repeat(counting(0x41, 5), 2)})},
};

TEST(PackBytes, KnownStreams) {
  for (const PackCase& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(packed(c.in), c.want);
  }
}

// Walks the stream unit by unit: only the forms the packer is meant to emit.
void expectEmittedForms(const Bytes& s) {
  // Only checks each unit's form and skips over it; it does not check that the units decode to
  // anything.
  size_t i = 0;
  while (i < s.size()) {
    uint8_t flag = s[i];
    unsigned count = (flag & 0x3F) + 1u;
    switch (flag >> 6) {
      case 0: i += 1 + count; break;
      case 1:
        // Byte runs of 4 and 8 are expected in the long form (0xC0, 0xC1), so the short form
        // should carry only 3, 5, 6 or 7.
        EXPECT_TRUE(count == 3 || count == 5 || count == 6 || count == 7) << "flag at " << i;
        i += 2;
        break;
      case 2:
        // A pattern unit covering just one repeat would be four literals, so two repeats is the
        // least expected.
        EXPECT_GE(count, 2u) << "flag at " << i;
        i += 5;
        break;
      default: i += 2; break;
    }
  }
}

// Runs, four-byte patterns, short periods and noise in random order.
Bytes randomRunsAndPatterns(std::mt19937& rng, size_t n) {
  // Bounds are inclusive; run and pattern bytes come from 0..3 so neighbouring pieces often
  // continue each other's runs. The last piece is cut by resize(n).
  auto pick = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  Bytes out;
  while (out.size() < n) {
    Bytes piece;
    switch (pick(0, 3)) {
      case 0: piece = Bytes(size_t(pick(1, 300)), uint8_t(pick(0, 3))); break;
      case 1: {
        Bytes pat(size_t(pick(1, 5)));
        for (uint8_t& b : pat) b = uint8_t(pick(0, 3));
        piece = repeat(pat, pick(1, 80));
        break;
      }
      default:
        for (int k = pick(1, 150); k > 0; --k) piece.push_back(uint8_t(pick(0, 255)));
    }
    out.insert(out.end(), piece.begin(), piece.end());
  }
  out.resize(n);
  return out;
}

TEST(PackBytes, RoundTripsThroughReferenceUnpacker) {
  std::mt19937 rng(1234);  // fixed seed, so a failure reproduces
  const size_t sizes[] = {1, 2, 7, 8, 9, 63, 64, 65, 160, 1000, 8192, 16384};
  for (size_t n : sizes) {
    for (int i = 0; i < 8; ++i) {
      SCOPED_TRACE(testing::Message() << "size " << n << " case " << i);
      Bytes in = randomRunsAndPatterns(rng, n);
      Bytes s = packed(in);
      bool ok = false;
      EXPECT_EQ(unpackBytes(s, &ok), in);
      EXPECT_TRUE(ok);
      // Literal units carry at most 64 bytes each, so the worst case adds one flag per 64 bytes: n
      // = 65 allows 67.
      EXPECT_LE(s.size(), n + (n + 63) / 64);
      expectEmittedForms(s);
    }
  }
}

// Each 64-byte stretch of the 8192 bytes needs one literal flag: 8192 + 128 = 8320.
TEST(PackBytes, WorstCaseScreenGrowsByOneFlagPer64Bytes) {
  Bytes in = repeat(counting(0, 256), 32);  // no run of 3, no period 4
  Bytes s = packed(in);
  EXPECT_EQ(s.size(), 8320u);
  EXPECT_EQ(unpackBytes(s), in);
}

TEST(PackBytes, BlankDoubleScreenIsLongRuns) {
  // Each 0xFF unit covers 4 * 64 = 256 zero bytes, and 16384 / 256 gives 64 units.
  Bytes s = packed(Bytes(16384, 0));
  EXPECT_EQ(s, repeat({0xFF, 0x00}, 64));
}

// Packing keeps nothing between calls, so threads may pack side by side.
TEST(PackBytes, CallsOnSeveralThreadsEachGetTheirOwnBlock) {
  // Each input is 3000 counting bytes plus 500 copies of t, so every thread packs a different
  // stream.
  std::vector<Bytes> inputs;
  for (uint8_t t = 0; t < 4; ++t) {
    Bytes in = counting(t, 3000);
    in.insert(in.end(), 500, t);
    inputs.push_back(in);
  }
  std::vector<Bytes> streams(inputs.size());
  std::vector<std::thread> threads;
  for (size_t t = 0; t < inputs.size(); ++t)
    threads.emplace_back([&, t] {
      // Each thread writes only its own slot; the joins below come before any slot is read.
      for (int round = 0; round < 50; ++round) streams[t] = packed(inputs[t]);
    });
  for (std::thread& th : threads) th.join();
  for (size_t t = 0; t < inputs.size(); ++t) EXPECT_EQ(unpackBytes(streams[t]), inputs[t]);
}

TEST(PackBytes, CkobufGrowsByOneStepKeepingTheCursor) {
  obuf o;
  ASSERT_EQ(initobuf(&o), 1);
  EXPECT_EQ(o.size, 4096u);
  EXPECT_EQ(o.len, 0u);
  EXPECT_EQ(o.n, o.p);
  // The block is filled to 6 bytes short of its 4096, so a request for 6 fits and one for 7 does
  // not.
  std::memset(o.p, 0x5A, 4090);
  o.len = 4090;
  o.n = o.p + 4090;
  EXPECT_EQ(ckobuf(&o, 6), 1);  // fits exactly
  EXPECT_EQ(o.size, 4096u);
  EXPECT_EQ(ckobuf(&o, 7), 1);
  // Growth adds one 4096 step and keeps length, contents and the cursor's offset; the cursor is
  // checked against the possibly moved block.
  EXPECT_EQ(o.size, 8192u);
  EXPECT_EQ(o.len, 4090u);
  EXPECT_EQ(o.n, o.p + 4090);
  EXPECT_EQ(o.p[0], 0x5A);
  EXPECT_EQ(o.p[4089], 0x5A);
  std::free(o.p);
}

TEST(UnpackBytes, RefusesTruncatedUnits) {
  // In order: a literal claiming 3 bytes with 1 present, a run with no byte, a pattern with 3 of
  // its 4 bytes, a long run with no byte, and a second literal unit with no data.
  const Bytes truncated[] = {{0x02, 0x41}, {0x42}, {0x81, 1, 2, 3}, {0xC0}, {0x00, 0x41, 0x01}};
  for (const Bytes& s : truncated) {
    bool ok = true;
    unpackBytes(s, &ok);
    EXPECT_FALSE(ok) << "stream of " << s.size() << " bytes, first flag " << int(s[0]);
  }
}

// The bounded unpacker of the viewer: it agrees with the reference where the
// stream fits, and refuses a cut unit or a claim beyond the room given.
struct BoundedCase {
  const char* name;
  Bytes stream;
  // room is the space the unpacker may write; wantLen is the length it reports, counting only the
  // units finished before a failing one.
  size_t room;
  UnpackResult want;
  size_t wantLen;
};

TEST(UnpackBytesInto, ExpandsWithinItsRoomOnly) {
  const BoundedCase cases[] = {
      {"empty", {}, 0, UNPACK_OK, 0},
      {"literal", {0x01, 7, 8}, 2, UNPACK_OK, 2},
      {"byte run", {0x42, 9}, 3, UNPACK_OK, 3},
      {"four-byte run", {0x81, 1, 2, 3, 4}, 8, UNPACK_OK, 8},
      {"long run", {0xFF, 5}, 256, UNPACK_OK, 256},
      {"long run one past the room", {0xFF, 5}, 255, UNPACK_OVERFLOW, 0},
      {"second unit overflows", {0x00, 1, 0xC0, 2}, 4, UNPACK_OVERFLOW, 1},
      {"cut literal", {0x02, 0x41}, 100, UNPACK_CUT, 0},
      {"cut four-byte run", {0x00, 9, 0x81, 1, 2, 3}, 100, UNPACK_CUT, 1},
      {"flag with no data", {0xC0}, 100, UNPACK_CUT, 0},
  };
  for (const BoundedCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The extra 0xEE byte detects any write past the room.
    Bytes out(c.room + 1, 0xEE);  // one guard byte past the room
    // Starts at 99 so a result left unset shows up even when the call fails.
    size_t len = 99;
    EXPECT_EQ(unpackBytesInto(c.stream.data(), c.stream.size(), out.data(), c.room, &len), c.want);
    EXPECT_EQ(len, c.wantLen);
    EXPECT_EQ(out[c.room], 0xEE);
    if (c.want == UNPACK_OK) {
      // Where the stream fits, the bounded output must match the reference unpacker byte for byte.
      EXPECT_EQ(Bytes(out.begin(), out.begin() + long(len)), unpackBytes(c.stream));
    }
  }
}

TEST(UnpackBytesInto, RoundTripsPackedScreens) {
  std::mt19937 rng(77);
  for (int i = 0; i < 20; ++i) {
    Bytes screen = randomRunsAndPatterns(rng, 16384);
    Bytes stream = packed(screen);
    Bytes out(screen.size());
    size_t len = 0;
    // The room is exactly the screen's size, so a full 16384-byte screen must unpack without
    // overflow.
    ASSERT_EQ(unpackBytesInto(stream.data(), stream.size(), out.data(), out.size(), &len), UNPACK_OK);
    EXPECT_EQ(len, screen.size());
    EXPECT_EQ(out, screen) << "screen " << i;
  }
}

}  // namespace
