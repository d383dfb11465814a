/*
 * Merges acceptance records into one list, raises an error for those outside their band, and
 * prints them as table rows. The names run parallel to the records by index but may be empty or
 * too few, so merging pads them and the check falls back to an empty name. Checking and printing
 * both rely on each record's own failed test.
 */
#include "sem/framework/tune_results.hpp"

#include <cmath>

#include "sem/framework/error_tuning.hpp"

namespace velto {
namespace sem {

bool tune_results::print_debug = false;

tune_results& tune_results::operator+=(const tune_results& other) {
  // Inserting a vector's own range into itself is undefined, since growth invalidates the source
  // iterators, so a self-append goes through a copy.
  if (this == &other) {
    const tune_results copy(other);
    return *this += copy;
  }
  if (!names.empty() || !other.names.empty()) {
    // Padding first keeps names aligned: two unnamed records followed by one named "a" give "",
    // "", "a".
    names.resize(records.size());
    names.insert(names.end(), other.names.begin(), other.names.end());
    names.resize(records.size() + other.records.size());
  }
  records.insert(records.end(), other.records.begin(), other.records.end());
  return *this;
}

void tune_results::check() const {
  error_tuning failure;
  for (std::size_t i = 0; i < records.size(); ++i) {
    if (!records[i].failed()) continue;
    failure.records.push_back(records[i]);
    failure.names.push_back(i < names.size() ? names[i] : std::string());
    failure.updateMessage();
  }
  // Thrown after the loop so that one error carries all the failures.
  if (!failure.records.empty()) throw failure;
}

namespace {

bool any_proposals(const std::vector<tune_obj>& records) {
  for (const tune_obj& record : records)
    if (record.total > 0) return true;
  return false;
}

// Callers pass records with proposals only; without any, the rate would be 0 / 0.
void print_row(std::FILE* out, const std::string& label, const tune_obj& record) {
  std::fprintf(out, "    %-25s ", label.c_str());
  std::fprintf(out, " %13s ", tune_obj::table_word(record.kind));
  std::fprintf(out, " %13.3f ", record.rate());
  // A held parameter's step has no target rate.
  if (std::isfinite(record.target))
    std::fprintf(out, " %13.3f ", record.target);
  else
    std::fprintf(out, " %13s ", "---");
  if (tune_results::print_debug) std::fprintf(out, " %13.3f ", record.multiplier);
  std::fprintf(out, "\n");
}

}  // namespace

void tune_results::print(std::FILE* out, const std::string& row_label,
                         const bool& all) const {
  if (!any_proposals(records)) return;
  for (const tune_obj& record : records)
    if (record.total > 0 && (all || record.failed())) print_row(out, row_label, record);
}

void tune_results::print(std::FILE* out, const std::vector<std::string>& labels,
                         const bool& all) const {
  if (!any_proposals(records)) return;
  // With three records and the labels "a" and "b", no pairing is possible, so each printed row
  // reads "a b".
  const bool one_each = labels.size() == records.size();
  std::string joined;
  if (!one_each) {
    for (std::size_t i = 0; i < labels.size(); ++i) {
      if (i > 0) joined += ' ';
      joined += labels[i];
    }
  }
  for (std::size_t i = 0; i < records.size(); ++i) {
    const tune_obj& record = records[i];
    if (record.total > 0 && (all || record.failed()))
      print_row(out, one_each ? labels[i] : joined, record);
  }
}

}  // namespace sem
}  // namespace velto
