// Mistakes of a script or its data that the set-up must refuse (or warn of)
// with a user's message naming the variable, command or keyword, as the
// built engine reports them: never an internal error, never a run that
// estimates what cannot be estimated.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "app/input_file_fixture.hpp"
#include "cli/engine_run.hpp"

namespace velto {
namespace {

using testing_support::run_engine;

/// Ten clusters of four records: id y x c o n k z h. y is continuous (one
/// value missing), x a predictor (one value missing), c a count, o and n
/// three categories, k constant, z a continuous variable with 38 distinct
/// values, h a count with one value 2.5.
std::string main_data() {
  std::string rows;
  for (int r = 0; r < 40; ++r) {
    // Values come from sines and cosines of the row number, not a random generator, so the file
    // has the same records on each run. The cosine in y keeps it from being an exact line in x.
    const double x = std::round(100.0 * std::sin(1.7 * r + 0.3)) / 100.0;
    const double y = std::round(100.0 * (1.0 + 0.5 * x + std::cos(2.3 * r))) / 100.0;
    const double z = std::round(100.0 * std::sin(0.9 * r + 1.1) * 2.0) / 100.0 + r * 0.001;
    // Cycles through 0, 2, 4, 1, 3, so the count takes five whole values, zero among them.
    const int c = (r * 7) % 5;
    char line[200];
    // The fields must keep the order of VARIABLES in `head`. The literal 5 is the constant k, and
    // h repeats c except in the first record, which reads "1 2.150000 0.300000 0 1 1 5 1.780 2.5".
    // The temporary strings behind c_str() live until the call ends, so the pointers are valid
    // while snprintf reads them.
    std::snprintf(line, sizeof line, "%d %s %s %d %d %d 5 %.3f %s\n", r / 4 + 1,
                  r == 3 ? "-99" : std::to_string(y).c_str(),
                  r == 10 ? "-99" : std::to_string(x).c_str(), c, r % 3 + 1, (r / 2) % 3 + 1, z,
                  r == 0 ? "2.5" : std::to_string(c).c_str());
    rows += line;
  }
  return rows;
}

// Names the columns of `main_data` in order; a column added there needs its name here. The rows'
// commands are appended straight after it, so it has to end with a complete statement.
const std::string head =
    "DATA: d.dat;\nVARIABLES: id y x c o n k z h;\nMISSING: -99;\nCLUSTERID: id;\n"
    "SEED: 7;\nBURN: 50;\nITERATIONS: 50;\n";

// Built by position. The defaults let a row stop after its message, but a row with its own data
// must also spell out the code and the arguments before it.
struct row {
  const char* name;
  std::string commands;  ///< after `head`, or the whole script with its own data
  std::string message;   ///< on lines of its own in the report
  int code = 1;
  std::vector<std::string> args = {};  ///< after the script's name
  std::string data = "";               ///< "" for `main_data`
};

class SetupErrorsCliTest : public testing_support::ScriptTest {};

TEST_F(SetupErrorsCliTest, SetUpMistakesAreNamedWithWhatToChange) {
  // MICE: where y is observed w equals x, so y's design is singular there
  // alone; every pair of variables still has a covariance, and under Gibbs
  // every record enters.
  std::string mice;
  // Every fourth record lacks y, 10 of the 40. In the other 30, w is printed from the same number
  // as x, so the two columns agree digit for digit. Where y is missing, w is x plus 1, 2 or 3 (r =
  // 3, 7, 11), an offset that varies so that w is not a linear function of x over all records.
  for (int r = 0; r < 40; ++r) {
    const double x = std::sin(1.3 * r);
    const bool y_missing = r % 4 == 3;
    mice += std::to_string(r / 4 + 1) + " " +
            (y_missing ? std::string("-99") : std::to_string(1.0 + std::cos(0.7 * r))) + " " +
            std::to_string(x) + " " + std::to_string(y_missing ? x + 1.0 + r % 3 : x) + "\n";
  }
  // Begins with "DATA:", which tells the loop below not to put `head` before it; the four names
  // fit the four columns of `mice`.
  const std::string mice_head =
      "DATA: d.dat;\nVARIABLES: id y x w;\nMISSING: -99;\nCLUSTERID: id;\n"
      "SEED: 7;\nBURN: 20;\nITERATIONS: 20;\n";
  // Ends in the indent without a newline, because the row's own text continues on that line.
  const std::string nominal_prefix =
      "ERROR: Nominal outcome models are currently experimental\n"
      "       with limited functionality. The following error was\n"
      "       triggered:\n"
      "         ";
  const std::string constant_k =
      "ERROR: Variable 'k' is constant: every observed value is 5.\n"
      "       Remove it from the MODEL or FCS command; a constant carries no\n"
      "       information to estimate from.";
  // Ends with a newline, unlike `constant_k`. The loop adds another, so these rows also require an
  // empty line after the message.
  const std::string one_category_k =
      "ERROR: Variable k has only one observed category.\n"
      "       Ordinal and nominal variables need\n"
      "       a minimum of two observed categories.\n";

  const std::string no_indicator =
      "ERROR: LATENT variable 'f' has no indicator.\n"
      "       Give it indicators in the MODEL command (f -> y1 y2 ...),\n"
      "       or fix one of its loadings (y1 ~ f@1).";

  const std::vector<row> rows = {
      {"a logit of a count", "COUNT: c;\nMODEL: logit(c) ~ x;\n",
       "ERROR: Cannot perform transformations on COUNT variable 'c'.\n"
       "       Remove the transformation: the count model takes the counts as they are."},
      {"a log of a count", "COUNT: c;\nMODEL: log(c) ~ x;\n",
       "ERROR: Cannot perform transformations on COUNT variable 'c'.\n"
       "       Remove the transformation: the count model takes the counts as they are."},
      {"a nominal outcome's random effect read by another model",
       "NOMINAL: n;\nMODEL: n ~ x | 1; y ~ u;\nRANDOMEFFECT: u = n | 1[id];\n",
       nominal_prefix + "Nominal Random Effects cannot be used in other models."},
      {"no characters left by --truncate", "MODEL: y ~ x;\n",
       "ERROR: Variable Truncation length is not a positive integer.", 1, {"--truncate", "0"}},
      {"no characters left by varnam_truncate", "MODEL: y ~ x;\nDEBUG: varnam_truncate = 0;\n",
       "ERROR: DEBUG subcommand 'varnam_truncate' requires a value of at least 1."},
      {"a Yeo-Johnson lambda that is not a number", "MODEL: yjt(y, nan) ~ x;\n",
       "ERROR: The Yeo-Johnson lambda of outcome 'y' is nan.\n"
       "       Give a number from -100 to 100, or write yjt(y) to estimate it."},
      {"a Yeo-Johnson lambda far too large", "MODEL: yjt(y, -1e308) ~ x;\n",
       "ERROR: The Yeo-Johnson lambda of outcome 'y' is -1e308.\n"
       "       Give a number from -100 to 100, or write yjt(y) to estimate it."},
      {"LATENT under manifest", "LATENT: f;\nFCS: y x;\nOPTIONS: manifest;\n",
       "ERROR: LATENT variable 'f' cannot be imputed with manifest or noclmean.\n"
       "       Remove the LATENT command, or give its model in a MODEL command\n"
       "       (with latent, the default, on the OPTIONS command)."},
      {"LATENT under noclmean", "LATENT: f;\nFCS: y x;\nOPTIONS: noclmean;\n",
       "ERROR: LATENT variable 'f' cannot be imputed with manifest or noclmean.\n"
       "       Remove the LATENT command, or give its model in a MODEL command\n"
       "       (with latent, the default, on the OPTIONS command)."},
      {"a constant count outcome", "COUNT: k;\nMODEL: k ~ x;\n", constant_k},
      {"a constant predictor", "MODEL: y ~ k;\n", constant_k},
      {"a constant variable of FCS", "FCS: y x k;\nOPTIONS: manifest;\n", constant_k},
      {"a one-category ordinal outcome", "ORDINAL: k;\nMODEL: k ~ x;\n", one_category_k},
      {"a one-category nominal predictor", "NOMINAL: k;\nMODEL: y ~ k;\n", one_category_k},
      {"a count that is not whole", "COUNT: h;\nMODEL: h ~ x;\n",
       "ERROR: The COUNT variable 'h' has a value that is not whole (2.500000).\n"
       "       Counts must be whole numbers; correct the data, or remove 'h'\n"
       "       from the COUNT command."},
      {"ordinal codes that are not whole", "ORDINAL: h;\nMODEL: y ~ x;\n",
       "  WARNING: ORDINAL variable 'h' has category codes that are not whole numbers.\n"
       "           It is analysed with 6 categories; if it is not categorical,\n"
       "           remove it from the ORDINAL command.",
       0},
      {"nominal codes that are not whole", "NOMINAL: z;\nMODEL: y ~ x;\n",
       "  WARNING: NOMINAL variable 'z' has category codes that are not whole numbers.\n"
       "           It is analysed with 40 categories; if it is not categorical,\n"
       "           remove it from the NOMINAL command.",
       0},
      {"an imputation design singular among the observed records",
       mice_head + "FCS: y x w;\nOPTIONS: noclmean MICE;\n",
       "ERROR: The imputation model of the following variables has linearly\n"
       "       dependent predictors among the records where the variable is observed.\n\n"
       "           y \n"
       "\n       Use the GIBBS keyword on the OPTIONS command"
       "\n           to avoid computational problems.",
       1, {}, mice},
      {"a value too large", "MODEL: y ~ x;\n",
       "ERROR: Line 4, column 2 of the data file holds the value 1e+300.\n"
       "       Data values must be finite and no larger than 1e+100 in size;\n"
       "       correct the value, or rescale the variable before the analysis.",
       1, {}, "1 1 1 1 1 1 5 1 1\n1 2 0 1 1 1 5 1 1\n\n1 1e300 1 1 1 1 5 1 1\n2 0 1 1 1 1 5 1 1\n"},
      {"an infinite value below a header",
       "DATA: d.dat;\nMISSING: -99;\nSEED: 7;\nBURN: 10;\nITERATIONS: 10;\nMODEL: y ~ x;\n",
       "ERROR: Line 3, column 1 of the data file holds the value -inf.\n"
       "       Data values must be finite and no larger than 1e+100 in size;\n"
       "       correct the value, or rescale the variable before the analysis.",
       1, {}, "y x\r\n1 2\r\n-inf 3\r\n2 4\r\n"},
      {"a name of FCS not in the data", "FCS: y x nosuch;\nOPTIONS: manifest;\n",
       "ERROR: Variable 'nosuch' in the FCS command is not in the data."},
      {"a LATENT variable no model uses", "LATENT: f;\nMODEL: y ~ x;\n",
       "ERROR: LATENT variable 'f' is not used in any model.\n"
       "       Give it indicators in the MODEL command (f -> y1 y2 ...),\n"
       "       or remove it from the LATENT command."},
      {"a LATENT variable that only predicts", "LATENT: f;\nMODEL: y ~ f;\n", no_indicator},
      {"a LATENT variable that is only predicted", "LATENT: f;\nMODEL: f ~ x;\n", no_indicator},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    // Written again for each row, since a row with its own data would otherwise leave that file to
    // the next one.
    write(r.data.empty() ? main_data() : r.data, "d.dat");
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    const bool own = r.commands.rfind("DATA:", 0) == 0;
    write(own ? r.commands : head + r.commands, "s.imp");
    std::vector<std::string> args = {"s.imp"};
    args.insert(args.end(), r.args.begin(), r.args.end());
    const auto o = run_engine(folder, args);
    EXPECT_EQ(o.code, r.code) << o.out;
    EXPECT_EQ(o.err, "");
    // The added newline makes the message end its line, so a longer sentence that merely begins
    // the same way does not match.
    const std::size_t at = o.out.find(r.message + "\n");
    EXPECT_NE(at, std::string::npos) << o.out;
    // The message must also start a line. A message that was not found passes here, having failed
    // just above, and neither that case nor position 0 reaches the index at - 1.
    EXPECT_TRUE(at == std::string::npos || at == 0 || o.out[at - 1] == '\n') << o.out;
    // Finding the expected message is not enough, as the same report could also hold an internal
    // error.
    EXPECT_EQ(o.out.find("DEBUG ERROR"), std::string::npos) << o.out;
  }
}

// What the checks above must let through: a factor with a single indicator
// (the user's choice), whole counts and codes with nothing to warn of.
TEST_F(SetupErrorsCliTest, WellFormedNeighboursOfThoseMistakesRun) {
  write(main_data(), "d.dat");
  // Each script sits close to a refused one: f@1 against a plain f as predictor, lambda 0.5
  // against nan and -1e308, and c, o and n against the fractional h and z.
  for (const std::string commands :
       {"LATENT: f;\nMODEL: f -> y;\n", "LATENT: f;\nMODEL: y ~ f@1;\n",
        "MODEL: yjt(y, 0.5) ~ x;\n",
        "COUNT: c;\nMODEL: c ~ x;\n", "ORDINAL: o;\nNOMINAL: n;\nMODEL: y ~ x;\n"}) {
    SCOPED_TRACE(commands);
    write(head + commands, "s.imp");
    const auto o = run_engine(folder, {"s.imp"});
    EXPECT_EQ(o.code, 0) << o.out;
    // A warning leaves the exit code at 0, so the code alone would not show it. These two words
    // occur in the count error and in both category warnings.
    EXPECT_EQ(o.out.find("not whole"), std::string::npos) << o.out;
    EXPECT_EQ(o.out.find("ERROR"), std::string::npos) << o.out;
  }
}

}  // namespace
}  // namespace velto
