#include "host/host_errors.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

namespace voidscan {
namespace {

// The host-error table of the manual, row by row: the host conditions of a
// row and the error number each action gets for them, in the order path,
// Input open, Output/Append open, read, write, close. A pure function, so
// it holds for any user.
TEST(HostErrorsTest, EveryRowOfTheTableGivesItsNumbers) {
  struct Row {
    const char* label;
    std::vector<int> conditions;
    int numbers[6];
  };
  const Row rows[] = {
      {"missing entry", {ENOENT}, {76, 53, 76, 75, 75, 75}},
      {"not a directory, other file system", {ENOTDIR, EXDEV}, {76, 76, 76, 75, 75, 75}},
      {"link or directory", {ELOOP, EISDIR}, {76, 75, 75, 75, 75, 75}},
      {"no such device", {ENXIO, ENODEV}, {68, 75, 75, 68, 68, 68}},
      {"refused", {EACCES, EPERM}, {75, 75, 75, 75, 75, 75}},
      {"write-protected or locked", {EROFS, ETXTBSY, EBUSY, EAGAIN}, {70, 70, 70, 70, 70, 70}},
      {"no room", {ENOSPC, EDQUOT}, {67, 67, 67, 75, 61, 61}},
      {"file too large", {EFBIG}, {76, 53, 75, 75, 61, 61}},
      {"no descriptor", {EMFILE, ENFILE}, {67, 67, 67, 75, 75, 75}},
      {"name too long or invalid", {ENAMETOOLONG, EINVAL}, {64, 64, 64, 75, 75, 75}},
      {"input/output error", {EIO}, {57, 57, 57, 57, 57, 57}},
      {"drive not ready", {ENOMEDIUM, ENOTCONN, ETIMEDOUT, EHOSTDOWN}, {71, 71, 71, 71, 71, 71}},
      {"medium not recognised or changed", {EMEDIUMTYPE, ESTALE}, {72, 72, 72, 72, 72, 72}},
      {"device fault", {EREMOTEIO}, {25, 25, 25, 25, 25, 25}},
      {"anything else", {0, EDOM, ECHILD, ENOEXEC, 100000}, {76, 53, 75, 75, 75, 75}},
  };
  const HostAction actions[] = {HostAction::FindPath, HostAction::OpenInput, HostAction::OpenWrite,
                                HostAction::Read,     HostAction::Write,     HostAction::Close};
  const char* const action_names[] = {"path", "Input open", "Output/Append open",
                                      "read", "write",      "close"};
  for (const Row& row : rows) {
    for (const int condition : row.conditions) {
      const char* const known = ::strerrorname_np(condition);
      const std::string name = known != nullptr ? known : "errno " + std::to_string(condition);
      for (int column = 0; column < 6; ++column) {
        EXPECT_EQ(error_number_for(condition, actions[column]), row.numbers[column])
            << row.label << ": " << name << " at " << action_names[column];
      }
    }
  }
}

}  // namespace
}  // namespace voidscan
