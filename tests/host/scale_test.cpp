// The serial scale: the answer's parsing as a table, then the whole reading (open, ENQ, answer, close)
// against build/scale-sim on a pseudo-terminal in each of its states, and the port's failures.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "host/command_table.hpp"
#include "host/scale.hpp"
#include "tests/support/loopback_sim_process.hpp"
#include "tests/support/store_fixture.hpp"
#include "tests/support/temp_dir.hpp"

namespace tavrin::host {
namespace {
using namespace tavrin::testing;
using namespace std::string_literals;
namespace fs = std::filesystem;

TEST(ScaleAnswer, ReadsTheWeightOrTheScalesState) {
  struct Case {
    const char* what;
    std::string bytes;
    bool ended;
    std::int64_t grams;        // when ok
    const char* message;       // when refused
  };
  const Case cases[] = {
      {"five digits", "\x02" "01234\x03", true, 1234, nullptr},
      {"six digits", "\x02" "012345\x03", true, 12345, nullptr},
      {"empty plate", "\x02" "00000\x03", true, 0, nullptr},
      {"noise before the frame", "\x7f\x02" "00500\x03", true, 500, nullptr},
      {"settling", "\x02" "IIIII\x03", true, 0, kScaleUnstable},
      {"above capacity", "\x02" "SSSSS\x03", true, 0, kScaleOverload},
      {"negative", "\x02" "NNNNN\x03", true, 0, kScaleNegative},
      {"nothing at all", "", false, 0, kScaleNoAnswer},
      {"cut off before ETX", "\x02" "012", false, 0, kScaleGarbled},
      {"no STX", "01234\x03", true, 0, kScaleGarbled},
      {"a letter among the digits", "\x02" "01A34\x03", true, 0, kScaleGarbled},
      {"four digits", "\x02" "1234\x03", true, 0, kScaleGarbled},
      {"seven digits", "\x02" "1234567\x03", true, 0, kScaleGarbled},
      {"mixed state letters", "\x02" "IINNN\x03", true, 0, kScaleGarbled},
      {"empty frame", "\x02\x03", true, 0, kScaleGarbled},
  };
  for (const auto& c : cases) {
    const auto r = parse_scale_answer({c.bytes, c.ended});
    if (c.message) {
      ASSERT_FALSE(r.ok()) << c.what;
      EXPECT_EQ(r.error(), c.message) << c.what;
    } else {
      ASSERT_TRUE(r.ok()) << c.what << ": " << r.error();
      EXPECT_EQ(*r, c.grams) << c.what;
    }
  }
}

std::size_t open_descriptors() {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

class ScaleOnPty : public ::testing::Test {
 protected:
  static inline TempDir* dir = nullptr;
  static inline tavrin_test::LoopbackSimProcess* sim = nullptr;

  static void SetUpTestSuite() {
    dir = new TempDir("scale");
    sim = new tavrin_test::LoopbackSimProcess("scale-sim", SCALE_SIM_BIN, {"--link", (*dir / "scale").string()});
    // The link appears before the control port answers; the wait is only for a slow start.
    for (int i = 0; i < 100 && !fs::exists(*dir / "scale"); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  static void TearDownTestSuite() {
    delete sim;
    delete dir;
  }

  std::string port() const { return (*dir / "scale").string(); }
  std::int64_t requests() const { return sim->state()["requests"].get<std::int64_t>(); }
  void set(const tavrin_test::json& knobs) { ASSERT_EQ(sim->control("/__sim/scale", knobs).first, 200) << knobs.dump(); }
};

TEST_F(ScaleOnPty, EachStateOfTheSimulatorReadsAsTheOperatorMustSeeIt) {
  struct Case {
    const char* mode;
    std::int64_t grams;
    std::int64_t expected;  // when ok
    const char* message;    // when refused
  };
  const Case cases[] = {
      {"stable", 1234, 1234, nullptr},
      {"stable", 15, 15, nullptr},
      {"unstable", 1234, 0, kScaleUnstable},
      {"overload", 1234, 0, kScaleOverload},
      {"negative", 1234, 0, kScaleNegative},
      {"silent", 1234, 0, kScaleNoAnswer},
      {"garbage", 1234, 0, kScaleGarbled},
      // After a silent scale comes back, its next answer is read whole.
      {"stable", 99999, 99999, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.mode) + " " + std::to_string(c.grams));
    set({{"mode", c.mode}, {"grams", c.grams}});
    const auto before_requests = requests();
    const auto before_fds = open_descriptors();
    const auto r = read_scale_grams(port(), 9600, std::chrono::milliseconds(400));
    EXPECT_EQ(open_descriptors(), before_fds) << "the port is closed after every reading";
    EXPECT_EQ(requests(), before_requests + 1) << "one ENQ per reading";
    if (c.message) {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error(), c.message);
    } else {
      ASSERT_TRUE(r.ok()) << r.error();
      EXPECT_EQ(*r, c.expected);
    }
  }
}

// A scale that answers after the terminal gave up: its late answer carries the weight of the first ENQ,
// and must not be taken for the answer to the next one, whether it arrived before the next reading opened
// the port or while that reading was starting.
TEST_F(ScaleOnPty, ALateAnswerToAnAbandonedReadingIsNeverTakenForTheNext) {
  struct Case {
    const char* what;
    int pause_ms;  // between the abandoned reading and the next
  };
  const Case cases[] = {
      {"the late answer lands while the next reading starts", 0},
      {"the late answer lands between the readings", 400},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The first ENQ goes out about 100 ms in (once the line has been quiet that long); its answer comes
    // 230 ms later, after the reading gave up at 300 ms, while the next one (without a pause) waits for the
    // line to be quiet before asking.
    set({{"mode", "stable"}, {"grams", 1000}, {"delayMs", 230}});
    const auto before = requests();
    const auto first = read_scale_grams(port(), 9600, std::chrono::milliseconds(300));
    ASSERT_FALSE(first.ok());
    EXPECT_EQ(first.error(), kScaleNoAnswer);

    set({{"grams", 2000}, {"delayMs", 0}});
    std::this_thread::sleep_for(std::chrono::milliseconds(c.pause_ms));
    const auto second = read_scale_grams(port(), 9600, std::chrono::milliseconds(1500));
    ASSERT_TRUE(second.ok()) << second.error();
    EXPECT_EQ(*second, 2000) << "the weight on the plate now, not the late answer's";
    EXPECT_EQ(requests(), before + 2);
  }
  set({{"delayMs", 0}});
}

// A busy scale that answers its requests in order once it is free: the abandoned reading's answer and the
// next reading's own both arrive after the next ENQ went out, back to back. The last frame is this reading's.
TEST_F(ScaleOnPty, AStaleAnswerFollowedByTheFreshOneReadsTheFreshOne) {
  // The first ENQ goes out about 100 ms in; its answer is due 600 ms later, long after the reading gave up at
  // 300 ms. The next ENQ goes out around 400 ms, and the simulator holds its answer behind the first.
  set({{"mode", "stable"}, {"grams", 1000}, {"delayMs", 600}});
  const auto before = requests();
  const auto first = read_scale_grams(port(), 9600, std::chrono::milliseconds(300));
  ASSERT_FALSE(first.ok());
  EXPECT_EQ(first.error(), kScaleNoAnswer);

  set({{"grams", 2000}, {"delayMs", 0}});
  const auto second = read_scale_grams(port(), 9600, std::chrono::milliseconds(1500));
  EXPECT_EQ(requests(), before + 2);
  set({{"delayMs", 0}});
  ASSERT_TRUE(second.ok()) << second.error();
  EXPECT_EQ(*second, 2000) << "the fresh answer, not the stale one before it";
}

// The late answer to an abandoned reading lands after the next reading sent its ENQ, before that ENQ's own
// answer: taken for it, the earlier item's weight would price this one. The next reading waits it out first.
TEST_F(ScaleOnPty, ALateAnswerLandingAfterTheNextEnqIsWaitedOutBeforeAsking) {
  // The scale answers 400 ms after each ENQ. The first goes out about 100 ms in and the reading gives up at
  // 300 ms; a next reading started at once would ask at about 400 ms and see the first answer at 500 ms.
  set({{"mode", "stable"}, {"grams", 1000}, {"delayMs", 400}});
  const auto before = requests();
  const auto first = read_scale_grams(port(), 9600, std::chrono::milliseconds(300));
  ASSERT_FALSE(first.ok());
  EXPECT_EQ(first.error(), kScaleNoAnswer);

  set({{"grams", 2000}});
  const auto second = read_scale_grams(port(), 9600, std::chrono::milliseconds(1500));
  set({{"delayMs", 0}});
  EXPECT_EQ(requests(), before + 2);
  ASSERT_TRUE(second.ok()) << second.error();
  EXPECT_EQ(*second, 2000) << "the weight on the plate now, not the late answer's";
}

// A scale that always answers a little after the time-out: every reading says it did not answer, none reads
// the weight of the reading before it (the plate's weight changes between readings here).
TEST_F(ScaleOnPty, AScaleThatAlwaysAnswersTooLateNeverGivesAWeight) {
  set({{"mode", "stable"}, {"grams", 1000}, {"delayMs", 450}});
  const auto before = requests();
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE("reading " + std::to_string(i + 1));
    set({{"grams", 1000 + i}});
    const auto r = read_scale_grams(port(), 9600, std::chrono::milliseconds(300));
    ASSERT_FALSE(r.ok()) << "read " << *r << " g";
    EXPECT_EQ(r.error(), kScaleNoAnswer);
  }
  EXPECT_EQ(requests(), before + 4);
  // Back to a prompt scale: the reading after the last abandoned one waits its late answer out and reads.
  set({{"grams", 777}, {"delayMs", 0}});
  const auto r = read_scale_grams(port(), 9600, std::chrono::milliseconds(300));
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(*r, 777);
}

// Two readings of one port at once (the F2 test and the health check): they take turns, and each reads the
// answer to its own ENQ.
TEST_F(ScaleOnPty, ReadingsOfOnePortAtOnceTakeTurns) {
  set({{"mode", "stable"}, {"grams", 1234}, {"delayMs", 150}});
  const auto before = requests();
  Result<std::int64_t> results[3] = {fail("not run"), fail("not run"), fail("not run")};
  {
    std::vector<std::jthread> readers;
    for (auto& result : results)
      readers.emplace_back([&result, this] { result = read_scale_grams(port(), 9600, std::chrono::milliseconds(500)); });
  }
  set({{"delayMs", 0}});
  for (const auto& result : results) {
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(*result, 1234);
  }
  EXPECT_EQ(requests(), before + 3);
}

TEST_F(ScaleOnPty, ASlowScaleIsWaitedForUpToTheTimeOut) {
  set({{"mode", "stable"}, {"grams", 480}, {"delayMs", 300}});
  const auto slow = read_scale_grams(port(), 9600, std::chrono::milliseconds(1000));
  set({{"delayMs", 0}});
  ASSERT_TRUE(slow.ok()) << slow.error();
  EXPECT_EQ(*slow, 480);
}

TEST_F(ScaleOnPty, TheCommandAnswersKilogramsAndGramsAndRefusesWithTheOperatorsMessage) {
  const auto table = build_command_table();
  TempDir store_dir("scale-store");
  AppState state(open_or_die(store_dir / "s.sqlite3"));
  set({{"mode", "stable"}, {"grams", 735}});
  auto r = table.run(state, "read_scale_weight", {{"devicePath", port()}, {"baudRate", 9600}});
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->dump(), R"({"value":0.735,"unit":"kg","stable":true,"grams":735})");

