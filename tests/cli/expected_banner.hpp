/*
 * Holds the expected banner text in an inline function, so that several test sources can include
 * it without clashing definitions.
 */
#ifndef VELTO_TESTS_CLI_EXPECTED_BANNER_HPP
#define VELTO_TESTS_CLI_EXPECTED_BANNER_HPP

namespace velto {
namespace testing_support {

/// The banner of release 3.2.17, byte for byte.
inline const char* expected_banner() {
  // Adjacent literals join into one static string, which callers must not free.
  return "\n"
         "---------------------------------------------------------------------------\n"
         "\n"
         "                                   Velto\n"
         "                                  3.2.17\n"
         "\n"
         "            Bayesian analysis and imputation of incomplete data\n"
         "               with up to three levels of nested clustering\n"
         "\n"
         "---------------------------------------------------------------------------\n"
         "\n";
}

}  // namespace testing_support
}  // namespace velto

#endif
