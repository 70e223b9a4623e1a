// sarvenna-cli: the headless tool for scripted and batch use of the assessment engine.
// Exit status: 0 on success, 1 when the work failed, 2 on wrong usage.

#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "assessment/OrvelCatchEffort.h"
#include "assessment/OrvelCommon.h"

namespace {

constexpr int kExitSuccess = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

const char* const kUsage =
    "Usage: sarvenna-cli [--help] <command> [arguments]\n"
    "\n"
    "Commands:\n"
    "  info    Print the basic information of a new assessment.\n"
    "\n"
    "Options:\n"
    "  -h, --help    Show this help and exit.\n";

// The command-line tool has no settings store: it works in the current directory.
class TNoSettings : public sarvenna::TSettingsReader {
 public:
  std::optional<std::string> ReadString(const std::string&, const std::string&) const override {
    return std::nullopt;
  }
};

int RunInfo(const std::vector<std::string>& arguments) {
  if (!arguments.empty()) {
    std::cerr << "sarvenna-cli: info takes no arguments\n" << kUsage;
    return kExitUsage;
  }
  sarvenna::TOrvelCatchEffort document;
  std::vector<std::string> lines;
  document.BasicInformation(lines);
  for (const auto& line : lines) std::cout << line << '\n';
  return kExitSuccess;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> arguments(argv + 1, argv + argc);
  if (arguments.empty()) {
    std::cerr << kUsage;
    return kExitUsage;
  }
  if (arguments.front() == "-h" || arguments.front() == "--help") {
    std::cout << kUsage;
    return kExitSuccess;
  }
  try {
    sarvenna::ReadStartupSettings(TNoSettings());
    const std::string command = arguments.front();
    arguments.erase(arguments.begin());
    if (command == "info") return RunInfo(arguments);
    std::cerr << "sarvenna-cli: unknown command '" << command << "'\n" << kUsage;
    return kExitUsage;
  } catch (const std::exception& error) {
    std::cerr << "sarvenna-cli: " << error.what() << '\n';
    return kExitFailure;
  }
}
