#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sheets/WorkbookSheet.h"

namespace sarvenna {

// Told how far a long read or write has come (0 to 1); returning false cancels it, and the
// operation then raises EWorkbook("cancelled"). May be called from the working thread.
using TProgressHandler = std::function<bool(double fraction)>;

// What could not be read from a file, gathered so that the user gets one message per file:
// each kind of problem once, with how often it occurred and where it first did.
class TReadProblems {
 public:
  // Counts one occurrence of a problem; where names the place (a sheet and cell).
  void Add(const std::string& what, const std::string& where = {});
  bool Empty() const { return problems_.empty(); }
  // One line per kind of problem, in the order they first occurred.
  std::vector<std::string> Lines() const;

 private:
  struct TProblem {
    std::string What;
    std::string FirstPlace;
    long long Count = 0;
  };
  std::vector<TProblem> problems_;
};

// The sheets read from a file and the lines saying what could not be read (none when
// everything was).
struct TSheetsRead {
  std::vector<std::unique_ptr<TWorkbookSheet>> Sheets;
  std::vector<std::string> Problems;
};

}  // namespace sarvenna
