// Mistakes in a script answered by the built engine with a user error that
// names the cause and says what to change, and the cases near them that run.
#include <gtest/gtest.h>

#include <string>

#include "app/input_file_fixture.hpp"
#include "cli/engine_run.hpp"

namespace velto {
namespace {

using testing_support::run_engine;

// Writes small scripts into a scratch folder, runs the engine on them and searches its captured
// output for the expected text. A table covers short mistakes and a runnable form, all sharing
// these six records and the common script head. Separate tests cover names of 100000 characters,
// where the size of the output matters too, and a folder passed in place of a script.
const char* const data = "1 2.5 0.3\n1 3.1 -0.2\n1 1.2 0.8\n2 1.9 1.1\n2 0.4 -0.7\n2 2.2 0.1\n";
// Holds no MODEL line, so each case can append either the plain model or a faulty one of its own.
const std::string head =
    "DATA: d.dat;\nVARIABLES: id y x;\nSEED: 7;\nBURN: 10;\nITERATIONS: 10;\n";
const std::string model = "MODEL: y ~ x;\n";

struct text_case {
  const char* name;
  std::string script;  // written as s.imp, byte for byte
  int code;
  // Must start at the beginning of an output line but may stop partway through one, which lets a
  // case check just the start of a long message.
  std::string expected;  // on lines of its own in the output
};

class TextErrorsCliTest : public testing_support::ScriptTest {};

TEST_F(TextErrorsCliTest, EachMistakeGetsItsOwnTextAndEveryRunnableFormRuns) {
  const std::string long_name(5000, 'q');
  // The UTF-16 scripts contain null bytes that would end an ordinary literal, so their length is
  // passed explicitly: 2 bytes of byte-order mark plus 4 characters of 2 bytes each make 10. The
  // long-name case expects only the first 32 of 5000 characters, leaving the exact cut open.
  const std::vector<text_case> table = {
      {"DEBUG count below zero", head + model + "DEBUG: tunecheck = -1;\n", 1,
       "ERROR: DEBUG subcommand 'tunecheck' requires a whole number of at least 1.\n"
       "       Not a positive integer = -1"},
      {"DEBUG count of 0 or more", head + model + "DEBUG: max_pat = 1.5;\n", 1,
       "ERROR: DEBUG subcommand 'max_pat' requires a whole number of 0 or more.\n"
       "       Not a positive integer = 1.5"},
      {"DEBUG number out of range", head + model + "DEBUG: ICCcutoff = 1e999;\n", 1,
       "ERROR: DEBUG subcommand 'ICCcutoff' requires a number.\n"
       "       Not a numeric value = 1e999"},
      {"DEBUG positive number not a number", head + model + "DEBUG: categorical_prior = ten;\n",
       1,
       "ERROR: DEBUG subcommand 'categorical_prior' requires a positive number.\n"
       "       Not a numeric value = ten"},
      {"UTF-8 byte-order mark", "\xEF\xBB\xBF" + head + model, 0, "Outcome Variable:  y"},
      {"UTF-16 little-endian", std::string("\xFF\xFE" "D\0A\0T\0A\0", 10), 1,
       "ERROR: Syntax file appears to be UTF-16 encoded. Only UTF-8 is supported.\n"
       "       Save the script as UTF-8 text."},
      {"UTF-16 big-endian", std::string("\xFE\xFF\0D\0A\0T\0A", 10), 1,
       "ERROR: Syntax file appears to be UTF-16 encoded. Only UTF-8 is supported.\n"
       "       Save the script as UTF-8 text."},
      {"yjt with three inputs", head + "MODEL: yjt(y, 0.5, 2) ~ x;\n", 1,
       "ERROR: Function \"yjt\" requires two inputs.\n       See \"yjt(y,0.5,2)\""},
      {"two outcomes without the keyword", head + "MODEL: (y x) ~ 1;\n", 1,
       "       For several outcomes write one equation per outcome and join them with '<->',\n"
       "       or enable DEBUG: allow_multivariate."},
      {"a long unknown name", head + "MODEL: y ~ " + long_name + ";\n", 1,
       "ERROR: Cannot find variable \"" + long_name.substr(0, 32) },
  };
  write(data, "d.dat");
  for (const text_case& c : table) {
    SCOPED_TRACE(c.name);
    // Overwrites the previous case's script, while d.dat stays in place for the whole table.
    write(c.script, "s.imp");
    const auto o = run_engine(folder, {"s.imp"});
    EXPECT_EQ(o.code, c.code) << o.out;
    EXPECT_EQ(o.err, "");
    const std::size_t at = o.out.find(c.expected);
    EXPECT_NE(at, std::string::npos) << o.out;
    // The order of the tests matters: a missing text or a match at position 0 has no preceding
    // character, so o.out[at - 1] is read only after both are ruled out.
    EXPECT_TRUE(at == std::string::npos || at == 0 || o.out[at - 1] == '\n') << o.out;
    // These absences are required of the successful case as well as the errors.
    EXPECT_EQ(o.out.find("DEBUG ERROR"), std::string::npos) << o.out;
    EXPECT_EQ(o.out.find("#DATA"), std::string::npos) << o.out;
    EXPECT_EQ(o.out.find("#VAR"), std::string::npos) << o.out;
  }
}

TEST_F(TextErrorsCliTest, EchoedTextIsCutToAReadableLength) {
  write(data, "d.dat");
  const std::string long_name(100000, 'q');
  write(head + "MODEL: y ~ " + long_name + ";\n", "s.imp");
  const auto o = run_engine(folder, {"s.imp"});
  EXPECT_EQ(o.code, 1);
  EXPECT_NE(o.out.find("ERROR: Cannot find variable \"qqqq"), std::string::npos) << o.out.substr(0, 400);
  EXPECT_NE(o.out.find(" ...\n"), std::string::npos);
  // The limit is far below the 100000 characters of the name, so even one full echo would fail.
  EXPECT_LT(o.out.size(), 4000u);
}

TEST_F(TextErrorsCliTest, ARunThatRenamesAVeryLongNameEchoesItsStartOnly) {
  write(data, "d.dat");
  const std::string long_name(100000, 'q');
  // Writes its own header because the shared one names the outcome y, whereas here the long name
  // must be both declared and modelled.
  write("DATA: d.dat;\nVARIABLES: id " + long_name + " x;\nSEED: 7;\nBURN: 10;\nITERATIONS: 10;\n"
        "MODEL: " + long_name + " ~ x;\n", "s.imp");
  const auto o = run_engine(folder, {"s.imp"});
  EXPECT_EQ(o.code, 0) << o.out.substr(0, 2000);
  // Matches when at least 200 characters precede the dots, since a longer run of q also ends in
  // 200 of them. The new name need only begin with nine.
  EXPECT_NE(o.out.find(std::string(200, 'q') + " ... -> qqqqqqqqq"), std::string::npos);
  EXPECT_LT(o.out.size(), 20000u);
}

TEST_F(TextErrorsCliTest, AFolderGivenAsTheScriptIsNamedAsSuch) {
  // The folder exists, so the engine meets a real path of the wrong kind, not a missing file.
  std::filesystem::create_directory(folder / "scripts");
  const auto o = run_engine(folder, {"scripts"});
  EXPECT_EQ(o.code, 1);
  EXPECT_EQ(o.err, "");
  EXPECT_NE(o.out.find("ERROR: The syntax file is a folder, not a file.\n        at scripts\n"
                       "       Give the path of the script file itself.\n"),
            std::string::npos)
      << o.out;
}

}  // namespace
}  // namespace velto
