#ifndef VELTO_STUDIO_EDITOR_SCRIPT_PATTERNS_HPP
#define VELTO_STUDIO_EDITOR_SCRIPT_PATTERNS_HPP

/// The fixed patterns of the script highlighter's rules.
namespace script_patterns {

/// A number after a blank, one of : @ + ( $ % , - * / ^ or at the line start.
inline constexpr const char* kNumber =
    R"re((?<=[\:\@\s\+\(\$\%\,\-\+\*\/\^]|^)(\-{0,1}\d+(\.{0,1}\d+){0,1}|(\.{0,1}\d+)))re";

/// The arrows, the one-character operators, the words "and" and "or", and :=.
inline constexpr const char* kOperator =
    R"re((<->|->|<-|[&\+\-\*\/\^\~\=\<\>\!]|(\band\b)|(\bor\b)|:=))re";

/// From the first to the last double quote of the line.
inline constexpr const char* kQuotation = R"re(".*")re";

/// A command word: words joined by any one character, optional blanks, a
/// colon and a blank or the line end.
///
/// The words "(\w+|\w+.\w+)+" can be split in exponentially many ways, which
/// a failing line tries all of. Their language is: a word character first and
/// last, no two non-word characters side by side, and at least two word
/// characters between two non-word ones. What may follow a match (blanks, a
/// colon, a blank or the line end) can never extend that word text, so only
/// its longest form from a start can succeed: it is taken once, atomically.
/// A start right after a word character yields the same longest form as the
/// start before it, which failed or matched first, so it is skipped.
inline constexpr const char* kCommandWord =
    R"re((?<!\w)(?>\w+(?:(?!\w).\w{2,})*+(?:(?!\w).\w+)?)(?:(?!\n)\s+)?:(\s|$))re";

/// The rest of the line, after a comment marker or "!".
inline constexpr const char* kToLineEnd = R"re([^\n]*)re";

/// A keyword K at the line start or after a blank, followed by a colon.
inline constexpr const char* kKeywordStart = R"re((?<=\s|^))re";

}  // namespace script_patterns

#endif
