#ifndef VELTO_APP_OUTPUT_PATHS_HPP
#define VELTO_APP_OUTPUT_PATHS_HPP

#include <string>
#include <vector>

#include "app/input_file.hpp"

namespace velto {

/// The path of the list of separate imputation files ("*" as "list"), or ""
/// when the run writes none (no "separate" path or no NIMPS).
std::string separate_list_path(const InputFile& f);

/// Refuses output files that would overwrite the script, its data, each other
/// or the report (`InputFile::reportPath`), before any file is touched. Every
/// file name is compared as the writers make it, "*" replaced by the
/// imputation numbers ("separate"), the chain numbers (per-chain "burn" and
/// "iterations") or, under BYGROUP, the group `labels` (none known yet: the
/// group files are compared as written). Spellings are compared in canonical
/// form, so "./d.dat", "sub/../d.dat", absolute and linked names of one file
/// meet. `list_path` is the separate list, "" when none is written. A report
/// file that is refused is taken off `InputFile::reportPath`, so that the
/// error road does not open it either.
void compare_paths(InputFile& f, const std::string& list_path,
                   const std::vector<std::string>& labels = {});

/// Writes the list of separate imputation files, after the files: one line
/// per file saved, in imputation order, its name without the folder. A run
/// that ended well (`complete`) always writes it; another one only when it
/// saved a separate file, so that the list never names a file that is not
/// there. Nothing when the run writes no list.
void write_separate_list(const InputFile& f, bool complete);

}  // namespace velto

#endif
