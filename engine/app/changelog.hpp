#ifndef VELTO_APP_CHANGELOG_HPP
#define VELTO_APP_CHANGELOG_HPP

namespace velto {
namespace changelog {

/// The built-in release notes, newest version first.
extern const char* const log;

/// Prints the release notes and a line break on standard output; returns 0.
int print();

}  // namespace changelog
}  // namespace velto

#endif
