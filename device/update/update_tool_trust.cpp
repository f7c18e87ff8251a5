/*
 * Keeps the agreed update tools in the application settings as an array of path and hex SHA-256
 * pairs. FileSha256 hashes a file's content. IsConfirmedTool reads the whole array and looks for
 * an entry matching both the normalized path and the hash. RememberConfirmedTool rereads the
 * array, drops any entry for the same path, appends the new one and rewrites the whole array. Both
 * normalize paths the same way, so differently written paths to one file match.
 */
#include "update_tool_trust.h"

#include "app/settings.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>

#include <vector>

namespace koravin {

namespace {

const QString kArray = QStringLiteral("ConfirmedUpdateTools");
const QString kPath = QStringLiteral("path");
const QString kSha256 = QStringLiteral("sha256");

struct ConfirmedTool {
    QString path;
    QByteArray sha256;
};

// One tool, however its path was written.
QString Normalized(const QString& path) {
    // Resolves relative paths against the current folder, then removes "." and ".." parts, so
    // "/data/fw/./tool" becomes "/data/fw/tool".
    return QDir::cleanPath(QDir(path).absolutePath());
}

std::vector<ConfirmedTool> ReadConfirmed(QSettings& settings) {
    std::vector<ConfirmedTool> tools;
    // An absent array reports size 0, so the result is empty.
    const int count = settings.beginReadArray(kArray);
    for (int i = 0; i < count; ++i) {
        settings.setArrayIndex(i);
        tools.push_back(
            {settings.value(kPath).toString(), settings.value(kSha256).toString().toLatin1()});
    }
    settings.endArray();
    return tools;
}

} // namespace

std::optional<QByteArray> FileSha256(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // Reads the file to its end; a read failure gives no hash.
    if (!hash.addData(&file))
        return std::nullopt;
    return hash.result().toHex();
}

bool IsConfirmedTool(const QString& path, const QByteArray& sha256) {
    const auto settings = OpenSettings();
    const QString normalized = Normalized(path);
    for (const ConfirmedTool& tool : ReadConfirmed(*settings)) {
        // Both must match: the same path with changed content is not confirmed, so the question
        // comes again.
        if (tool.path == normalized && tool.sha256 == sha256)
            return true;
    }
    return false;
}

void RememberConfirmedTool(const QString& path, const QByteArray& sha256) {
    const auto settings = OpenSettings();
    const QString normalized = Normalized(path);
    std::vector<ConfirmedTool> tools = ReadConfirmed(*settings);
    std::erase_if(tools, [&](const ConfirmedTool& tool) { return tool.path == normalized; });
    tools.push_back({normalized, sha256});
    // The old array is removed first, so a shorter list leaves no stale entries at higher indices.
    settings->remove(kArray);
    settings->beginWriteArray(kArray, static_cast<int>(tools.size()));
    for (int i = 0; i < static_cast<int>(tools.size()); ++i) {
        settings->setArrayIndex(i);
        settings->setValue(kPath, tools[static_cast<std::size_t>(i)].path);
        settings->setValue(kSha256, QString::fromLatin1(tools[static_cast<std::size_t>(i)].sha256));
    }
    settings->endArray();
}

} // namespace koravin
