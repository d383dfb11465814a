/*
 * Holds the release notes as one constant string and prints them on request.
 */
#include "app/changelog.hpp"

#include <cstdio>

#include "velto_version.hpp"

namespace velto {
namespace changelog {

// The compiler joins adjacent literals into one string, so VELTO_VERSION_TEXT must itself expand
// to a string literal; a number or a variable there would not compile.
const char* const log =
    "Velto release notes\n"
    "\n"
    "Version " VELTO_VERSION_TEXT "\n"
    " - The engine reads the input script from the script's own folder: DATA, SAVE\n"
    "   and OUTFILE paths are relative to it.\n"
    " - Command line: the script path, then option-value pairs (--outfile or -o,\n"
    "   --stacked, --stacked0, --dataset, --separate, --iterations, --estimates,\n"
    "   --psr, --burn, --waldtest, --correlations, --seed or -s, --data or -d,\n"
    "   --traceplot, --output, --truncate, --col or -c). Without a script path the\n"
    "   engine asks for one.\n"
    " - The file named by --output is created only after the script was read, and\n"
    "   never when it names the script itself.\n"
    " - Statements end with \";\"; \"#\" starts a comment; a statement without a\n"
    "   command word continues the previous command.\n"
    " - NOMINAL names take an optional reference category, as in group(2).\n"
    " - Name ranges such as x1:x10 expand in the lists of the script.\n"
    " - OUTPUT and --col choose the columns of the summary tables.\n";

// The notes go in as an argument, not as the format, so a percent sign in them prints as it
// stands. They already end in a line break, so the one added here leaves an empty line after them.
int print() {
  std::printf("%s\n", log);
  return 0;
}

}  // namespace changelog
}  // namespace velto
