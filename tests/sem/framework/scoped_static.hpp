#ifndef VELTO_TESTS_SEM_FRAMEWORK_SCOPED_STATIC_HPP
#define VELTO_TESTS_SEM_FRAMEWORK_SCOPED_STATIC_HPP

namespace velto {
namespace sem_test {

/// Sets a run-wide static for the life of the guard, then puts it back.
template <class T>
class scoped {
 public:
  scoped(T& field, T value) : field_(field), kept_(field) { field_ = value; }
  ~scoped() { field_ = kept_; }
  scoped(const scoped&) = delete;
  scoped& operator=(const scoped&) = delete;

 private:
  T& field_;
  T kept_;
};

}  // namespace sem_test
}  // namespace velto

#endif
