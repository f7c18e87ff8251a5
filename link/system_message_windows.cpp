// The system's message texts for its error codes on Windows, in the system's default language.
#include "port_failure.h"

#include "windows_text.h"

#include <windows.h>

namespace koravin {

std::string SystemMessageOf(std::uint32_t code) {
    constexpr DWORD kFlags =
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
    wchar_t* text = nullptr;
    // The system's default language first, then whichever the system has.
    for (const DWORD language :
         {static_cast<DWORD>(MAKELANGID(LANG_NEUTRAL, SUBLANG_SYS_DEFAULT)), DWORD{0}}) {
        const DWORD length = FormatMessageW(kFlags, nullptr, code, language,
                                            reinterpret_cast<wchar_t*>(&text), 0, nullptr);
        if (length > 0) {
            std::string message = Utf8Of(text, length);
            LocalFree(text);
            // The tool shows the text as Linux's are: one line break at its end.
            while (!message.empty() &&
                   (message.back() == '\n' || message.back() == '\r' || message.back() == ' '))
                message.pop_back();
            return message;
        }
    }
    return {};
}

} // namespace koravin
