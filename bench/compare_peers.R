# The JAGS half of bench/compare_peers.sh, and the effective sample sizes of
# both programs by one method (coda's effectiveSize, spectral density at 0 of
# an AR fit), so that the ratio compares samplers and not ESS estimators.
#
#   Rscript compare_peers.R ess DRAWS
#     DRAWS: one chain's kept draws (a file of numbers, one column per
#     parameter, blanks or commas); constant columns (fixed values) are left
#     out. Prints the smallest ESS and its column.
#   Rscript compare_peers.R jags WORKLOAD DATA BURN ITERATIONS SEED
#     Fits WORKLOAD (a, first, binary, ordinal, count, nominal) to DATA with
#     the engine's priors, one chain: BURN iterations of adaptation and
#     burn-in (half each), then ITERATIONS kept. Prints the seconds from
#     compiling the model to the last draw, then the smallest ESS over the
#     monitored parameters and its name.
suppressPackageStartupMessages({
  library(coda)
})

args <- commandArgs(trailingOnly = TRUE)

min_ess <- function(draws) {
  draws <- as.matrix(draws)
  keep <- apply(draws, 2, function(v) all(is.finite(v)) && diff(range(v)) > 0)
  ess <- effectiveSize(mcmc(draws[, keep, drop = FALSE]))
  k <- which.min(ess)
  c(ess = unname(ess[k]), name = names(ess)[k])
}

read_numbers <- function(path) {
  first <- readLines(path, n = 1)
  sep <- if (grepl(",", first)) "," else ""
  d <- read.table(path, sep = sep, header = FALSE, na.strings = c("-999", "NA"))
  if (!all(vapply(d, is.numeric, TRUE))) d <- read.table(path, sep = sep, header = TRUE)
  d
}

if (args[1] == "ess") {
  d <- read_numbers(args[2])
  colnames(d) <- paste0("column", seq_len(ncol(d)))
  r <- min_ess(d)
  cat(sprintf("%.1f %s\n", as.numeric(r["ess"]), r["name"]))
  quit(save = "no")
}

stopifnot(args[1] == "jags", length(args) == 6)
suppressPackageStartupMessages(library(rjags))
workload <- args[2]
d <- read_numbers(args[3])
burn <- as.integer(args[4])
iterations <- as.integer(args[5])
seed <- as.integer(args[6])

