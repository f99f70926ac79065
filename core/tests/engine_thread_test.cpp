#include <gtest/gtest.h>

#include <errno.h>
#include <locale.h>
#include <stdlib.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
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

// A German locale in `charset`, compiled into `dir`; none when localedef
// cannot build it.
locale_t german_locale(const std::filesystem::path& dir, const std::string& charset) {
  const std::string name = "de_DE." + charset;
  const std::string command = "localedef -i de_DE -f " + charset + " '" + (dir / name).string() + "' >/dev/null 2>&1";
  if (std::system(command.c_str()) != 0) return static_cast<locale_t>(0);
  setenv("LOCPATH", dir.c_str(), 1);
#if defined(__SANITIZE_ADDRESS__)
  // glibc keeps a copy of LOCPATH for good once it has loaded from there.
  __lsan_disable();
#endif
  const locale_t compiled = newlocale(LC_ALL_MASK, name.c_str(), static_cast<locale_t>(0));
#if defined(__SANITIZE_ADDRESS__)
  __lsan_enable();
#endif
  unsetenv("LOCPATH");
  return compiled;
}

// A host's decimal-comma locale, compiled for the test, in use on this
// thread for the test's length.
class CommaLocale : public ::testing::Test {
 protected:
  void SetUp() override { use(german_locale(dir_.path(), "UTF-8")); }
  void use(locale_t host) {
    if (host == static_cast<locale_t>(0)) GTEST_SKIP() << "localedef cannot build the host's locale";
    host_ = host;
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
    const auto lua = script::evaluate("tostring(2.5) .. ' ' .. tonumber('0.25')", {});
    ASSERT_TRUE(lua.has_value()) << lua.error();
    EXPECT_EQ(lua->json, "2.5 0.25");
  }
  EXPECT_EQ(printed(2.5), "2,50");
}

// The host's signal handler runs inside a call that the host made from
// inside another call: it gets the host's locale, not the outer call's.
TEST_F(CommaLocale, HostCodeInNestedCallsGetsTheHostsLocale) {
  const EngineThread outer_call;
  const EngineThread inner_call;
  {
    const HostLocale handler;
    EXPECT_EQ(printed(2.5), "2,50");
  }
  EXPECT_EQ(printed(2.5), "2.50");
}

// The engine's localeconv answers as the C library's does, field by field,
// in the "C" locale (where the data lacks most money values) and the host's.
TEST_F(CommaLocale, ThreadLocaleconvAnswersAsTheCLibrarys) {
  for (const locale_t locale : {newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0)), host_}) {
    const locale_t previous = uselocale(locale);
    const lconv ours = *localeconv();
    const lconv real = *__real_localeconv();
    uselocale(previous);
    for (const auto field : {&lconv::decimal_point, &lconv::thousands_sep, &lconv::grouping, &lconv::int_curr_symbol,
                             &lconv::currency_symbol, &lconv::mon_decimal_point, &lconv::mon_thousands_sep,
                             &lconv::mon_grouping, &lconv::positive_sign, &lconv::negative_sign})
      EXPECT_STREQ(ours.*field, real.*field);
    for (const auto field : {&lconv::int_frac_digits, &lconv::frac_digits, &lconv::p_cs_precedes,
                             &lconv::p_sep_by_space, &lconv::n_cs_precedes, &lconv::n_sep_by_space,
                             &lconv::p_sign_posn, &lconv::n_sign_posn, &lconv::int_p_cs_precedes,
                             &lconv::int_p_sep_by_space, &lconv::int_n_cs_precedes, &lconv::int_n_sep_by_space,
                             &lconv::int_p_sign_posn, &lconv::int_n_sign_posn})
      EXPECT_EQ(static_cast<int>(ours.*field), static_cast<int>(real.*field));
  }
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

// A host whose locale has another character set and another language: the
// engine's character classes and error texts are the "C" locale's.
class Latin1Locale : public CommaLocale {
 protected:
  void SetUp() override { use(german_locale(dir_.path(), "ISO-8859-1")); }
};

TEST_F(Latin1Locale, EngineCodeSortsCharactersAndWordsErrorsAsTheCLocale) {
  const std::string letters_only = "('\\195\\170'):match('^%a+$') ~= nil";  // "ê" in UTF-8
  const auto host_view = script::evaluate(letters_only, {});
  ASSERT_TRUE(host_view.has_value()) << host_view.error();
  ASSERT_EQ(host_view->json, true) << "the host's character set has no such letters";
  const EngineThread engine_thread;
  const auto engine_view = script::evaluate(letters_only, {});
  ASSERT_TRUE(engine_view.has_value()) << engine_view.error();
  EXPECT_EQ(engine_view->json, false);
  EXPECT_STREQ(std::strerror(ENOENT), "No such file or directory");
}

}  // namespace
