/*
 * Loads tables of C library functions at run time and checks both outcomes: a good table is
 * callable and shared between calls, while an absent library or function gives a null pointer and
 * a reason.
 */
#include "data/shared_library.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace data {
namespace {

#define LIBC_FUNCTIONS(F) F(strlen) F(strcmp)
TAPEDEX_FUNCTION_TABLE(Libc, "libc.so.6", LIBC_FUNCTIONS);

// Named by hand: a function that no library has.
struct LibcWithAMissingFunction {
  static constexpr const char* kSoname = "libc.so.6";
  size_t (*strlen)(const char*) = nullptr;
  void (*missing)() = nullptr;
  // strlen does exist in libc, so the load gets past the library and fails only at the second
  // name.
  void Bind(SharedLibrary& library) {
    library.Bind(strlen, "strlen");
    library.Bind(missing, "tapedex_no_such_function");
  }
};

#define ABSENT_FUNCTIONS(F) F(strlen)
TAPEDEX_FUNCTION_TABLE(Absent, "libtapedex-absent.so.9", ABSENT_FUNCTIONS);

TEST(SharedLibrary, TableIsBoundOnceAndCallable) {
  std::string why = "untouched";
  const Libc* libc = LoadTable<Libc>(&why);
  ASSERT_NE(libc, nullptr);
  // Success must leave the caller's text alone.
  EXPECT_EQ(why, "untouched");
  EXPECT_EQ(libc->strlen("tapes"), 5u);
  EXPECT_LT(libc->strcmp("a", "b"), 0);
  // The reason may be null, and an equal address means no second table was made.
  EXPECT_EQ(LoadTable<Libc>(nullptr), libc);
}

TEST(SharedLibrary, WhatCannotBeLoadedIsRefusedWithTheLoadersReason) {
  std::string why;
  EXPECT_EQ(LoadTable<Absent>(&why), nullptr);
  EXPECT_NE(why.find("libtapedex-absent.so.9"), std::string::npos) << why;

  why.clear();
  EXPECT_EQ(LoadTable<LibcWithAMissingFunction>(&why), nullptr);
  EXPECT_NE(why.find("tapedex_no_such_function"), std::string::npos) << why;
  // Asked again, the same answer, without a second try.
  why.clear();
  // why was emptied, so the repeated refusal must supply the reason again.
  EXPECT_EQ(LoadTable<LibcWithAMissingFunction>(&why), nullptr);
  EXPECT_NE(why.find("tapedex_no_such_function"), std::string::npos) << why;
}

}  // namespace
}  // namespace data
