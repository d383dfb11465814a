// The chain group's report sections over fake samplers whose printers write
// one line naming what they were given, so that the texts show the sections'
// order, headings, branches and the Summaries handed over.

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/analysis_fixture.hpp"
#include "app/application.hpp"
#include "app/chain_group.hpp"
#include "core/error.hpp"
#include "core/warning.hpp"
#include "fake_sampler.hpp"
#include "model/fixtures.hpp"
#include "model/model_list_test_support.hpp"
#include "results/summary_settings.hpp"

namespace velto {
namespace {

using testing_support::fake_sampler;

// Runs small groups and compares the text their sections write. The guard is declared first, so it
// exists before the constructor changes any switch and is destroyed after the other members. The
// warning buffer is static and is emptied on both sides of a test, so that messages cannot pass
// from one test to another.
class ChainGroupPrintTest : public ::testing::Test {
 protected:
  testing_support::settings_guard guard;
  testing_support::report_capture report;
  model_test::variables v = model_test::single_level();
  ModelList models = model_test::listOf(v, {"y ~ x"});
  std::unique_ptr<chain_group<fake_sampler>> g;

  ChainGroupPrintTest() {
    Application::print_iterations = false;
    chain_info::compute_corrs = true;
    chain_info::compute_DIC = true;
    warning::buffer.messages.clear();
  }
  ~ChainGroupPrintTest() override { warning::buffer.messages.clear(); }

  /// K chains of P parameters run with B burn-in and N sampling iterations.
  chain_group<fake_sampler>& run(int K, std::uint32_t B, std::uint32_t N, arma::uword P = 4) {
    g = std::make_unique<chain_group<fake_sampler>>();
    // With two threads a group of three chains needs two batches, so the printed order cannot come
    // from one batch holding all chains.
    g->threads = 2;
    g->chains.reserve(K);
    for (int k = 1; k <= K; ++k) {
      chain_info plan;
      plan.burn = B;
      plan.iterations = N;
      plan.chain_number = k;
      g->chains.emplace_back(std::make_shared<fake_sampler>(P), plan);
    }
    ::testing::internal::CaptureStdout();
    g->exec();
    ::testing::internal::GetCapturedStdout();
    return *g;
  }

