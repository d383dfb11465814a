// Importing a data file: 100,000 records of 20 blank-separated columns read
// by the import controller and split into the table model, against reading
// the same file and splitting its lines into cells directly.
#include <benchmark/benchmark.h>

#include <QFile>
#include <QList>
#include <QRandomGenerator>
#include <QStringList>
#include <QTemporaryDir>

#include "import/c_import.hpp"
#include "import/m_import.hpp"
#include "platform/dialogs.hpp"
#include "studio_fixture.hpp"

namespace {

constexpr int kRecords = 100000;
constexpr int kColumns = 20;

struct DataFile {
  QTemporaryDir folder;
  QString path;
};

// Values with two or three decimals and a missing-value code now and then.
const DataFile& dataFile() {
  static DataFile file = [] {
    DataFile f;
    f.path = f.folder.filePath("large.dat");
    QRandomGenerator random(20261219);
    QByteArray text;
    for (int r = 0; r < kRecords; ++r) {
      for (int c = 0; c < kColumns; ++c) {
        if (c) text += ' ';
        if (random.bounded(50) == 0)
          text += "-99";
        else
          text += QByteArray::number(random.bounded(200000) / 1000.0 - 100.0, 'f', 3);
      }
      text += '\n';
    }
    QFile out(f.path);
    out.open(QIODevice::WriteOnly);
    out.write(text);
    return f;
  }();
  return file;
}

void BM_ImportIntoModel(benchmark::State& state) {
  studio_fixture::ensureApplication();
  const DataFile& file = dataFile();
  {
    dialogs::Script script;
    script.answers << dialogs::Answer::chosen(file.path);
    gCImport.selectFile();
  }
  for (auto _ : state) {
    bool read = false;
    gCImport.readText(&read);
    if (!read || !gCImport.validateData() || !gCImport.loadData()) state.SkipWithError("not loaded");
    // The last table is freed by the next load, as the yardstick frees its rows.
    if (gMImport.rowCount() != kRecords || gMImport.columnCount() != kColumns)
      state.SkipWithError("wrong table");
  }
}
BENCHMARK(BM_ImportIntoModel)->Unit(benchmark::kMillisecond)->UseRealTime();

// The yardstick: the file read whole, decoded, and split into the same rows.
void BM_ReadAndSplit(benchmark::State& state) {
  studio_fixture::ensureApplication();
  const DataFile& file = dataFile();
  for (auto _ : state) {
    QFile in(file.path);
    in.open(QIODevice::ReadOnly | QIODevice::Text);
    const QStringList lines = QString::fromUtf8(in.readAll()).split(QLatin1Char('\n'));
    QList<QStringList> rows;
    for (const QString& line : lines)
      if (!line.isEmpty()) rows.append(line.split(QLatin1Char(' ')));
    if (rows.size() != kRecords) state.SkipWithError("wrong row count");
    benchmark::DoNotOptimize(rows.size());
  }
}
BENCHMARK(BM_ReadAndSplit)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
