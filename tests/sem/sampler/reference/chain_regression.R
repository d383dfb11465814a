# Data and reference of the one-level regression chain test.
#
# 500 records, y = 1 + 0.5 x1 - 0.3 x2 + e, e ~ N(0, 1), 100 values of y
# missing completely at random. With flat priors on the coefficients and on
# the residual variance the posterior of the complete cases is closed:
#   beta | y       centred on the complete-case OLS fit,
#   sigma^2 | y    inverse gamma((n_obs - p - 2)/2, SSE/2), mean SSE/(n_obs - p - 4),
# and the imputations of a missing record centre on its fitted value. The
# data-augmentation Gibbs run below (the sampler's own scheme, written
# independently) checks those forms.
#
# Run: Rscript chain_regression.R   (writes chain_regression.csv)
set.seed(2212)
n <- 500
x1 <- rnorm(n)
x2 <- rnorm(n)
y <- 1 + 0.5 * x1 - 0.3 * x2 + rnorm(n)
y[sample(n, 100)] <- NA
out <- data.frame(y = y, x1 = x1, x2 = x2)
lines <- apply(out, 1, function(r) paste(ifelse(is.na(r), "nan", sprintf("%.17g", r)), collapse = ","))
writeLines(lines, "chain_regression.csv")

X <- cbind(1, x1, x2)
obs <- !is.na(y)
fit <- lm.fit(X[obs, ], y[obs])
sse <- sum(fit$residuals^2)
p <- 3
n_obs <- sum(obs)
cat("OLS:", sprintf("%.6f", fit$coefficients), "\n")
cat("closed-form mean of sigma^2:", sprintf("%.6f", sse / (n_obs - p - 4)), "\n")

# Gibbs run: coefficients, residual variance (flat prior: shape (n - 2)/2 on
# all n records) and imputations.
set.seed(7)
iters <- 100000
yf <- y
yf[!obs] <- mean(y[obs])
XtXi <- solve(crossprod(X))
R <- chol(XtXi)
s2 <- 1
keep <- matrix(0, iters, 5)
for (t in 1:iters) {
  bhat <- XtXi %*% crossprod(X, yf)
  b <- bhat + sqrt(s2) * t(R) %*% rnorm(p)
  r <- yf - X %*% b
  s2 <- 1 / rgamma(1, (n - 2) / 2, rate = sum(r^2) / 2)
  yf[!obs] <- X[!obs, ] %*% b + sqrt(s2) * rnorm(sum(!obs))
  keep[t, ] <- c(b, s2, yf[which(!obs)[1]])
}
cat("Gibbs means (b0 b1 b2 sigma^2, first missing record):",
    sprintf("%.6f", colMeans(keep)), "\n")
cat("fitted value of the first missing record:",
    sprintf("%.6f", X[which(!obs)[1], ] %*% fit$coefficients), "\n")

# Output of the run stored with the data (R 4.x):
#   OLS: 0.997426 0.525196 -0.317917
#   closed-form mean of sigma^2: 1.033378
#   Gibbs means (b0 b1 b2 sigma^2, first missing record): 0.997312 0.525336 -0.318061 1.033757 0.678905
#   fitted value of the first missing record: 0.683902