  /// What `section` adds to the report stream.
  std::string added(const std::function<void()>& section) {
    // The stream keeps growing, so the text from the old end onwards is what the section wrote.
    const std::size_t before = report.text().size();
    section();
    return report.text().substr(before);
  }
};

const char* const kRates = "\nMETROPOLIS-HASTINGS ACCEPTANCE RATES:\n\n";
const char* const kOverride = "        Use keyword 'tuneinfo' in options to override.\n";

// Three things decide the output: whether there are tuning records, whether a chain is out of
// tolerance, and whether suppression is on. Without records nothing is printed. Suppressed with
// all chains in tolerance, only chain 1 is shown and a note counts the others. Suppressed with one
// chain out, every chain is printed in the short form and a warning is raised. Without suppression
// all chains are printed in full and no warning appears, even with chain 2 out.
TEST_F(ChainGroupPrintTest, TuningSectionFollowsRecordsToleranceAndSuppression) {
  // The two lines the fake's rate printer can write; they show which of the two forms the group
  // asked for.
  const std::string full = "[all rates]\n";
  const std::string off = "[rates out of tolerance]\n";
  const std::string band_note = std::string("\n  NOTE: Suppressing printing of tuning info that is within\n") +
                                "        +/- 0.10 of the target acceptance probability.\n" +
                                kOverride + "\n";
  struct Case {
    const char* name;
    int chains;
    bool record;
    int out_chain;  // chain with rates out of tolerance, 0 for none
    bool suppress;
    std::string text;
    bool warned;
  };
  const std::vector<Case> cases = {
      {"no tuning record", 3, false, 2, true, "", false},
      {"no tuning record, all shown", 3, false, 0, false, "", false},
      {"three within, suppressed", 3, true, 0, true,
       std::string(kRates) + "  Chain 1:\n\n" + full + "\n  NOTE: Suppressing printing of 2 chains.\n" +
           kOverride + "\n",
       false},
      {"one within, suppressed", 1, true, 0, true, std::string(kRates) + "  Chain 1:\n\n" + full + "\n",
       false},
      {"three within, all shown", 3, true, 0, false,
       std::string(kRates) + "  Chain 1:\n\n" + full + "\n\n  Chain 2:\n\n" + full + "\n\n" +
           "  Chain 3:\n\n" + full + "\n\n",
       false},
      {"chain 3 out, suppressed", 3, true, 3, true,
       std::string(kRates) + "  Chain 1:\n" + off + "\n  Chain 2:\n" + off + "\n  Chain 3:\n" + off +
           "\n" + band_note,
       true},
      {"chain 2 out, all shown", 2, true, 2, false,
       std::string(kRates) + "  Chain 1:\n\n" + full + "\n\n  Chain 2:\n\n" + full + "\n\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Warnings add up across cases, and the size check below counts only those of the current
    // case.
    warning::buffer.messages.clear();
    chain_group<fake_sampler>& group = run(c.chains, 4, 2);
    for (auto& ch : group.chains) {
      ch.sampler->tuning_record = c.record;
      // Chain numbers start at 1, so an out_chain of 0 matches no chain and leaves all of them in
      // tolerance.
      ch.sampler->out_of_tolerance = ch.info.chain_number == c.out_chain;
    }
    // The section goes to the stream it is given, not to the report.
    std::string text;
    // The inner call catches what goes to the given stream, while the outer one shows that the
    // report gained nothing in the meantime.
    EXPECT_EQ(added([&] {
                text = testing::printed(
                    [&](FILE* out) { group.printTune(out, v.list, models, c.suppress); });
              }),
              "");
    EXPECT_EQ(text, c.text);
    // Must stop the test on a mismatch, since the next step reads the first message.
    ASSERT_EQ(warning::buffer.messages.size(), c.warned ? 1u : 0u);
    if (c.warned) {
      EXPECT_EQ(warning::buffer.messages[0].text,
                "WARNING: One or more tuning parameters had a suboptimal acceptance probability.\n"
                "         This generally implies less efficient sampling of parameters.\n"
                "         Check the effective sample size (N_EFF) in estimates below.\n"
                "         See METROPOLIS-HASTINGS ACCEPTANCE RATES section for more information.");
    }
  }
}

// The run has 3 burn-in and 2 sampling draws, so the count in the label text tells which Summary
// was handed over: 3 means the burn-in draws.
TEST_F(ChainGroupPrintTest, InformationAndLabelsGoToTheReport) {
  chain_group<fake_sampler>& group = run(2, 3, 2);
  EXPECT_EQ(added([&] { group.printInfo(v.list, models); }), "[info]\n");
  EXPECT_EQ(added([&] { group.printLabels(v.list, models); }),
            "\nPARAMETER LABELS:\n\n[labels of 3 burn-in draws]\n\n");
}

// Compares the whole report text, so a changed order, heading or blank line fails. Of the 4
// parameter rows 2 belong to the outcome models, which leaves 2 for the predictor table.
TEST_F(ChainGroupPrintTest, ResultsPrintTheirSectionsInOrder) {
  chain_group<fake_sampler>& group = run(2, 2, 5);
  // Set on the first chain's sampler alone, because that is the one the group asks for the number
  // of outcome rows.
  group.chains.front().sampler->outcome_rows = 2;
  // Printed from the group's own merged fit, so this test fixes where the block stands and not its
  // numbers.
  const std::string fit = testing::printed([&](FILE* out) { group.dic().print(out); });
  // An empty fit text would let the comparison below pass without any criteria in the report.
  ASSERT_FALSE(fit.empty());
  EXPECT_EQ(added([&] { group.print(v.list, models, {}); }),
            "\nMODEL FIT:\n\n\n  INFORMATION CRITERIA\n\n" + fit + "\n" +
                "\nCORRELATIONS AMONG RESIDUALS:\n\n[2 correlations]\n" +
                // every chain's draws under the table's statistic columns
                "\nOUTCOME MODEL ESTIMATES:\n\n[outcomes: 4 rows, " +
                std::to_string(group.iterations().summary().n_cols) + " columns, 2 conditional]\n\n" +
                "\nPREDICTOR MODEL ESTIMATES:\n\n[covariates: 2 rows]\n\n");
}

// Each case removes the reason for one section, or sits at the limit where it appears. With 4
// parameter rows, 2 outcome rows leave 2 and the predictor table is printed; 3 leave 1 and it is
// not.
TEST_F(ChainGroupPrintTest, SectionsAppearOnlyWhenTheyHaveSomethingToShow) {
  struct Case {
    const char* name;
    int chains;
    std::uint32_t iterations;
    bool likelihoods;
    bool correlations;
    bool no_models;
    int outcome_rows;
    // Fragments the report must contain and fragments it must not; the other text of the report is
    // not checked.
    std::vector<std::string> present, absent;
  };
  const std::vector<Case> cases = {
      {"no likelihoods", 2, 5, false, true, false, 2,
       {"CORRELATIONS", "OUTCOME", "PREDICTOR"}, {"MODEL FIT", "INFORMATION CRITERIA"}},
      // The merged accumulators need two draws, whichever chains they come from.
      {"one likelihood draw", 1, 1, true, true, false, 2, {"OUTCOME"}, {"MODEL FIT"}},
      {"one draw in each of two chains", 2, 1, true, true, false, 2, {"INFORMATION CRITERIA"}, {}},
      {"no correlations", 2, 5, true, false, false, 2, {"MODEL FIT", "OUTCOME"}, {"CORRELATIONS"}},
      // One row left after the outcome rows is not a predictor table.
      {"one row left", 2, 5, true, true, false, 3, {"OUTCOME"}, {"PREDICTOR"}},
      {"no row left", 2, 5, true, true, false, 4, {"OUTCOME"}, {"PREDICTOR"}},
      {"no models", 2, 5, true, true, true, 2, {"[covariates: 4 rows]"}, {"OUTCOME", "[outcomes"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The switches have to be set before run, because the chains size and fill their stores by
    // them.
    chain_info::compute_DIC = c.likelihoods;
    chain_info::compute_corrs = c.correlations;
    chain_group<fake_sampler>& group = run(c.chains, 2, c.iterations);
    group.chains.front().sampler->outcome_rows = c.outcome_rows;
    // Without models there is no outcome table, so all 4 rows go to the predictor printer although
    // the sampler still reports 2 outcome rows.
    const ModelList none;
    const std::string text = added([&] { group.print(v.list, c.no_models ? none : models, {}); });
    for (const auto& p : c.present) EXPECT_NE(text.find(p), std::string::npos) << p;
    for (const auto& a : c.absent) EXPECT_EQ(text.find(a), std::string::npos) << a;
  }
}

// Each printing or saving call has to refuse a group without chains with the same internal error.
// The calls run in turn, and the index in the messages tells which one misbehaved.
TEST_F(ChainGroupPrintTest, AnEmptyGroupIsAnInternalError) {
  chain_group<fake_sampler> empty;
  const std::vector<std::function<void()>> calls = {
      [&] { empty.printInfo(v.list, models); },
      [&] { empty.printLabels(v.list, models); },
      [&] { empty.printTune(Application::fp, v.list, models, true); },
      [&] { empty.print(v.list, models, {}); },
      [&] { empty.saveLabelFile("never.dat", v.list, models); },
      [&] { empty.saveStarts("never.dat", v.list, models); },
  };
  for (std::size_t i = 0; i < calls.size(); ++i) {
    try {
      calls[i]();
      ADD_FAILURE() << "call " << i << " must fail";
    } catch (const error_debug& e) {
      EXPECT_STREQ(e.what(), "Number of chains is set to zero!") << i;
    }
  }
  // The check has to come before any heading is written, or part of a section would already stand
  // in the report.
  EXPECT_EQ(report.text(), "");
}

// Gathering the draws is done once and then shared by the callers, so print must reuse the object
// that iterations returned. After a new run the same calls must deliver the new draws.
TEST_F(ChainGroupPrintTest, TheSummariesAreBuiltOnceAndRebuiltForANewRun) {
  chain_group<fake_sampler>& group = run(2, 2, 3);
  // The address is kept, not a copy, so the comparison below shows that the same object is
  // returned.
  const Summary* first = &group.iterations();
  group.print(v.list, models, {});
  EXPECT_EQ(&group.iterations(), first);
  // Column 2 is the third sampling draw. The parameters start at 0 and rise by one per sweep, so
  // it holds 2 + 3 = 5.
  EXPECT_EQ(group.iterations().chains[0](0, 2), 5.0);  // after 2 burn-in and 3 sweeps

  // A second run over the same chains with fresh stores: the new draws.
  for (auto& c : group.chains) {
    // The old stores are full after the first run, so each chain gets new ones of the same shape:
    // 4 parameter rows with 3 sampling or 2 burn-in columns. The samplers are not reset and go on
    // from 5.
    c.iter_store = Estimates(4, 3, c.sampler->getParams());
    c.burn_store = Estimates(4, 2, c.sampler->getParams());
    c.simple_store = Estimates(2, 3, arma::Col<double>());
    c.corr_store = Estimates(2, 3, arma::Col<double>());
  }
  ::testing::internal::CaptureStdout();
  group.exec();
  ::testing::internal::GetCapturedStdout();
  // The second run goes on from 5: two burn-in sweeps reach 7 and three sampling sweeps reach 10.
  // A Summary kept from the first run would still show 5 here.
  EXPECT_EQ(group.iterations().chains[0](0, 2), 10.0);
  EXPECT_EQ(group.burn().chains[1](0, 1), 7.0);
}

}  // namespace
}  // namespace velto
