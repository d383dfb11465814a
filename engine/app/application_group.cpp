// The BYGROUP road: one analysis per group of records, the merged imputation
// files of all groups, and the warnings kept apart per group until the end.
#include <cstdio>
#include <exception>
#include <string>
#include <utility>
#include <vector>

#include "app/application.hpp"
#include "app/by_group.hpp"
#include "app/input_file.hpp"
#include "app/run_failure.hpp"
#include "core/interrupt.hpp"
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

/// The closing message of a run in which the groups `labels` failed; also
/// written to the report when that is a file of its own.
std::string failed_groups_message(const std::vector<std::string>& labels, FILE* report) {
  std::string names;
  for (const std::string& l : labels) names += (names.empty() ? "" : ", ") + l;
  const std::string which = (labels.size() == 1 ? "group " : "groups ") + names;
  const std::string text =
      "ERROR: The analysis of " + which + " failed; the error is printed under\n"
      "       the group's heading. The files of the other groups were written,\n"
      "       and the imputed data sets hold only their records.\n"
      "       Correct the cause for " + which + " and run the script again.";
  if (report != stdout) {
    std::fprintf(report, "\n%s\n", text.c_str());
    std::fflush(report);
  }
  return text;
}

}  // namespace

void by_group::run() {
  // The analysis prepares its own copy: the group's records stay as formed.
  arma::mat records = data;
  Application::analyse(input, records, this);
}

// A group that fails is reported under its heading and left out of the
// files; the others go on, and `group_failure` names the failed groups after
// the warnings. Anything else that fails puts every kept warning back in the
// buffer, in order, for the error report.
void Application::runGroup(InputFile& script) const {
  run_warnings kept;
  kept.global = take_queued();
  std::vector<std::string> failed;
  try {
    // Warnings queued while the groups are formed belong to the first group.
    std::vector<by_group> groups = script.groups();
    std::vector<by_group> done;
    done.reserve(groups.size());
    for (by_group& g : groups) {
      const std::string label = g.label;
      print_heading(stdout, label);
      if (fp != stdout) print_heading(fp, label);
      try {
        g.run();
        done.push_back(std::move(g));
      } catch (const interrupted&) {
        throw;  // a stop ends the whole run, not the group alone
      } catch (const std::exception&) {
        // The group's own error, under its heading; the other groups go on.
        print_failure(stdout);
        std::fflush(stdout);
        if (fp != stdout) print_failure(fp);
        failed.push_back(label);
      }
      kept.groups.emplace_back(label, take_queued());
    }
    groups.clear();
    // The merged data sets hold the records of the groups that finished.
    if (!done.empty()) script.writeData(done);
    for (auto& m : take_queued()) kept.global.push_back(std::move(m));
  } catch (...) {
    kept.restore();
    throw;
  }
  kept.print(fp);
  if (!failed.empty()) throw group_failure(failed_groups_message(failed, fp));
}

}  // namespace velto
