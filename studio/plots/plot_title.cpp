/*
 * Builds a plot title by comparing a label's three fields with fixed English phrases. plotTitle
 * passes them to rawTitle, whose tests run from special to general and hand level terms to
 * levelTerm and variances to varianceTerm. The helpers may leave doubled blanks, because plotTitle
 * simplifies the white space last.
 */
#include "plots/plot_title.hpp"

#include <QDebug>
#include <QRegularExpression>

namespace {

// With "y", "Level-2" and "#1 ~ x" this gives "Y#1 regressed on X at level-2". A term that fits
// none of the patterns is taken whole as the predictor.
QString levelTerm(const QString& f1, const QString& f2, const QString& f3) {
  static const QRegularExpression regressed(QStringLiteral(R"((#\d*)\s~\s(.+))"));
  static const QRegularExpression variance(QStringLiteral(R"(Var\((#\d+)\))"));
  static const QRegularExpression covariance(QStringLiteral(R"(Cov\((#\d+),(#\d+)\))"));
  const QString title = f1.toUpper();
  if (const auto m = regressed.match(f3); m.hasMatch())
    return title + m.captured(1) + " regressed on " + m.captured(2).toUpper() + " at " + f2.toLower();
  if (const auto m = variance.match(f3); m.hasMatch())
    return title + m.captured(1) + " " + f2.toLower() + " residual variance";
  if (const auto m = covariance.match(f3); m.hasMatch())
    return f2 + " residual covariance between " + f1.toUpper() + m.captured(1) + " and " +
           f1.toUpper() + m.captured(2);
  return title + " regressed on " + f3.toUpper() + " at " + f2.toLower();
}

// Returns only the part after the variable's name, hence the leading blank in each result.
QString varianceTerm(const QString& f2, const QString& f3) {
  // The level digit is captured with the blank after it; the final
  // simplification removes the doubled blank.
  static const QRegularExpression covariance(QStringLiteral(R"(L(\d\s)(.+),\s(.+))"));
  static const QRegularExpression slope(QStringLiteral(R"(L(\d\s)(.+))"));
  // Must be tried before the slope pattern, which matches these terms too: "L2 x, z" would
  // otherwise become a slope variance of "X, Z".
  if (const auto m = covariance.match(f3); m.hasMatch()) {
    if (m.captured(2) == QLatin1String("(i)"))
      return " level-" + m.captured(1) + " covariance between intercept and " + m.captured(3).toUpper();
    return " level-" + m.captured(1) + " covariance between " + m.captured(2).toUpper() + " and " +
           m.captured(3).toUpper();
  }
  if (const auto m = slope.match(f3); m.hasMatch())
    return " level-" + m.captured(1) + " slope variance of " + m.captured(2).toUpper();
  qDebug().noquote() << "Can't parse label setting to text!";
  return " " + f2 + " " + f3;
}

QString rawTitle(const QString& f1, const QString& f2, const QString& f3) {
  const QString title = f1.toUpper();
  const bool residual = f3 == QLatin1String("Residual Var.");
  // Tested before the general "Beta" line, which would word it as a regression on INTERCEPT.
  if (f3 == QLatin1String("Intercept") && f2 == QLatin1String("Beta")) return title + " intercept";
  if (f2 == QLatin1String("Beta")) return title + " regressed on " + f3.toUpper();
  if (f2 == QLatin1String("Standardized Beta"))
    return title + " regressed on (standardized) " + f3.toUpper();
  if (f2 == QLatin1String("Odds Ratio")) return title + " regressed on (odds ratio) " + f3.toUpper();
  if (f2 == QLatin1String("R2")) return title + ": Proportion of variance explained by " + f3;
  // Residuals are kept out because levelTerm would read "Residual Var." as a predictor.
  if (f2.contains(QLatin1String("Level-")) && !residual) return levelTerm(f1, f2, f3);
  if (f2.contains(QLatin1String("Level-"))) return title + " " + f2.toLower() + " residual variance";
  if (f2 == QLatin1String("Variance")) {
    if (f3 == QLatin1String("L2 Intercept (i)")) return title + " level-2 intercept variance";
    if (f3 == QLatin1String("L3 Intercept (i)")) return title + " level-3 intercept variance";
    if (residual) return title + " residual variance";
    return title + varianceTerm(f2, f3);
  }
  if (f2 == QLatin1String("Grand Mean")) return title + " " + f2.toLower();
  // Drops the ten characters of "Grand Mean" and keeps what follows, so "Grand Mean #1" for y
  // gives "Y #1 grand mean".
  if (f2.contains(QLatin1String("Grand Mean"))) return title + f2.mid(10) + " grand mean";
  if (f2 == QLatin1String("Threshold")) return title + " threshold " + f3.mid(3);
  return title;
}

}  // namespace

QString plotTitle(const QString& f1, const QString& f2, const QString& f3) {
  return rawTitle(f1, f2, f3).simplified();
}
