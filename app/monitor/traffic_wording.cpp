/*
 * Loads one language's outcome and summary words from the numbered texts into a TrafficWording.
 * The exception names come from a single text split into lines, and line n names code n. Entry 0
 * is never written here.
 */
#include "traffic_wording.h"

#include <QStringList>

namespace koravin {

TrafficWording TrafficWordingOf(LanguageId language) {
    const auto text = [language](int number) { return LoadText(number, language).toStdString(); };
    TrafficWording wording;
    wording.valid = text(10316);
    wording.exception = text(10317);
    wording.crcError = text(10318);
    wording.wrongSlaveOrFunction = text(10319);
    wording.noAnswer = text(10320);
    wording.shortFrame = text(10321);
    wording.portFailure = text(10322);
    wording.read = text(10323);
    wording.write = text(10324);
    wording.identification = text(10325);
    wording.otherFunction = text(10326);
    wording.wrongReply = text(10327);
    wording.discardedInput = text(kTrafficOutcomeTexts[int(TrafficOutcome::DiscardedInput)]);
    wording.discarded = text(10512);
    // One name a line, from code 1 on.
    const QStringList names = LoadText(10328, language).split(QLatin1Char('\n'));
    for (std::size_t code = 1; code < wording.exceptionNames.size(); ++code)
        wording.exceptionNames[code] = names.value(static_cast<qsizetype>(code - 1)).toStdString();
    return wording;
}

} // namespace koravin
