// OpenBLAS works on the calling thread only. Chains already run in parallel,
// one per thread; a pool of BLAS threads per call would oversubscribe the
// cores and make a chain's sums depend on how the work was split.
extern "C" {
void openblas_set_num_threads(int);
int velto_blas_single_thread = (openblas_set_num_threads(1), 1);
}
