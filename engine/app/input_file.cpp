#include "app/input_file.hpp"

namespace velto {

InputFile::InputFile(const std::string& path) { (void)path; }

void InputFile::parseOptions(const std::vector<std::string>& words) { (void)words; }
void InputFile::parseSaveLine(const std::string& entry) { (void)entry; }
void InputFile::parseDebug(const std::string& statement) { (void)statement; }
void InputFile::check() {}

}  // namespace velto
