// The register list at a day of readings: memory and insert time per row of the model (alone and
// under a visible view) beside a QTableWidget holding the same rows, the time deleting rows takes
// (one, 100 marked ones spread over the list), and the CSV export's rate beside one buffered write
// of as many bytes.
#include "device/files/csv_export.h"
#include "device/files/exclusive_file.h"
#include "device/history/register_list_model.h"

#include "link/register_map.h"

#include "bench/heap_in_use.h"

#include <QApplication>
#include <QHeaderView>
#include <QProgressBar>
#include <QScrollBar>
#include <QTableView>
#include <QTableWidget>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <sys/stat.h>
#include <vector>

using namespace koravin;
using bench::HeapInUse;
using Clock = std::chrono::steady_clock;

namespace {

double Seconds(Clock::time_point since) {
    return std::chrono::duration<double>(Clock::now() - since).count();
}

RegisterRow Reading(int i) {
    RegisterRow row;
    row.SetTime(1772438400 + i / 10); // one reading every 100 ms
    row.SetSlave(1);
    for (int address = kFirstColumnRegister; address < kRegisterCount; ++address)
        row.SetValue(address, static_cast<std::uint16_t>((i * 7 + address * 131) & 0xFFFF));
    return row;
}

QStringList Titles() {
    QStringList titles{QStringLiteral("date"), QStringLiteral("slave address"),
                       QStringLiteral("error message")};
    for (int address = kFirstColumnRegister; address < kRegisterCount; ++address)
        titles.append(QStringLiteral("register %1").arg(address));
    return titles;
}

// bytes 0: memory not measured.
void ReportInserts(const char* what, int rows, double seconds, std::size_t bytes) {
    if (bytes == 0)
        std::printf("%-44s %8d rows  %17s  %7.3f us/insert\n", what, rows, "",
                    seconds * 1e6 / rows);
    else
        std::printf("%-44s %8d rows  %7.1f bytes/row  %7.3f us/insert\n", what, rows,
                    static_cast<double>(bytes) / rows, seconds * 1e6 / rows);
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const int rows = argc > 1 ? std::atoi(argv[1]) : 1000000;
    const int widgetRows = argc > 2 ? std::atoi(argv[2]) : 100000;

    // The model alone.
    auto model = std::make_unique<RegisterListModel>(Titles());
    std::size_t before = HeapInUse();
    Clock::time_point start = Clock::now();
    for (int i = 0; i < rows; ++i)
        model->InsertReading(Reading(i));
    const std::size_t modelBytes = HeapInUse() - before;
    ReportInserts("RegisterListModel", rows, Seconds(start), modelBytes);

    // The same under a shown view, as in the window: inserting, then jumping to the end.
    {
        RegisterListModel viewed(Titles());
        QTableView view;
        view.verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
        view.setModel(&viewed);
        view.resize(1000, 700);
        view.show();
        app.processEvents();
        before = HeapInUse();
        start = Clock::now();
        for (int i = 0; i < rows; ++i)
            viewed.InsertReading(Reading(i));
        app.processEvents();
        ReportInserts("RegisterListModel under a QTableView", rows, Seconds(start),
                      HeapInUse() - before);
        const std::size_t filled = HeapInUse();
        // What deleting every row gives back, and what the view keeps for as many rows again.
        viewed.Clear();
        app.processEvents();
        const std::size_t cleared = HeapInUse();
        std::printf("%-44s %8.1f bytes a row beside the model's\n", "  the view",
                    static_cast<double>(filled - before - modelBytes) / rows);
        std::printf("%-44s %8.1f bytes a row kept\n", "  after deleting every row",
                    static_cast<double>(cleared - before) / rows);
        start = Clock::now();
        view.verticalScrollBar()->setValue(view.verticalScrollBar()->maximum());
        view.repaint();
        app.processEvents();
        std::printf("%-44s %8.3f ms\n", "  scroll to the last row and paint", Seconds(start) * 1e3);
    }

    // A QTableWidget with the same rows, one item per cell.
    {
        QTableWidget table(0, 76);
        before = HeapInUse();
        start = Clock::now();
        for (int i = 0; i < widgetRows; ++i) {
            const RegisterRow row = Reading(i);
            table.insertRow(0);
            table.setItem(0, 0, new QTableWidgetItem(QStringLiteral("2026-03-02 08:00:00")));
            table.setItem(0, 1, new QTableWidgetItem(QString::number(row.Slave())));
            for (int address = kFirstColumnRegister; address < kRegisterCount; ++address)
                table.setItem(0, address - 1,
                              new QTableWidgetItem(QString::fromStdString(
                                  FormatRegisterValue(address, row.Value(address)))));
        }
        ReportInserts("QTableWidget", widgetRows, Seconds(start), HeapInUse() - before);
    }

    // Deleting rows from the model alone: the newest, one in the middle, the oldest, and 100
    // marked rows spread over the list; the mean of five, the list a row shorter each time.
    const auto deleting = [&](const char* what, auto marked) {
        constexpr int repeats = 5;
        double seconds = 0;
        for (int k = 0; k < repeats; ++k) {
            const std::vector<int> rows = marked();
            const Clock::time_point begin = Clock::now();
            model->RemoveRows(rows);
            seconds += Seconds(begin) / repeats;
        }
        std::printf("%-44s %8.3f ms (%d rows)\n", what, seconds * 1e3, model->rowCount());
    };
    deleting("deleting the newest row", [] { return std::vector<int>{0}; });
    deleting("deleting a middle row", [&] { return std::vector<int>{model->rowCount() / 2}; });
    deleting("deleting the oldest row", [&] { return std::vector<int>{model->rowCount() - 1}; });
    deleting("deleting 100 marked rows", [&] {
        std::vector<int> marked;
        for (int k = 0; k < 100; ++k)
            marked.push_back(k * (model->rowCount() / 100) + 7);
        return marked;
    });

    // Export of every row beside one buffered write of the same size.
    QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/koravin-bench-XXXXXX"));
    const std::string csvPath = dir.filePath(QStringLiteral("list.csv")).toStdString();
    std::vector<int> columns(76);
    for (int c = 0; c < 76; ++c)
        columns[static_cast<std::size_t>(c)] = c;
    start = Clock::now();
    {
        ExclusiveFile file;
        if (file.Create(csvPath) != 0)
            return 1;
        WriteRegisterCsv(file, *model, columns, nullptr, [] {});
        if (file.Close() != 0)
            return 1;
    }
    const double exportSeconds = Seconds(start);
    struct stat info {};
    stat(csvPath.c_str(), &info);
    const auto bytes = static_cast<std::size_t>(info.st_size);

    // The same with the window's progress bar stepped after each row, as the window does.
    QProgressBar progress;
    progress.resize(1000, 20);
    progress.setTextVisible(false);
    progress.setRange(1, model->rowCount() + 1);
    progress.setValue(1);
    progress.show();
    app.processEvents();
    start = Clock::now();
    {
        ExclusiveFile file;
        if (file.Create(csvPath) != 0)
            return 1;
        // As the window steps it: one step a row, redrawn at most a thousand times.
        const int rowCount = model->rowCount();
        const int stride = std::max(1, rowCount / 1000);
        int written = 0;
        WriteRegisterCsv(file, *model, columns, nullptr, [&] {
            if (++written % stride == 0 || written == rowCount)
                progress.setValue(1 + written);
        });
        if (file.Close() != 0)
            return 1;
    }
    const double steppedSeconds = Seconds(start);

    const std::string block(bytes, 'x');
    const std::string rawPath = dir.filePath(QStringLiteral("raw.bin")).toStdString();
    start = Clock::now();
    {
        ExclusiveFile file;
        if (file.Create(rawPath) != 0)
            return 1;
        file.Write(block);
        if (file.Close() != 0)
            return 1;
    }
    const double rawSeconds = Seconds(start);
    std::printf("%-44s %8.1f MB in %.3f s: %7.1f MB/s\n", "CSV export", bytes / 1e6, exportSeconds,
                bytes / 1e6 / exportSeconds);
    std::printf("%-44s %8.1f MB in %.3f s: %7.1f MB/s\n",
                "CSV export stepping a shown progress bar", bytes / 1e6, steppedSeconds,
                bytes / 1e6 / steppedSeconds);
    std::printf("%-44s %8.1f MB in %.3f s: %7.1f MB/s (export at %.0f %%)\n",
                "one buffered write of as many bytes", bytes / 1e6, rawSeconds,
                bytes / 1e6 / rawSeconds, 100.0 * rawSeconds / exportSeconds);
    return 0;
}
