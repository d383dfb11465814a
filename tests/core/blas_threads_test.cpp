// Chains call BLAS and LAPACK from several threads at once: the library must
// give every caller the result it gives a single caller.
#include <armadillo>
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

extern "C" {
void dgemm_(const char*, const char*, const int*, const int*, const int*, const double*,
            const double*, const int*, const double*, const int*, const double*, double*,
            const int*, std::size_t, std::size_t);
int openblas_get_num_threads(void);
}

TEST(Blas, ArmadilloRunsOnOpenBlasWithOneThreadPerCaller) {
  Dl_info info{};
  ASSERT_NE(0, dladdr(reinterpret_cast<void*>(&dgemm_), &info));
  ASSERT_NE(nullptr, info.dli_fname);
  EXPECT_NE(std::string::npos, std::string(info.dli_fname).find("openblas-pthread"))
      << "dgemm_ comes from " << info.dli_fname;
  EXPECT_EQ(1, openblas_get_num_threads());
}

TEST(Blas, ConcurrentCallersGetTheSingleCallerResults) {
  // Small factorisations and products, as the models' steps make them; the
  // sequential build got some of these wrong within a few thousand calls.
  for (const arma::uword n : {3u, 10u, 60u}) {
    arma::arma_rng::set_seed(42);
    constexpr int callers = 8;
    std::vector<arma::mat> a(callers), expected(callers);
    for (int k = 0; k < callers; ++k) {
      a[k].randn(n, n);
      a[k] = a[k] * a[k].t() + n * arma::eye(n, n);
      expected[k] = arma::inv_sympd(a[k]) * a[k];
    }
    std::vector<int> wrong(callers, 0);
    std::vector<std::thread> threads;
    const int repeats = n > 20 ? 100 : 2000;
    for (int k = 0; k < callers; ++k)
      threads.emplace_back([&, k] {
        for (int r = 0; r < repeats; ++r) {
          const arma::mat c = arma::inv_sympd(a[k]) * a[k];
          if (arma::any(arma::vectorise(c != expected[k]))) ++wrong[k];
        }
      });
    for (auto& t : threads) t.join();
    for (int k = 0; k < callers; ++k) EXPECT_EQ(0, wrong[k]) << "n = " << n << ", caller " << k;
  }
}
