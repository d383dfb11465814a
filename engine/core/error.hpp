#ifndef VELTO_CORE_ERROR_HPP
#define VELTO_CORE_ERROR_HPP

#include <exception>
#include <string>

namespace velto {

/// The user-facing failure. Its text is complete: it begins "ERROR: " and
/// continues on lines indented by seven blanks; the application prints it as is.
class error : public std::exception {
 public:
  std::string message;

  error() = default;
  explicit error(const char* text) : message(text) {}
  explicit error(std::string text) : message(std::move(text)) {}
  ~error() override = default;

  const char* what() const noexcept override { return message.c_str(); }
};

/// Internal consistency failure; reported under a request to contact support.
class error_debug : public error {
 public:
  std::string message;

  explicit error_debug(std::string text) : message(std::move(text)) {}
  const char* what() const noexcept override { return message.c_str(); }
};

/// A cluster-mean term asked of a variable observed at the highest level.
class error_no_mean : public error {
 public:
  std::string message;

  explicit error_no_mean(const std::string& name)
      : message("ERROR: Cannot specify a cluster mean for \"" + name + "\".\n" +
                "       The variable is observed at the highest level.\n" +
                "       Remove \"" + name + ".mean" + "\" from the MODEL command.") {}
  const char* what() const noexcept override { return message.c_str(); }
};

/// Group-mean centring of latent cluster means asked of a two-level variable.
class error_cwc_mean : public error {
 public:
  std::string message;

  explicit error_cwc_mean(const std::string& name)
      : message("ERROR: Cannot group mean center the variable \"" + name +
                "\" latent cluster means.\n" +
                "       The variable needs to have three-levels.") {}
  const char* what() const noexcept override { return message.c_str(); }
};

/// Group-mean centring asked of a variable observed at the highest level.
class error_cwc : public error {
 public:
  std::string message;

  explicit error_cwc(const std::string& name)
      : message("ERROR: Cannot group mean center the variable \"" + name + "\".\n" +
                "       The variable is observed at the highest level.") {}
  const char* what() const noexcept override { return message.c_str(); }
};

/// The elliptical slice sampler reached its iteration limit; carries no text.
class error_ess : public error {
 public:
  std::string message;

  error_ess() = default;
  const char* what() const noexcept override { return message.c_str(); }
};

}  // namespace velto

#endif
