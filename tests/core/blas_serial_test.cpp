// Chains call BLAS from several threads at once; only the single-threaded
// OpenBLAS build is safe for that, so the engine must be linked against it.
#include <armadillo>
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>

extern "C" {
void dgemm_(const char*, const char*, const int*, const int*, const int*, const double*,
            const double*, const int*, const double*, const int*, const double*, double*,
            const int*, std::size_t, std::size_t);
int openblas_get_parallel(void);
}

TEST(Blas, ArmadilloRunsOnSerialOpenBlas) {
  Dl_info info{};
  ASSERT_NE(0, dladdr(reinterpret_cast<void*>(&dgemm_), &info));
  ASSERT_NE(nullptr, info.dli_fname);
  EXPECT_NE(std::string::npos, std::string(info.dli_fname).find("openblas-serial"))
      << "dgemm_ comes from " << info.dli_fname;
  EXPECT_EQ(0, openblas_get_parallel()) << "OpenBLAS is not the sequential build";

  // A product large enough that Armadillo hands it to BLAS.
  arma::mat a(40, 40, arma::fill::ones);
  arma::mat c = a * a;
  EXPECT_DOUBLE_EQ(40.0, c(3, 7));
}
