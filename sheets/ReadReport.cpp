/*
 * Gathers read problems by their text: Add counts repeats of a text under its first entry, and
 * Lines turns each entry into one message line.
 */
#include "sheets/ReadReport.h"

#include <algorithm>

namespace sarvenna {

void TReadProblems::Add(const std::string& what, const std::string& where) {
  const auto found = std::find_if(problems_.begin(), problems_.end(),
                                  [&](const TProblem& problem) { return problem.What == what; });
  if (found != problems_.end()) {
    ++found->Count;
    return;
  }
  // Problems are matched by text alone, so only the place of the first occurrence is kept.
  problems_.push_back({what, where, 1});
}

std::vector<std::string> TReadProblems::Lines() const {
  std::vector<std::string> lines;
  for (const TProblem& problem : problems_) {
    std::string line = problem.What;
    if (problem.Count > 1) line += " (" + std::to_string(problem.Count) + " times";
    if (!problem.FirstPlace.empty())
      line += (problem.Count > 1 ? ", first at " : " (at ") + problem.FirstPlace;
    if (problem.Count > 1 || !problem.FirstPlace.empty()) line += ")";
    lines.push_back(std::move(line));
  }
  return lines;
}

}  // namespace sarvenna
