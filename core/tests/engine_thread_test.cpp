#include <gtest/gtest.h>

#include <locale.h>
#include <stdlib.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "quorvel_core/big_integer.hpp"
#include "quorvel_core/engine_thread.hpp"
#include "quorvel_core/json_reader.hpp"
#include "quorvel_core/script/lua_engine.hpp"
#include "scratch_dir.hpp"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

using namespace quorvel_core;

// The C library's own localeconv, which the engine's code is linked past.
extern "C" struct lconv* __real_localeconv();

namespace {

// A host's decimal-comma locale, compiled for the test, in use on this
// thread for the test's length.
class CommaLocale : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string command = "localedef -i de_DE -f UTF-8 '" + (dir_.path() / "de_DE.UTF-8").string() +
                                "' >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) GTEST_SKIP() << "localedef cannot build de_DE.UTF-8";
    setenv("LOCPATH", dir_.path().c_str(), 1);
#if defined(__SANITIZE_ADDRESS__)
    // glibc keeps a copy of LOCPATH for good once it has loaded from there.
    __lsan_disable();
#endif
    host_ = newlocale(LC_ALL_MASK, "de_DE.UTF-8", static_cast<locale_t>(0));
#if defined(__SANITIZE_ADDRESS__)
    __lsan_enable();
#endif
    unsetenv("LOCPATH");
    ASSERT_NE(host_, static_cast<locale_t>(0));
    previous_ = uselocale(host_);
  }
  void TearDown() override {
    if (host_ == static_cast<locale_t>(0)) return;
    uselocale(previous_);
    freelocale(host_);
  }

  static std::string printed(double number) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", number);
    return text;
  }

  test_support::ScratchDir dir_;
  locale_t host_ = static_cast<locale_t>(0);
  locale_t previous_ = static_cast<locale_t>(0);
};

TEST_F(CommaLocale, EngineCodeReadsAndWritesNumbersWithAPoint) {
  ASSERT_EQ(printed(2.5), "2,50");
  {
    const EngineThread engine_thread;
    EXPECT_EQ(printed(2.5), "2.50");
    EXPECT_EQ(std::strtod("0.5", nullptr), 0.5);
    EXPECT_STREQ(localeconv()->decimal_point, ".");
    // Only the numbers change: the host's money keeps its comma.
    EXPECT_STREQ(localeconv()->mon_decimal_point, ",");
    const auto lua = script::evaluate("tostring(2.5) .. ' ' .. tonumber('0.25')", {});
    ASSERT_TRUE(lua.has_value()) << lua.error();
    EXPECT_EQ(lua->json, "2.5 0.25");
  }
  EXPECT_EQ(printed(2.5), "2,50");
}

// The host asks the C library for its locale's numbers on a thread of its own
// all the while: the C library answers every caller in one structure, which
// the engine's parses and writes never read.
TEST_F(CommaLocale, HostAskingForItsNumbersMeanwhileChangesNoValue) {
  std::atomic<bool> done{false};
  std::atomic<long> host_saw_point{0};
  std::thread host([&] {
    const locale_t previous = uselocale(host_);
    while (!done.load()) host_saw_point += *__real_localeconv()->decimal_point == '.';
    uselocale(previous);
  });
  const EngineThread engine_thread;
  int misread = 0;
  for (int i = 0; i < 20000; ++i) {
    const auto value = read_json("[2.5]");
    misread += !value || json_text(*value) != "[2.5]";
  }
  done = true;
  host.join();
  EXPECT_EQ(misread, 0);
  EXPECT_EQ(host_saw_point.load(), 0);
}

TEST_F(CommaLocale, ReaderKeepsNumberKindsWhateverThePoint) {
  // The parser writes the locale's point into a float's token.
  const auto value = read_json("[2.5,1e2,-0.5,18446744073709551616]");
  ASSERT_TRUE(value.has_value()) << value.error();
  EXPECT_EQ(json_text(*value), "[2.5,100.0,-0.5,18446744073709551616]");
  EXPECT_TRUE(is_big_integer((*value)[3]));
}

}  // namespace
