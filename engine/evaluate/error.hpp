#ifndef VELTO_EVALUATE_ERROR_HPP
#define VELTO_EVALUATE_ERROR_HPP

#include <exception>
#include <string>

namespace velto {
namespace evaluate {

/// Root of the expression language's failures. Texts meant for the user
/// begin "ERROR: " and are shown as they stand.
class error : public std::exception {
 public:
  std::string message;

  error() = default;
  explicit error(const char* text) : message(text) {}
  ~error() override = default;

  const char* what() const noexcept override { return message.c_str(); }
};

/// A syntax error; its text is the message followed by the offending statement.
class error_parse : public error {
 public:
  std::string text;
  std::string message;
  std::string statement;

  error_parse(const std::string& message_, const std::string& statement_)
      : text(message_ + "\n" + statement_), message(message_), statement(statement_) {}

  const char* what() const noexcept override { return text.c_str(); }
};

/// A token that is neither an operator, a known name nor a number.
class error_non_numeric : public error_parse {
 public:
  explicit error_non_numeric(const std::string& statement_)
      : error_parse("ERROR: Non-numeric value was supplied.", statement_) {}
};

/// A name that was declared but never given a definition.
class error_undefined_var : public error_parse {
 public:
  error_undefined_var(const std::string& name, const std::string& statement_)
      : error_parse("ERROR: The variable '" + name + "' is not defined but used.", statement_) {}
};

/// A state that correct input never reaches; reported as an internal failure.
class error_debug : public error {
 public:
  std::string text;

  explicit error_debug(const std::string& text_) : text(text_) {}

  const char* what() const noexcept override { return text.c_str(); }
};

/// A random draw evaluated before a generator was registered on it.
class error_debug_rng : public error_debug {
 public:
  error_debug_rng() : error_debug("RNG not set.") {}
};

/// A variable reference evaluated before it was bound; `name` is the
/// printed reference, kept for debugging and left out of the text.
class error_debug_var : public error_debug {
 public:
  std::string name;

  explicit error_debug_var(const std::string& name_)
      : error_debug("Variable not set."), name(name_) {}
};

/// A malformed tree: an operation or operand shape that evaluation cannot take.
class error_debug_parse : public error_debug {
 public:
  error_debug_parse() : error_debug("Evaluator failed to properly parse computation.") {}
};

/// A function was given more inputs than it reads.
class error_comma : public error {
 public:
  error_comma() : error("ERROR: Function has too many inputs.") {}
};

class error_ifelse : public error {
 public:
  error_ifelse()
      : error("ERROR: The \"ifelse\" function requires logical statement as first input.") {}
};

class error_switch : public error {
 public:
  error_switch()
      : error(
            "ERROR: Function \"switch\" requires the following form:\n"
            "       switch(logical 1, value 1, logical 2, value 2, ..., default value)") {}
};

class error_missing : public error {
 public:
  error_missing()
      : error("ERROR: The \"missing\" function requires logical statement as first input.") {}
};

}  // namespace evaluate
}  // namespace velto

#endif
