/*
 * Formats text 10064 as a printf pattern with two arguments: the file name without its folder, as
 * UTF-8, and the errno's category as an unsigned number.
 */
#include "file_error_cause.h"

#include "app/texts.h"

#include <QFileInfo>

namespace koravin {

QString FileFailureText(const QString& path, int errnoValue) {
    return QString::asprintf(LoadText(10064).toUtf8().constData(),
                             QFileInfo(path).fileName().toUtf8().constData(),
                             static_cast<unsigned>(FileErrorCause(errnoValue)));
}

} // namespace koravin
