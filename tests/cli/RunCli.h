#pragma once
// Runs the built sarvenna-cli as a user or a script would.
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <string>

struct TRunResult {
  int status = -1;
  std::string output;
};

// Runs the tool with standard error joined to the output, or dropped when
// `standardErrorToo` is false; in `folder` when one is given.
inline TRunResult RunCli(const std::string& arguments, bool standardErrorToo = true,
                         const std::string& folder = "") {
  const std::string command = (folder.empty() ? "" : "cd '" + folder + "' && ") +
                              std::string(SARVENNA_CLI_PATH) + " " + arguments +
                              (standardErrorToo ? " 2>&1" : " 2>/dev/null");
  TRunResult result;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return result;
  std::array<char, 4096> buffer{};
  std::size_t read;
  while ((read = fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
    result.output.append(buffer.data(), read);
  const int status = pclose(pipe);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}
