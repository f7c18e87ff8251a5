#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace koravin {

// The update tools the technician agreed to run. A tool found beside the firmware may be any
// program that came with it (from a stick, a download, a shared folder), so it runs only once
// its full path was shown and agreed to. An agreed tool is remembered in the settings by its
// path and the SHA-256 of its content: the same tool is not asked about again, a changed one is.

// The SHA-256 of the file's content (through links), in hex; none when it cannot be read.
std::optional<QByteArray> FileSha256(const QString& path);

bool IsConfirmedTool(const QString& path, const QByteArray& sha256);
// Remembers the tool at this path with this content, in place of one remembered there before.
void RememberConfirmedTool(const QString& path, const QByteArray& sha256);

} // namespace koravin
