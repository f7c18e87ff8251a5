// The register window's configuration files: its write settings, reading parameters and the
// register list's column layout saved to a file and loaded back. Nothing reaches the device.
#include "register_window.h"
#include "ui_register_window.h"

#include "device/files/configuration_file.h"
#include "device/files/exclusive_file.h"
#include "device/files/file_error_cause.h"
#include "device/files/windows1252.h"
#include "device/history/register_list_model.h"

#include "app/message_service.h"
#include "app/texts.h"
#include "link/number_text.h"
#include "link/register_map.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QMenuBar>

namespace koravin {

namespace {

// The widest column a file may set, in pixels: wider than any screen, so a larger number is
// damage and would push the other columns out of reach.
constexpr int kWidestColumn = 4096;

FileDialogRequest ConfigurationDialog() {
    return {QStringLiteral("KORAVIN config (*.ini)"), QStringLiteral("ini"),
            QStringLiteral("config")};
}

// Both commands end by redrawing the menu bar, whichever way they end.
class MenuBarRedraw {
public:
    explicit MenuBarRedraw(QMenuBar* bar) : m_bar(bar) {}
    ~MenuBarRedraw() { m_bar->update(); }
    MenuBarRedraw(const MenuBarRedraw&) = delete;
    MenuBarRedraw& operator=(const MenuBarRedraw&) = delete;

private:
    QMenuBar* m_bar;
};

int NumberOf(const QLineEdit* edit) {
    return ParseNumberText(edit->text().toStdString());
}

void SelectIndex(QComboBox* list, int index) {
    list->setCurrentIndex(index >= 0 && index < list->count() ? index : -1);
}

void ShowBlockWarning(int text, std::string_view marker) {
    ShowMessageBox(
        QString::asprintf(LoadText(text).toUtf8().constData(), std::string(marker).c_str()), 10095,
        MessageStyle::WarningOk);
}

void ShowFileFailure(const QString& path, int error) {
    ShowMessageBox(FileFailureText(path, error), 10095, MessageStyle::WarningOk);
}

// The save dialog asks before replacing a file; a new one is created only when the technician
// agrees. A name in a folder that does not exist is not asked about: its save fails and says so.
bool AgreedToCreate(const QString& path) {
    const QFileInfo file(path);
    if (file.exists() || !file.dir().exists())
        return true;
    return ShowMessageBox(QString::asprintf(LoadText(10274).toUtf8().constData(),
                                            QDir::toNativeSeparators(path).toUtf8().constData()),
                          10095, MessageStyle::InformationYesNo) == MessageResult::Yes;
}

// Puts the columns in the file's order and gives each its width. A width of 0 or beyond the
// widest is not applied, so that a file cannot hide a column or push it out of reach; only the
// reserve columns take 0, which is how the list hides them.
void ApplyColumnLayout(QHeaderView& header, const QStringList& titles, const ColumnLayout& layout) {
    for (int position = 0; position < kConfigurationColumns; ++position)
        header.moveSection(header.visualIndex(layout.order[position]), position);
    const QString reserve = LoadText(kReserveTitleText);
    for (int position = 0; position < kConfigurationColumns; ++position) {
        const int column = layout.order[position];
        const int width = layout.widths[position];
        if ((width > 0 && width <= kWidestColumn) || (width == 0 && titles[column] == reserve))
            header.resizeSection(column, width);
    }
}

} // namespace

void RegisterWindow::SaveConfiguration() {
    const MenuBarRedraw redraw(m_menuBar);
    const QString path = Desktop().GetSaveFileName(this, ConfigurationDialog());
    if (path.isEmpty() || !AgreedToCreate(path))
        return;
    const QHeaderView* header = m_ui->registerList->horizontalHeader();
    ConfigurationValues values;
    for (int position = 0; position < kConfigurationColumns; ++position)
        values.columns.order[position] = header->logicalIndex(position);
    // A stop-bit choice clicked but not applied is dropped: the radios show the one in use.
    SetStopBitsRadio(m_stopBitRadio);

    ExclusiveFile file;
    if (const int error = file.Create(QFile::encodeName(path).toStdString()); error != 0) {
        ShowFileFailure(path, error);
        return;
    }
    values.settings = SettingsOfControls();
    values.reading = {NumberOf(m_ui->startAddressEdit), NumberOf(m_ui->countEdit),
                      NumberOf(m_ui->periodEdit), m_ui->cyclicCheck->isChecked() ? 1 : 0};
    for (int position = 0; position < kConfigurationColumns; ++position)
        values.columns.widths[position] = header->sectionSize(values.columns.order[position]);
    file.Write(WriteConfiguration(values));
    // A failure after opening (a full disk) is told like one of opening, with its own cause.
    if (const int error = file.Close(); error != 0) {
        ShowFileFailure(path, error);
        return;
    }
    ShowTextBox(10066, MessageStyle::InformationOk);
}

void RegisterWindow::LoadConfiguration() {
    const MenuBarRedraw redraw(m_menuBar);
    const QString path = Desktop().GetOpenFileName(this, ConfigurationDialog());
    if (path.isEmpty())
        return;
    SetStopBitsRadio(m_stopBitRadio);

    LoadedConfiguration loaded;
    {
        std::string text;
        if (const int error = ExclusiveFile::ReadAll(QFile::encodeName(path).toStdString(), text);
            error != 0) {
            ShowFileFailure(path, error);
            return;
        }
        loaded = InterpretConfiguration(text);
    }
    for (std::size_t block = 0; block < kBlockMarkers.size(); ++block) {
        if (loaded.blockResults[block] == kBlockMissing)
            ShowBlockWarning(10068, kBlockMarkers[block]);
        else if (loaded.blockResults[block] == kBlockWithoutValues)
            ShowBlockWarning(10067, kBlockMarkers[block]);
    }

    if (!loaded.settings)
        return;
    const auto& settings = *loaded.settings;
    m_ui->slaveAddressEdit->setText(FromWindows1252(settings[0]));
    SelectIndex(m_ui->baudRateCombo, ParseNumberText(settings[1]));
    SelectIndex(m_ui->parityCombo, ParseNumberText(settings[2]));
    SetStopBitsRadio(ParseNumberText(settings[3]));
    m_ui->factorEdit->setText(FromWindows1252(settings[4]));

    if (!loaded.reading)
        return;
    const auto& reading = *loaded.reading;
    m_ui->startAddressEdit->setText(FromWindows1252(reading[0]));
    m_ui->countEdit->setText(FromWindows1252(reading[1]));
    m_ui->periodEdit->setText(FromWindows1252(reading[2]));
    m_ui->cyclicCheck->setChecked(ParseNumberText(reading[3]) != 0);

    if (loaded.columnsDamaged) {
        ShowBlockWarning(10067, kBlockMarkers[2]);
        return;
    }
    if (!loaded.columns)
        return;
    ApplyColumnLayout(*m_ui->registerList->horizontalHeader(), m_model->Titles(), *loaded.columns);
    m_ui->registerList->viewport()->update();
    ShowTextBox(10069, MessageStyle::InformationOk);
}

} // namespace koravin
