# Data and reference of the two-level random-intercept chain test.
#
# 100 clusters of 20 records, y = 1 + 0.5 x + u + e, u ~ N(0, 0.5) per
# cluster, e ~ N(0, 1). The reference is the REML fit of the same model
# (the fit of lme4::lmer(y ~ x + (1 | id), REML = TRUE)), computed here by
# maximising the restricted likelihood directly, since the machine that made
# the data has no mixed-model package. Each cluster's covariance is
# s2 I + t2 1 1', whose inverse and determinant are closed.
#
# Run: Rscript chain_random_intercepts.R
#   (writes chain_random_intercepts.csv: id, y, x; and
#    chain_random_intercepts_reml.csv: b0, b1, tau2, sigma2)
set.seed(2213)
J <- 100
m <- 20
id <- rep(1:J, each = m)
x <- rnorm(J * m)
u <- rnorm(J, sd = sqrt(0.5))
y <- 1 + 0.5 * x + u[id] + rnorm(J * m)
d <- data.frame(id = id, y = y, x = x)
lines <- apply(d, 1, function(r) paste(sprintf("%.17g", r), collapse = ","))
writeLines(lines, "chain_random_intercepts.csv")

X <- cbind(1, x)
# V^-1 A for a matrix A, cluster by cluster: (A - c * cluster sums) / s2.
vinv <- function(A, s2, t2) {
  c <- t2 / (s2 + m * t2)
  sums <- rowsum(A, id)[id, , drop = FALSE]
  (A - c * sums) / s2
}
restricted <- function(theta) {
  s2 <- exp(theta[1]); t2 <- exp(theta[2])
  ViX <- vinv(X, s2, t2)
  XtViX <- crossprod(X, ViX)
  b <- solve(XtViX, crossprod(ViX, y))
  r <- y - X %*% b
  logdetV <- J * ((m - 1) * log(s2) + log(s2 + m * t2))
  0.5 * (logdetV + determinant(XtViX)$modulus + sum(r * vinv(r, s2, t2)))
}
opt <- optim(c(0, log(0.5)), restricted, method = "BFGS", control = list(reltol = 1e-14))
s2 <- exp(opt$par[1]); t2 <- exp(opt$par[2])
ViX <- vinv(X, s2, t2)
b <- solve(crossprod(X, ViX), crossprod(ViX, y))
reml <- c(b, t2, s2)
cat("REML (b0 b1 tau2 sigma2):", sprintf("%.6f", reml), "\n")
writeLines(paste(sprintf("%.10g", reml), collapse = ","), "chain_random_intercepts_reml.csv")

# Cross-check: the ANOVA (moment) estimates of the balanced design, which the
# REML variances are close to.
e <- residuals(lm(y ~ x + factor(id)))
msw <- sum(e^2) / (J * m - J - 1)
a <- residuals(lm(y ~ x))
msb <- sum(rowsum(a, id)^2 / m) / (J - 1)
cat("ANOVA (tau2 sigma2):", sprintf("%.6f", c((msb - msw) / m, msw)), "\n")

# Output of the run stored with the data (R 4.2):
#   REML (b0 b1 tau2 sigma2): 0.984804 0.477207 0.528369 1.012097
#   ANOVA (tau2 sigma2): 0.528166 1.012099
