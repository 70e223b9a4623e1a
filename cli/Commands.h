#pragma once

#include <stdexcept>
#include <string>
#include <vector>

namespace sarvenna::cli {

inline constexpr int kExitSuccess = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;

// Wrong usage of a command: main prints the message and the usage and exits with
// kExitUsage.
class EUsage : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The commands. Each takes the arguments after its name, prints its results on standard
// output and returns the exit status; wrong arguments raise EUsage and failures of the
// work any exception of the engine.
int RunInfo(const std::vector<std::string>& arguments);
int RunAnalyse(const std::vector<std::string>& arguments);
int RunReport(const std::vector<std::string>& arguments);
int RunExample(const std::vector<std::string>& arguments);
int RunNew(const std::vector<std::string>& arguments);

}  // namespace sarvenna::cli
