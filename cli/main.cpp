// sarvenna-cli: the headless tool for scripted and batch use of the assessment engine.
// Exit status: 0 on success, 1 when the work failed, 2 on wrong usage.

#include <cstdint>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "assessment/OrvelCatchEffort.h"
#include "assessment/OrvelCommon.h"
#include "numerics/Messages.h"
#include "numerics/NumberFormat.h"
#include "numerics/Probab.h"

namespace {

constexpr int kExitSuccess = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

const char* const kUsage =
    "Usage: sarvenna-cli [--help] [--seed N] <command> [arguments]\n"
    "\n"
    "Commands:\n"
    "  info    Print the basic information of a new assessment.\n"
    "\n"
    "Options:\n"
    "  -h, --help    Show this help and exit.\n"
    "  --seed N      Seed the random generator with the integer N >= 0, so that\n"
    "                simulations repeat from run to run.\n";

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
  // Global options come before the command.
  while (!arguments.empty() && arguments.front().starts_with("-")) {
    const std::string option = arguments.front();
    arguments.erase(arguments.begin());
    if (option == "-h" || option == "--help") {
      std::cout << kUsage;
      return kExitSuccess;
    }
    if (option != "--seed") {
      std::cerr << "sarvenna-cli: unknown option '" << option << "'\n" << kUsage;
      return kExitUsage;
    }
    const auto seed = arguments.empty() ? std::nullopt : sarvenna::TryStrToInt(arguments.front());
    if (!seed || *seed < 0) {
      std::cerr << "sarvenna-cli: --seed needs a non-negative integer\n" << kUsage;
      return kExitUsage;
    }
    arguments.erase(arguments.begin());
    sarvenna::GlobalRan().SetSeed(static_cast<std::uint64_t>(*seed));
  }
  if (arguments.empty()) {
    std::cerr << kUsage;
    return kExitUsage;
  }
  try {
    sarvenna::ReadStartupSettings(TNoSettings());
    // Notices of the engine (fixed smoothing, clamped imports) go to standard error.
    sarvenna::SetMessageSink(
        [](const std::string& message) { std::cerr << "sarvenna-cli: " << message << '\n'; });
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
