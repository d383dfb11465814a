# Independent reference for the potential scale reduction and the effective
# sample size, with base R only. Run from this folder:
#   Rscript psr_neff.R
# It writes ar1_draws.csv when missing (AR(1) draws, 4 chains x 5000 for
# phi = 0, 0.5, 0.9; columns phi-major, chain-minor) and prints the numbers
# that psr_test.cpp and n_eff_test.cpp store. coda, when installed, gives the
# sanity figures only.

autocov <- function(x) {
  n <- length(x)
  as.vector(acf(x, lag.max = n - 1, type = "covariance", demean = TRUE, plot = FALSE)$acf)
}

# Chains cut to the shortest; split into halves for one chain or when asked.
psr <- function(chains, split = TRUE) {
  n0 <- min(lengths(chains))
  if (length(chains) == 1 || split) {
    n <- n0 %/% 2
    segs <- unlist(lapply(chains, function(x) list(x[1:n], x[(n + 1):(2 * n)])), recursive = FALSE)
  } else {
    n <- n0
    segs <- lapply(chains, function(x) x[1:n])
  }
  b <- var(sapply(segs, mean))          # B/n
  w <- mean(sapply(segs, var))          # W
  a <- (n - 1) / n * w
  sqrt((a + b) / a)
}

ess <- function(chains) {
  n <- min(lengths(chains))
  if (n <= 2) return(NaN)
  chains <- lapply(chains, function(x) x[1:n])
  k <- length(chains)
  total <- n * k
  acov <- Reduce(`+`, lapply(chains, autocov)) / k
  ell <- acov[1]
  v <- n / (n - 1) * ell
  varplus <- if (k > 1) ell + var(sapply(chains, mean)) else ell
  rho_at <- function(lag) 1 - (v - acov[lag + 1]) / varplus
  rho <- numeric(n + 2)                 # rho[l + 1] is the value at lag l
  rho[1] <- 1
  rho[2] <- rho_at(1)
  i <- 2
  even_last <- 1
  while (i < n - 4) {
    even <- rho_at(i)
    odd <- rho_at(i + 1)
    even_last <- even
    if (isTRUE(even + odd < 0)) break
    rho[i + 1] <- even
    rho[i + 2] <- odd
    i <- i + 2
  }
  rho[i + 1] <- if (isTRUE(even_last > 0)) even_last else 0
  j <- 2
  while (j < i - 2) {
    before <- rho[j - 1] + rho[j]
    if (rho[j + 1] + rho[j + 2] > before) rho[j + 1] <- rho[j + 2] <- before / 2
    j <- j + 2
  }
  tau <- -1 + 2 * sum(rho[1:i]) + rho[i + 1]
  if (!is.nan(tau) && 1 / log10(total) > tau) tau <- 1 / log10(total)
  total / tau
}

show <- function(label, x) cat(sprintf("%-28s %s\n", label, paste(sprintf("%.17g", x), collapse = " ")))

cat("Hand examples\n")
show("psr 1,2,3,4", psr(list(1:4)))
show("autocov 1,2,3", autocov(c(1, 2, 3)))
show("ess 1,2,3", ess(list(c(1, 2, 3))))
show("ess 1,2,3,4", ess(list(c(1, 2, 3, 4))))

phis <- c(0, 0.5, 0.9)
chains_n <- 4
draws_n <- 5000
if (!file.exists("ar1_draws.csv")) {
  set.seed(20261217)
  cols <- list()
  for (phi in phis) for (k in 1:chains_n) {
    x <- numeric(draws_n)
    x[1] <- rnorm(1, sd = 1 / sqrt(1 - phi^2))
    for (t in 2:draws_n) x[t] <- phi * x[t - 1] + rnorm(1)
    cols[[length(cols) + 1]] <- round(x, 6)
  }
  write.table(format(do.call(cbind, cols), nsmall = 6, trim = TRUE), "ar1_draws.csv",
              sep = ",", quote = FALSE, row.names = FALSE, col.names = FALSE)
}
draws <- as.matrix(read.csv("ar1_draws.csv", header = FALSE))

cat("AR(1), 4 chains x 5000\n")
for (p in seq_along(phis)) {
  phi <- phis[p]
  chains <- lapply(1:chains_n, function(k) draws[, (p - 1) * chains_n + k])
  shifted <- chains
  shifted[[1]] <- shifted[[1]] + 2 / sqrt(1 - phi^2)   # two marginal SDs
  show(sprintf("phi %.1f psr split", phi), psr(chains, TRUE))
  show(sprintf("phi %.1f psr whole", phi), psr(chains, FALSE))
  show(sprintf("phi %.1f psr shifted", phi), psr(shifted, TRUE))
  show(sprintf("phi %.1f ess", phi), ess(chains))
  show(sprintf("phi %.1f theory", phi), chains_n * draws_n * (1 - phi) / (1 + phi))
  if (requireNamespace("coda", quietly = TRUE))
    show(sprintf("phi %.1f coda", phi),
         sum(sapply(chains, function(x) coda::effectiveSize(coda::mcmc(x)))))
}
