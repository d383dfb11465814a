// Run-wide settings of the engine application that the command line writes,
// and the texts refused inside variable names. One translation unit keeps
// their order of construction fixed.
#include "app/application.hpp"
#include "app/input_file.hpp"

namespace velto {

FILE* Application::fp = stdout;

std::string Application::traceplotPath;
std::string InputFile::dataPath;
std::string InputFile::impPathStacked;
std::string InputFile::impPathStacked0;
std::string InputFile::impPathSeparate;
std::string InputFile::impPathDataSet;
std::string InputFile::iterationsPath;
std::string InputFile::estimatesPath;
std::string InputFile::corrsPath;
std::string InputFile::waldtestPath;
std::string InputFile::psrPath;
std::string InputFile::burnPath;

std::vector<std::string> InputFile::invalid_strings = {
    "&", "(", ")", "@", "%", "^", "*", "/", "+", "-",
    "\xE2\x80\x93",  // en dash
    "\xE2\x80\x93",
    "\xE2\x88\x92",  // minus sign
    "~", "<", ">", "[", "]", "|", "$"};

std::int32_t InputFile::globalSeed = -1;
bool Application::print_iterations = true;
bool Application::print_debug = false;

}  // namespace velto
