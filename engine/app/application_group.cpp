// The BYGROUP road: one analysis per group of records, the merged imputation
// files of all groups, and the warnings kept apart per group until the end.
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "app/application.hpp"
#include "app/by_group.hpp"
#include "app/input_file.hpp"
#include "core/warning.hpp"

namespace velto {

namespace {

using warning_list = std::vector<warning::message>;

constexpr int heading_width = 75;

/// Takes the queued warnings out of the buffer.
warning_list take_queued() {
  warning_list out = std::move(warning::buffer.messages);
  warning::buffer.messages.clear();
  return out;
}

void print_heading(FILE* out, const std::string& label) {
  const std::string rule(heading_width, '-');
  std::fprintf(out, "\n%s\n", rule.c_str());
  std::fprintf(out, "\nGROUP %s SAMPLER\n", label.c_str());
  std::fprintf(out, "\n%s\n", rule.c_str());
  std::fflush(out);
}

void print_list(FILE* out, const warning_list& list) {
  for (const warning::message& m : list) {
    m.print(out);
    std::fputs("\n", out);
  }
}

/// The warnings of a BYGROUP run: those queued before it and by the merged
/// files (global), and each group's own, in group order.
struct run_warnings {
  warning_list global;
  std::vector<std::pair<std::string, warning_list>> groups;  // label, warnings

  /// Puts every kept warning back in front of those still queued, global
  /// ones first, so that the error report prints them all in their order.
  void restore() {
    warning_list all = std::move(global);
    for (auto& g : groups)
      for (auto& m : g.second) all.push_back(std::move(m));
    for (auto& m : warning::buffer.messages) all.push_back(std::move(m));
    warning::buffer.messages = std::move(all);
    global.clear();
    groups.clear();
  }

  void print(FILE* out) const {
    std::fputs("\nWARNING MESSAGES:\n\n", out);
    std::fputs("  GLOBAL MESSAGES:\n\n", out);
    if (global.empty()) std::fputs("  No warning messages.\n", out);
    print_list(out, global);
    std::fputs("\n", out);
    std::fflush(out);
    for (const auto& g : groups) {
      if (g.second.empty()) continue;
      std::fprintf(out, "  GROUP %s MESSAGES:\n\n", g.first.c_str());
      print_list(out, g.second);
      std::fputs("\n", out);
      std::fflush(out);
    }
  }
};

}  // namespace

void by_group::run() {
  // The analysis prepares its own copy: the group's records stay as formed.
  arma::mat records = data;
  Application::analyse(input, records, this);
}

void Application::runGroup(InputFile& script) const {
  run_warnings kept;
  kept.global = take_queued();
  try {
    // Warnings queued while the groups are formed belong to the first group.
    std::vector<by_group> groups = script.groups();
    for (by_group& g : groups) {
      print_heading(stdout, g.label);
      if (fp != stdout) print_heading(fp, g.label);
      g.run();
      kept.groups.emplace_back(g.label, take_queued());
    }
    script.writeData(groups);
    for (auto& m : take_queued()) kept.global.push_back(std::move(m));
  } catch (...) {
    kept.restore();
    throw;
  }
  kept.print(fp);
}

}  // namespace velto