# Priors as the engine's defaults: flat coefficients of normal and count
# models (a normal of precision 1e-6), N(0, 5) (variance 5) coefficients of
# logit, probit and nominal models, flat variances (prior2: uniform on the
# variance, bounded far above the data's scale), flat ordered thresholds
# beyond the first, fixed at 0, and p(alpha) proportional to exp(-1 / (2
# alpha)) for the count dispersion (on a wide bounded range, through the
# ones trick).
models <- list(
  a = list(
    columns = c("cluster", "y", "x1", "x2", "x1m"),
    text = "model {
      for (i in 1:n) {
        y[i] ~ dnorm(b0 + b1 * x1[i] + b2 * x2[i] + u[cluster[i]], 1 / s2)
      }
      for (j in 1:J) { u[j] ~ dnorm(0, 1 / s2u) }
      b0 ~ dnorm(0, 1.0E-6); b1 ~ dnorm(0, 1.0E-6); b2 ~ dnorm(0, 1.0E-6)
      s2 ~ dunif(0, 1000); s2u ~ dunif(0, 1000)
    }",
    data = function(d) list(y = d$y, x1 = d$x1, x2 = d$x2, cluster = as.integer(factor(d$cluster))),
    monitor = c("b0", "b1", "b2", "s2", "s2u")),
  first = list(
    columns = c("school", "ses", "female", "math"),
    text = "model {
      for (i in 1:n) {
        math[i] ~ dnorm(b0 + b1 * ses[i] + b2 * female[i] + u[school[i]], 1 / s2)
      }
      for (j in 1:J) { u[j] ~ dnorm(0, 1 / s2u) }
      b0 ~ dnorm(0, 1.0E-6); b1 ~ dnorm(0, 1.0E-6); b2 ~ dnorm(0, 1.0E-6)
      s2 ~ dunif(0, 10000); s2u ~ dunif(0, 10000)
    }",
    data = function(d) list(math = d$math, ses = d$ses, female = d$female,
                            school = as.integer(factor(d$school))),
    monitor = c("b0", "b1", "b2", "s2", "s2u")),
  binary = list(
    columns = c("x", "b"),
    text = "model {
      for (i in 1:n) { b[i] ~ dbern(ilogit(b0 + b1 * x[i])) }
      b0 ~ dnorm(0, 0.2); b1 ~ dnorm(0, 0.2)
    }",
    data = function(d) list(b = d$b, x = d$x),
    monitor = c("b0", "b1")),
  ordinal = list(
    columns = c("x", "o"),
    text = "model {
      for (i in 1:n) {
        eta[i] <- b0 + b1 * x[i]
        p[i, 1] <- phi(-eta[i])
        p[i, 2] <- phi(t1 - eta[i]) - phi(-eta[i])
        p[i, 3] <- 1 - phi(t1 - eta[i])
        o[i] ~ dcat(p[i, ])
      }
      b0 ~ dnorm(0, 0.2); b1 ~ dnorm(0, 0.2)
      t1 ~ dunif(0, 100)
    }",
    data = function(d) list(o = as.integer(factor(d$o, levels = sort(unique(na.omit(d$o))))), x = d$x),
    monitor = c("b0", "b1", "t1")),
  count = list(
    columns = c("x", "c"),
    text = "model {
      for (i in 1:n) {
        mu[i] <- exp(b0 + b1 * x[i])
        c[i] ~ dnegbin(1 / (1 + alpha * mu[i]), 1 / alpha)
      }
      b0 ~ dnorm(0, 1.0E-6); b1 ~ dnorm(0, 1.0E-6)
      alpha ~ dunif(0, 100)
      one ~ dbern(exp(-1 / (2 * alpha)))
    }",
    data = function(d) list(c = d$c, x = d$x, one = 1),
    monitor = c("b0", "b1", "alpha")),
  nominal = list(
    columns = c("x", "n"),
    text = "model {
      for (i in 1:n) {
        e[i, 1] <- 1
        e[i, 2] <- exp(a2 + b2 * x[i])
        e[i, 3] <- exp(a3 + b3 * x[i])
        for (k in 1:3) { p[i, k] <- e[i, k] / sum(e[i, ]) }
        y[i] ~ dcat(p[i, ])
      }
      a2 ~ dnorm(0, 0.2); b2 ~ dnorm(0, 0.2); a3 ~ dnorm(0, 0.2); b3 ~ dnorm(0, 0.2)
    }",
    data = function(d) list(y = as.integer(factor(d$n, levels = sort(unique(na.omit(d$n))))), x = d$x),
    monitor = c("a2", "b2", "a3", "b3")))

m <- models[[workload]]
stopifnot(!is.null(m), ncol(d) == length(m$columns))
colnames(d) <- m$columns
data <- m$data(d)
data$n <- nrow(d)
if (grepl("J", m$text)) data$J <- length(unique(d[[1]]))
inits <- list(.RNG.name = "base::Mersenne-Twister", .RNG.seed = seed)

start <- proc.time()[["elapsed"]]
fit <- jags.model(textConnection(m$text), data = data, inits = inits, n.chains = 1,
                  n.adapt = burn %/% 2, quiet = TRUE)
update(fit, burn - burn %/% 2, progress.bar = "none")
draws <- coda.samples(fit, m$monitor, n.iter = iterations, progress.bar = "none")
seconds <- proc.time()[["elapsed"]] - start
r <- min_ess(as.matrix(draws[[1]]))
cat(sprintf("%.3f %.1f %s\n", seconds, as.numeric(r["ess"]), r["name"]))