  set({{"mode", "unstable"}});
  r = table.run(state, "read_scale_weight", {{"devicePath", port()}, {"baudRate", 9600}});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Peso instável");
}

TEST(ScalePort, FailuresNameThePortAndTheReason) {
  TempDir dir("scale-port");
  std::ofstream(dir / "plain-file") << "x";
  struct Case {
    const char* what;
    std::string path;
    long baud;
    std::string message;
  };
  const Case cases[] = {
      {"no path", "  ", 9600, kScaleNoPort},
      {"missing device", (dir / "ttyUSB9").string(), 9600,
       "Não foi possível abrir a porta " + (dir / "ttyUSB9").string() + ": a porta não existe (confira o caminho e o cabo)"},
      {"a plain file", (dir / "plain-file").string(), 9600,
       "Não foi possível usar a porta " + (dir / "plain-file").string() + ": não é uma porta serial"},
      {"a speed no port has", (dir / "plain-file").string(), 9601, "Velocidade da porta serial não suportada: 9601"},
  };
  const auto before = open_descriptors();
  for (const auto& c : cases) {
    const auto r = read_scale_grams(c.path, c.baud);
    ASSERT_FALSE(r.ok()) << c.what;
    EXPECT_EQ(r.error(), c.message) << c.what;
  }
  EXPECT_EQ(open_descriptors(), before);
}

}  // namespace
}  // namespace tavrin::host
