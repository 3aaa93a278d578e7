/*
 * Checks that lookups treat empty as unset and see changes made while the program runs. Each test
 * alters the real process environment through a guard that restores it on scope exit.
 */
#include "host/environment.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <optional>
#include <string>

namespace voidscan {
namespace {

// Sets `name` for one test and puts back what it was.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const char* value) : name_(name) {
    // Copied at once, because the setenv or unsetenv below may invalidate the pointer getenv
    // returned.
    if (const char* old = ::getenv(name)) old_ = old;
    if (value == nullptr) {
      ::unsetenv(name);
    } else {
      ::setenv(name, value, 1);
    }
  }
  ~ScopedVariable() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  // Only the pointer is kept, so the name must outlive the guard; the tests pass literals.
  const char* name_;
  std::optional<std::string> old_;
};

TEST(EnvironmentTest, AnEmptyValueCountsAsUnset) {
  struct Case {
    // A null `value` unsets the variable, and a null `seen` expects nullptr. A single space is not
    // empty, so it comes back unchanged.
    const char* value;
    const char* seen;
  } cases[] = {{nullptr, nullptr}, {"", nullptr}, {"/bin/sh", "/bin/sh"}, {" ", " "}};
  for (const Case& c : cases) {
    ScopedVariable comspec("COMSPEC", c.value);
    const char* seen = command_interpreter_path();
    if (c.seen == nullptr) {
      EXPECT_EQ(seen, nullptr) << (c.value ? c.value : "(unset)");
    } else {
      ASSERT_NE(seen, nullptr);
      EXPECT_STREQ(seen, c.seen);
    }
  }
}

TEST(EnvironmentTest, AChangeDuringTheRunCountsFromTheNextRead) {
  ScopedVariable drive("VOIDSCAN_DRIVE", "/first");
  ASSERT_NE(environment_value("VOIDSCAN_DRIVE"), nullptr);
  EXPECT_STREQ(environment_value("VOIDSCAN_DRIVE"), "/first");
  ::setenv("VOIDSCAN_DRIVE", "/second", 1);
  EXPECT_STREQ(environment_value("VOIDSCAN_DRIVE"), "/second");
}

}  // namespace
}  // namespace voidscan
